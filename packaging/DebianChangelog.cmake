# Writes the Debian changelog of this version from CHANGELOG.md: its release date and its
# entries. Run at configure time, so the version still comes from project() alone.
#   debian_changelog(SOURCE OUTPUT): SOURCE is CHANGELOG.md; also sets AGENT_REPORT_RELEASE_DATE.
function(debian_changelog source output)
  file(STRINGS "${source}" lines)
  set(in_release FALSE)
  set(date "")
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## \\[${PROJECT_VERSION}\\] - ([0-9]+-[0-9]+-[0-9]+)$")
      set(in_release TRUE)
      set(date "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^## ")
      set(in_release FALSE)
    elseif(in_release AND line MATCHES "^- (.*)$")
      string(APPEND entries "  * ${CMAKE_MATCH_1}\n")
    elseif(in_release AND line MATCHES "^  (.*)$")
      string(APPEND entries "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  if(date STREQUAL "")
    message(FATAL_ERROR "CHANGELOG.md has no section '## [${PROJECT_VERSION}] - YYYY-MM-DD'")
  endif()
  execute_process(COMMAND date -u -R -d "${date} 00:00:00 UTC"
                  OUTPUT_VARIABLE rfc2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  file(WRITE "${output}"
       "agent-report (${PROJECT_VERSION}) unstable; urgency=medium\n\n${entries}\n"
       " -- ${AGENT_REPORT_MAINTAINER}  ${rfc2822}\n")
  set(AGENT_REPORT_RELEASE_DATE "${date}" PARENT_SCOPE)
endfunction()
