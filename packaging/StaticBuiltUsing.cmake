# Debian's Static-Built-Using field names the source packages, at their exact versions, that a
# statically linked binary embeds. CPack writes a fixed set of control fields, so this file has
# two parts:
#   static_built_using(ARCHIVE...), at configure time: asks dpkg which source packages own the
#     static archives given and the C and C++ runtime the compiler links, and has cpack run this
#     file once it has made the packages;
#   run by cpack (CPACK_POST_BUILD_SCRIPTS): unpacks each .deb, adds the field to its control
#     file and builds it again, with dpkg-deb.

if(DEFINED CPACK_PACKAGE_FILES)
  foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
      continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    # CPack ends the control file with an empty line, which would start a second paragraph.
    file(READ "${tree}/DEBIAN/control" control)
    string(STRIP "${control}" control)
    file(WRITE "${tree}/DEBIAN/control"
         "${control}\nStatic-Built-Using: ${CPACK_AGENT_REPORT_STATIC_BUILT_USING}\n")
    # The files are owned by root in the package, whoever unpacked them.
    execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  endforeach()
  return()
endif()

function(static_built_using)
  find_program(DPKG_QUERY dpkg-query)
  if(NOT DPKG_QUERY)
    return()  # not a Debian system: no Debian package to describe
  endif()
  set(archives "")
  # libgcc and libstdc++ both come from the compiler's source package.
  foreach(archive IN LISTS ARGN ITEMS libc.a libgcc.a libstdc++.a)
    if(NOT IS_ABSOLUTE "${archive}")
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${archive}
                      OUTPUT_VARIABLE archive OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # dpkg knows a file by its path without symbolic links or "..".
    file(REAL_PATH "${archive}" archive)
    list(APPEND archives "${archive}")
  endforeach()
  # One query for all: each costs a read of dpkg's whole file list.
  execute_process(COMMAND ${DPKG_QUERY} -S ${archives} OUTPUT_VARIABLE owners ERROR_VARIABLE missing)
  if(NOT missing STREQUAL "")
    message(WARNING "Static-Built-Using leaves out what comes from no Debian package:\n${missing}")
  endif()
  # Lines such as "zlib1g-dev:amd64: /usr/lib/x86_64-linux-gnu/libz.a": the package comes first.
  string(REGEX REPLACE ": [^\n]*\n?" ";" owners "${owners}")
  if(owners STREQUAL "")
    return()
  endif()
  execute_process(COMMAND ${DPKG_QUERY} -W "-f=\${source:Package} (= \${source:Version})\n" ${owners}
                  OUTPUT_VARIABLE sources OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" sources "${sources}")
  list(REMOVE_DUPLICATES sources)
  list(SORT sources)
  list(JOIN sources ", " field)
  set(CPACK_AGENT_REPORT_STATIC_BUILT_USING "${field}" PARENT_SCOPE)
  set(CPACK_POST_BUILD_SCRIPTS "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" PARENT_SCOPE)
endfunction()
