#ifndef AGENT_REPORT_INPUT_NAME_H_
#define AGENT_REPORT_INPUT_NAME_H_

#include <string_view>

/// An input of a whole-dump run as output names it: a file (or "-"), or a member of a bundle.
/// A member's path comes from inside the input: it is data, escaped wherever text shows it.
struct InputName {
  std::string_view file;    ///< as given; "-" for standard input
  std::string_view member;  ///< a member's path, as the archive spells it (possibly empty)
  bool in_bundle = false;   ///< the input is a member of the bundle `file`
};

#endif  // AGENT_REPORT_INPUT_NAME_H_
