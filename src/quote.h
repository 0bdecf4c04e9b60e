#ifndef AGENT_REPORT_QUOTE_H_
#define AGENT_REPORT_QUOTE_H_

#include <cstddef>
#include <string_view>

// Names in diagnostics are quoted the way GNU coreutils quotes file names in the C locale, so
// a user sees the same form from cat and from us, can paste it back into a shell, and a name
// holding a line feed or an escape sequence can neither split a diagnostic nor drive the
// terminal. The result never holds a byte below 0x20, 0x7F or one above it; it is at most
// seven characters per byte of the name plus two, for callers that size a fixed buffer.

namespace quote_detail {

/// True for the bytes a shell reads literally anywhere in a word. Coreutils leaves a few more
/// bare in some places (`{}`, a `#` or `~` not in front); quoting those too is still correct.
constexpr bool is_bare(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("%+,-./@]_").find(static_cast<char>(c)) != std::string_view::npos;
}

/// True for the bytes that may stand in double quotes when a name holds a single quote: none
/// that coreutils would not put there, so that both spell such a name alike.
constexpr bool fits_double_quotes(unsigned char c) {
  return is_bare(c) || c == ' ' || c == ':' || c == '\'';
}

/// True for the bytes that go out as C escapes: control bytes, and in the C locale every
/// byte of 0x80 and above, since no character set can be assumed for them.
constexpr bool needs_escape(unsigned char c) {
  return c < 0x20 || c >= 0x7F;
}

/// Appends `c` as bash's $'...' reads it back: by letter where C has one, else in octal.
template <typename Text>
void append_escape(Text& out, unsigned char c) {
  constexpr std::string_view kLetters = "abtnvfr";  // for 0x07 to 0x0D, in order
  if (c >= 0x07 && c <= 0x0D) {
    const char escape[2] = {'\\', kLetters[c - 0x07u]};
    out.append(std::string_view(escape, 2));
  } else {
    const char escape[4] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7))};
    out.append(std::string_view(escape, 4));
  }
}

template <typename Text>
void append_quoted(Text& out, std::string_view name, bool always) {
  bool all_bare = !name.empty();
  bool has_single_quote = false;
  bool all_fit_double_quotes = true;
  for (const char byte : name) {
    const auto c = static_cast<unsigned char>(byte);
    all_bare = all_bare && is_bare(c);
    has_single_quote = has_single_quote || c == '\'';
    all_fit_double_quotes = all_fit_double_quotes && fits_double_quotes(c);
  }
  if (all_bare && !always) {
    out.append(name);
    return;
  }
  // Coreutils prefers "a'b" to 'a'\''b' when nothing else in the name would need escaping.
  if (has_single_quote && all_fit_double_quotes) {
    out.append(std::string_view("\""));
    out.append(name);
    out.append(std::string_view("\""));
    return;
  }
  // Runs of plain bytes go inside '...'; a single quote goes out as '\''; a run of escaped
  // bytes goes in one $'...' between the single-quoted parts, the layout coreutils prints.
  // Coreutils 9.1 strays from it for some names with a single quote before an escaped last
  // byte, at times into a spelling bash reads back as another name; this one stays exact.
  out.append(std::string_view("'"));
  bool in_escapes = false;
  std::size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (needs_escape(c)) {
      if (!in_escapes) out.append(std::string_view("'$'"));
      in_escapes = true;
      append_escape(out, c);
      ++i;
    } else if (c == '\'') {
      // From inside either kind of quotes the same four characters close, escape and reopen.
      out.append(std::string_view("'\\''"));
      in_escapes = false;
      ++i;
    } else {
      if (in_escapes) out.append(std::string_view("''"));
      in_escapes = false;
      std::size_t end = i + 1;
      while (end < name.size() && name[end] != '\'' && !needs_escape(static_cast<unsigned char>(name[end]))) {
        ++end;
      }
      out.append(name.substr(i, end - i));
      i = end;
    }
  }
  out.append(std::string_view("'"));
}

}  // namespace quote_detail

/// Appends `name` (a file name, an operand) for a one-line diagnostic: bare if it holds only
/// bytes a shell reads literally, else quoted as coreutils' shell-escape style quotes it.
/// `Text` needs only `append(std::string_view)`; nothing here throws or allocates by itself.
template <typename Text>
void append_quoted_name(Text& out, std::string_view name) {
  quote_detail::append_quoted(out, name, false);
}

/// Appends `name` always in quotes, for text such as an unknown option that reads better
/// set apart: `--bogus` gives '--bogus'. Otherwise as append_quoted_name.
template <typename Text>
void append_always_quoted_name(Text& out, std::string_view name) {
  quote_detail::append_quoted(out, name, true);
}

namespace quote_detail {

/// The character at the start of a text: its length in bytes, and whether it would act on a
/// terminal rather than print.
struct ShownCharacter {
  std::size_t length;
  bool control;
};

/// Reads the character at the start of `text` (not empty). Controls: the bytes below 0x20 and
/// 0x7F; the C1 controls, U+0080 to U+009F, as UTF-8; and the bytes 0x80 to 0x9F outside a
/// UTF-8 sequence, which an 8-bit terminal takes for C1 controls.
constexpr ShownCharacter next_character(std::string_view text) {
  const auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return {1, c < 0x20 || c == 0x7F};
  const std::size_t length = c >= 0xC2 && c <= 0xDF   ? 2
                             : c >= 0xE0 && c <= 0xEF ? 3
                             : c >= 0xF0 && c <= 0xF4 ? 4
                                                      : 0;
  bool sequence = length != 0 && text.size() >= length;
  for (std::size_t i = 1; sequence && i < length; ++i) {
    sequence = (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  }
  if (!sequence) return {1, c <= 0x9F};
  return {length, c == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F};
}

}  // namespace quote_detail

/// Whether `text` holds a control character (see quote_detail::next_character).
constexpr bool holds_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const quote_detail::ShownCharacter character =
        quote_detail::next_character({text.data() + i, text.size() - i});
    if (character.control) return true;
    i += character.length;
  }
  return false;
}

/// Appends `name` (a file name, a bundle member's path, a message about one) for text output:
/// as it is when it holds no control character; else, as GNU tar lists such names, each
/// control character's bytes as C escapes (`\n`, `\033`) and each backslash doubled, so that a
/// name is always one line and never drives the terminal.
template <typename Text>
void append_shown_name(Text& out, std::string_view name) {
  if (!holds_control(name)) {
    out.append(name);
    return;
  }
  for (std::size_t i = 0; i < name.size();) {
    const quote_detail::ShownCharacter character =
        quote_detail::next_character({name.data() + i, name.size() - i});
    for (std::size_t k = 0; k < character.length; ++k) {
      const auto byte = static_cast<unsigned char>(name[i + k]);
      if (character.control) {
        quote_detail::append_escape(out, byte);
      } else {
        out.append(byte == '\\' ? std::string_view("\\\\") : std::string_view(name.data() + i + k, 1));
      }
    }
    i += character.length;
  }
}

#endif  // AGENT_REPORT_QUOTE_H_
