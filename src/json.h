#ifndef AGENT_REPORT_JSON_H_
#define AGENT_REPORT_JSON_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The pieces of JSON this tool writes. Its objects have a fixed shape, so their keys and
// punctuation are written as literal text; only strings from outside (file names) need escaping.

namespace json_detail {

// The length of the UTF-8 sequence that starts `text` (1 to 4), or 0 if none valid starts it.
constexpr std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continues = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return i < text.size() && byte(i) >= low && byte(i) <= high;
  };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return continues(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    // No overlong forms, and no surrogates (ED A0 to ED BF).
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
    return continues(1, low, high) && continues(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // No overlong forms, nothing past U+10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace json_detail

/// Appends `text` as a JSON string, quotes included: quotes, backslashes and control
/// characters escaped, and each byte that is not part of a valid UTF-8 sequence written as
/// U+FFFD, the replacement character, so that the result is always valid UTF-8 and JSON.
template <typename Text>
void append_json_string(Text& out, std::string_view text) {
  constexpr std::string_view kHexDigits = "0123456789abcdef";
  out.append("\"");
  while (!text.empty()) {
    // Printable ASCII other than the quote and the backslash goes out as it stands, a run at a time.
    std::size_t plain = 0;
    while (plain < text.size() && text[plain] >= 0x20 && text[plain] < 0x7F && text[plain] != '"' &&
           text[plain] != '\\') {
      ++plain;
    }
    if (plain > 0) {
      out.append(text.substr(0, plain));
      text.remove_prefix(plain);
      continue;
    }
    const std::size_t length = json_detail::utf8_sequence_length(text);
    const char c = text[0];
    if (length == 0) {
      out.append("\xEF\xBF\xBD");
    } else if (c == '"' || c == '\\') {
      const char escaped[2] = {'\\', c};
      out.append(std::string_view(escaped, 2));
    } else if (static_cast<unsigned char>(c) < 0x20) {
      const char escaped[6] = {'\\',
                               'u',
                               '0',
                               '0',
                               kHexDigits[static_cast<unsigned char>(c) >> 4],
                               kHexDigits[static_cast<unsigned char>(c) & 0xF]};
      out.append(std::string_view(escaped, 6));
    } else {
      out.append(std::string_view(text.data(), length));
    }
    text.remove_prefix(length == 0 ? 1 : length);
  }
  out.append("\"");
}

#endif  // AGENT_REPORT_JSON_H_
