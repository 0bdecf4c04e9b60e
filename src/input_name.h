#ifndef AGENT_REPORT_INPUT_NAME_H_
#define AGENT_REPORT_INPUT_NAME_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "quote.h"

/// An input of a whole-dump run as output names it: a file (or "-"), or a member of a bundle.
/// A member's path comes from inside the input: it is data, escaped wherever text shows it.
struct InputName {
  std::string_view file;    ///< as given; "-" for standard input
  std::string_view member;  ///< a member's path, as the archive spells it (possibly empty)
  bool in_bundle = false;   ///< the input is a member of the bundle `file`
};

/// What joins a bundle's name and its member's path in FILE:MEMBER.
inline constexpr std::string_view kMemberSeparator = ":";

/// The pieces that FILE or FILE:MEMBER is written in, in order: the file's name, then the
/// separator and the member's path (both empty for a file of its own). Every output that names
/// an input joins these, the name and the path each shown by that output's rule.
constexpr std::array<std::string_view, 3> input_name_parts(const InputName& name) {
  // Empty parts point into the name, not at null: copying no bytes from null is still undefined.
  const std::string_view none(name.file.data() + name.file.size(), 0);
  if (!name.in_bundle) return {name.file, none, none};
  return {name.file, kMemberSeparator, name.member.data() != nullptr ? name.member : none};
}

/// Appends FILE or FILE:MEMBER to `out`: the file's name and the member's path each through
/// `show(out, piece)`, the separator as it is.
template <typename Out, typename Show>
void append_input_name(Out& out, const InputName& name, Show show) {
  const std::array<std::string_view, 3> parts = input_name_parts(name);
  show(out, parts[0]);
  out.append(parts[1]);
  show(out, parts[2]);
}

/// A name shortened for a view of bounded size: the end of FILE:MEMBER, and whether the start
/// was cut off (a view then marks it, with kCutMark in front).
struct NameEnd {
  InputName kept;  ///< the end: a member's alone (without the colon) when the cut falls in it
  bool cut = false;
};

/// What stands in front of a name shortened from its start.
inline constexpr std::string_view kCutMark = "...";

/// The end of `text` from `start` on; a view made by hand, as substr's bounds check would link
/// the exception machinery.
constexpr std::string_view text_from(std::string_view text, std::size_t start) {
  return {text.data() + start, text.size() - start};
}

/// At most the last `most` bytes of `name` as FILE:MEMBER spells it, cut between characters.
constexpr NameEnd name_end(const InputName& name, std::size_t most) {
  const std::size_t member_size = name.in_bundle ? name.member.size() : 0;
  if (member_size >= most && name.in_bundle) {
    return {{text_from(name.member, start_of_end(name.member, most)), {}, false}, true};
  }
  const std::size_t rest = most - member_size - input_name_parts(name)[1].size();
  if (name.file.size() <= rest) return {name, false};
  return {{text_from(name.file, start_of_end(name.file, rest)), name.member, name.in_bundle}, true};
}

#endif  // AGENT_REPORT_INPUT_NAME_H_
