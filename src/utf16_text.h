#ifndef AGENT_REPORT_UTF16_TEXT_H_
#define AGENT_REPORT_UTF16_TEXT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Windows tools save logs as UTF-16 behind a byte-order mark; the lines and the record finder
// read UTF-8. An input is read as UTF-16 only when it starts with the mark, FF FE (little
// endian) or FE FF (big endian), and is then converted to UTF-8 as it arrives; the mark itself is
// no text. A UTF-8 mark (EF BB BF) is dropped too, so that a record on the first line has the
// same prefix as anywhere else. Any other input is taken as it is.

/// What an input's first bytes say it holds.
enum class TextEncoding : std::uint8_t {
  kUnknown,  ///< too few bytes yet to tell
  kUtf8,     ///< no mark, or the UTF-8 mark: the bytes are the text
  kUtf16Le,
  kUtf16Be,
};

/// The least room a conversion step needs: a surrogate left unpaired (U+FFFD) and the code
/// point after it.
inline constexpr std::size_t kLeastUtf8Room = 6;

/// An input's bytes, handed over in pieces cut anywhere (inside the mark, a code unit or a
/// surrogate pair too), as UTF-8 text. A surrogate without its partner becomes U+FFFD, the
/// replacement character, as does a code unit or a pair that the end of the input cuts short:
/// its bytes cannot be read, and the lines around it still can.
class Utf16Text {
 public:
  /// The next text of `in`, whose bytes taken are removed from it; call again while `in` is not
  /// empty (the text may be empty). Text that needs no conversion is a part of `in` itself;
  /// UTF-16 is converted into `room` (kLeastUtf8Room bytes or more), as much as fits.
  std::string_view next(std::string_view& in, std::span<char> room);

  /// Once, at the end of the input: what it left unread, in `room` (kLeastUtf8Room bytes or
  /// more): the first bytes of an input too short to hold a mark, or U+FFFD for a cut unit or pair.
  std::string_view finish(std::span<char> room);

 private:
  bool read_mark(std::string_view& in);
  std::size_t put_unit(std::uint16_t unit, char* out);

  TextEncoding encoding_ = TextEncoding::kUnknown;
  std::array<char, 2> head_{};  // the start of a mark, held until the next byte tells
  std::uint8_t head_size_ = 0;
  bool has_byte_ = false;  // UTF-16: the first byte of a code unit came last
  std::uint8_t byte_ = 0;
  std::uint16_t high_ = 0;  // UTF-16: a high surrogate waiting for its low one, or 0
};

#endif  // AGENT_REPORT_UTF16_TEXT_H_
