#ifndef AGENT_REPORT_QUOTE_H_
#define AGENT_REPORT_QUOTE_H_

#include <cstddef>
#include <string_view>

// Names in diagnostics are quoted the way GNU coreutils quotes file names, so a user sees the
// same form from cat and from us, can paste it back into a shell, and a name holding a line
// feed or an escape sequence can neither split a diagnostic nor drive the terminal. The result
// never holds a byte below 0x20 or 0x7F; it is at most seven characters per byte of the name
// plus two, for callers that size a fixed buffer.
//
// Every output that shows a name to a person decides with next_character() which characters
// go out as C escapes, one byte at a time: controls (C0, DEL, C1), the invisible format
// characters and line separators that can make two names look alike or reorder what follows,
// noncharacters, and any byte that is not part of valid UTF-8; in a locale that is not UTF-8,
// every byte from 0x80, since no character set can be assumed for them.

#include <array>

/// How the reader's terminal takes the bytes from 0x80 up: as UTF-8, or as something else
/// (the C locale, an 8-bit character set), where none of them is trusted to print as itself.
enum class Charset : bool { kOther, kUtf8 };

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

/// The Unicode format characters (general category Cf), first and last of each run: bidi
/// controls, zero-width characters, invisible operators, tags and the like. None prints, and
/// most change how what stands around them is shown.
inline constexpr std::array<std::array<char32_t, 2>, 21> kFormatCharacters = {{
    {0x00AD, 0x00AD},    // soft hyphen
    {0x0600, 0x0605},    // Arabic number signs
    {0x061C, 0x061C},    // Arabic letter mark
    {0x06DD, 0x06DD},    // Arabic end of ayah
    {0x070F, 0x070F},    // Syriac abbreviation mark
    {0x0890, 0x0891},    // Arabic pound and piastre marks above
    {0x08E2, 0x08E2},    // Arabic disputed end of ayah
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200F},    // zero width space, non-joiner, joiner; left-to-right and right-to-left marks
    {0x202A, 0x202E},    // bidi embeddings and overrides, and their end
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x206F},    // bidi isolates; deprecated format characters
    {0xFEFF, 0xFEFF},    // zero width no-break space, the byte order mark
    {0xFFF9, 0xFFFB},    // interlinear annotation
    {0x110BD, 0x110BD},  // Kaithi number sign
    {0x110CD, 0x110CD},  // Kaithi number sign above
    {0x13430, 0x1343F},  // Egyptian hieroglyph format controls
    {0x1BCA0, 0x1BCA3},  // shorthand format controls
    {0x1D173, 0x1D17A},  // musical symbol format controls
    {0xE0001, 0xE0001},  // language tag
    {0xE0020, 0xE007F},  // tag characters
}};

/// Whether a valid code point from 0x80 up is shown escaped: a C1 control, a format character,
/// the line and paragraph separators (a line break to some viewers), or a noncharacter (which
/// a page cannot hold): U+FDD0 to U+FDEF, and the last two of every plane.
constexpr bool hides_itself(char32_t code) {
  if (code <= 0x9F || code == 0x2028 || code == 0x2029) return true;
  if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFEu) == 0xFFFEu) return true;
  for (const std::array<char32_t, 2>& run : kFormatCharacters) {
    if (code >= run[0] && code <= run[1]) return true;
  }
  return false;
}

/// The character at the start of a text: its length in bytes, and whether it is shown escaped.
struct ShownCharacter {
  std::size_t length;
  bool escaped;
};

/// Reads the character at the start of `text` (not empty) as a terminal of `charset` would:
/// the bytes below 0x20 and 0x7F are controls; with UTF-8, a valid sequence is one character,
/// escaped when hides_itself() says so, and any other byte from 0x80 (a stray continuation,
/// the lead of a sequence cut short, overlong or a surrogate, one beyond U+10FFFF) is one
/// escaped character on its own; otherwise every byte from 0x80 is.
constexpr ShownCharacter next_character(std::string_view text, Charset charset) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead < 0x20 || lead == 0x7F};
  if (charset != Charset::kUtf8) return {1, true};
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length == 0 || text.size() < length) return {1, true};
  // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
  const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  if (byte(1) < low || byte(1) > high) return {1, true};
  char32_t code = lead & (0x7Fu >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {1, true};
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  return {length, hides_itself(code)};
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

/// Appends each byte of a character shown escaped.
template <typename Text>
void append_escapes(Text& out, std::string_view character) {
  for (const char byte : character) append_escape(out, static_cast<unsigned char>(byte));
}

template <typename Text>
void append_quoted(Text& out, std::string_view name, bool always, Charset charset) {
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
  // Runs of plain characters go inside '...'; a single quote goes out as '\''; a run of
  // escaped characters goes in one $'...' between the single-quoted parts, the layout
  // coreutils prints. Coreutils 9.1 strays from it for some names with a single quote before
  // an escaped last byte, at times into a spelling bash reads back as another name; this one
  // stays exact.
  out.append(std::string_view("'"));
  bool in_escapes = false;
  std::size_t i = 0;
  while (i < name.size()) {
    const ShownCharacter character = next_character({name.data() + i, name.size() - i}, charset);
    if (character.escaped) {
      if (!in_escapes) out.append(std::string_view("'$'"));
      in_escapes = true;
      append_escapes(out, {name.data() + i, character.length});
      i += character.length;
    } else if (name[i] == '\'') {
      // From inside either kind of quotes the same four characters close, escape and reopen.
      out.append(std::string_view("'\\''"));
      in_escapes = false;
      ++i;
    } else {
      if (in_escapes) out.append(std::string_view("''"));
      in_escapes = false;
      out.append(std::string_view(name.data() + i, character.length));
      i += character.length;
    }
  }
  out.append(std::string_view("'"));
}

}  // namespace quote_detail

/// Appends `name` (a file name, an operand) for a one-line diagnostic: bare if it holds only
/// bytes a shell reads literally, else quoted as coreutils' shell-escape style quotes it, the
/// characters next_character() escapes as $'...' escapes.
/// `Text` needs only `append(std::string_view)`; nothing here throws or allocates by itself.
template <typename Text>
void append_quoted_name(Text& out, std::string_view name, Charset charset) {
  quote_detail::append_quoted(out, name, false, charset);
}

/// Appends `name` always in quotes, for text such as an unknown option that reads better
/// set apart: `--bogus` gives '--bogus'. Otherwise as append_quoted_name.
template <typename Text>
void append_always_quoted_name(Text& out, std::string_view name, Charset charset) {
  quote_detail::append_quoted(out, name, true, charset);
}

/// Whether `text` is shown escaped: it holds a character shown escaped (see
/// quote_detail::next_character), or a backslash, which escapes would otherwise mimic.
constexpr bool holds_escapes(std::string_view text, Charset charset) {
  for (std::size_t i = 0; i < text.size();) {
    const quote_detail::ShownCharacter character =
        quote_detail::next_character({text.data() + i, text.size() - i}, charset);
    if (character.escaped || text[i] == '\\') return true;
    i += character.length;
  }
  return false;
}

/// Appends `name` (a file name, a bundle member's path, a message about one) for text output:
/// as it is when it holds neither a character shown escaped nor a backslash; else, as GNU tar
/// lists names, each such character's bytes as C escapes (`\n`, `\033`, `\342\200\256`) and
/// each backslash doubled, so that a name is always one line, never drives the terminal, and
/// no two names look alike.
template <typename Text>
void append_shown_name(Text& out, std::string_view name, Charset charset) {
  if (!holds_escapes(name, charset)) {
    out.append(name);
    return;
  }
  for (std::size_t i = 0; i < name.size();) {
    const quote_detail::ShownCharacter character =
        quote_detail::next_character({name.data() + i, name.size() - i}, charset);
    const std::string_view bytes(name.data() + i, character.length);
    if (character.escaped) {
      quote_detail::append_escapes(out, bytes);
    } else {
      out.append(bytes == "\\" ? std::string_view("\\\\") : bytes);
    }
    i += character.length;
  }
}

/// The start of the last `most` bytes of `text`, moved forward to the start of a character
/// (a valid UTF-8 sequence, else a byte), so that a shortened name never shows half of one.
constexpr std::size_t start_of_end(std::string_view text, std::size_t most) {
  if (text.size() <= most) return 0;
  std::size_t i = 0;
  while (i < text.size() - most) {
    i += quote_detail::next_character({text.data() + i, text.size() - i}, Charset::kUtf8).length;
  }
  return i;
}

/// The end of the first `most` bytes of `text`, moved back to the end of a character.
constexpr std::size_t end_of_start(std::string_view text, std::size_t most) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t next =
        i + quote_detail::next_character({text.data() + i, text.size() - i}, Charset::kUtf8).length;
    if (next > most) break;
    i = next;
  }
  return i;
}

#endif  // AGENT_REPORT_QUOTE_H_
