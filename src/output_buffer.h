#ifndef AGENT_REPORT_OUTPUT_BUFFER_H_
#define AGENT_REPORT_OUTPUT_BUFFER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "compile_time_text.h"

/// Where an output buffer sends its text when it is full or flushed: standard output, or a
/// test's string.
class OutputSink {
 public:
  /// Takes all of `text`; false, with errno set, when it could not.
  virtual bool write(std::string_view text) = 0;

  /// Takes `size` bytes of the file open on `fd` from `offset` on, as write would take them;
  /// false, with errno set, when it could not read or take them all.
  virtual bool copy(int fd, std::uint64_t offset, std::uint64_t size);

 protected:
  OutputSink() = default;
  OutputSink(const OutputSink&) = default;
  OutputSink& operator=(const OutputSink&) = default;
  ~OutputSink() = default;
};

/// The one text buffer: text appended into fixed storage, handed to its sink when the storage
/// is full or on flush. Nothing is dropped unnoticed: a buffer without a sink that runs out of
/// room, or a sink that fails, leaves an error that its owner reports.
class OutputBuffer {
 public:
  constexpr explicit OutputBuffer(std::span<char> storage, OutputSink* sink = nullptr)
      : storage_(storage), sink_(sink) {}
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  /// Appends `text`, flushing first when it does not fit.
  void append(std::string_view text) {
    if (text.size() <= storage_.size() - size_) {
      std::memcpy(storage_.data() + size_, text.data(), text.size());
      size_ += text.size();
    } else {
      append_beyond_room(text);
    }
  }

  void append(char c) { append(std::string_view(&c, 1)); }

  /// Appends a signed decimal as "%d" prints it.
  void append_decimal(std::int64_t value);

  /// Room for writing up to `count` characters in place, no more than the buffer's capacity
  /// (flushing first when they do not fit); the text written there counts once committed.
  char* reserve(std::size_t count) {
    if (count > storage_.size() - size_) make_room(count);
    reserved_end_ = storage_.data() + size_ + count;
    return storage_.data() + size_;
  }

  /// Takes the text written in place, from the last reserve() up to `end`.
  void commit(const char* end);

  /// Hands the text to the sink and empties the buffer; false if the buffer has an error.
  bool flush();

  /// Hands what is kept, then `text`, to the sink, without copying `text` (which needs a sink);
  /// false if the buffer has an error.
  bool write_through(std::string_view text);

  /// Hands what is kept, then `size` bytes of the file open on `fd` from `offset` on, to the
  /// sink (which it needs); false if the buffer has an error.
  bool copy_through(int fd, std::uint64_t offset, std::uint64_t size);

  [[nodiscard]] std::string_view view() const { return {storage_.data(), size_}; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }

  /// The errno of the first failure (the sink's, or EOVERFLOW when a buffer without a sink
  /// ran out of room); 0 while every text has been kept or handed on.
  [[nodiscard]] int error() const { return error_; }

 private:
  void append_beyond_room(std::string_view text);
  void make_room(std::size_t count);

  std::span<char> storage_;
  OutputSink* sink_;
  std::size_t size_ = 0;
  const char* reserved_end_ = nullptr;
  int error_ = 0;
};

/// Writes into room an OutputBuffer reserved, without checks: the reservation's size is the
/// proven bound of what is written.
struct TextCursor {
  char* at;

  void put(std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  }
  void put(char c) { *at++ = c; }
  /// Puts a text kept in storage of Capacity characters by copying all of them, a copy of a
  /// size the compiler knows; the room reserved must allow for the characters past the text.
  template <std::size_t Capacity>
  void put_padded(const CompileTimeText<Capacity>& text) {
    // In pieces of 16 bytes, which compilers turn into single moves rather than a call.
    static_assert(Capacity % 16 == 0);
    for (std::size_t i = 0; i < Capacity; i += 16) std::memcpy(at + i, text.view().data() + i, 16);
    at += text.size();
  }
  /// Puts a text of at most N characters whose storage holds N, by copying all N.
  template <std::size_t N>
  void put_short(std::string_view text) {
    std::memcpy(at, text.data(), N);
    at += text.size();
  }

  /// Puts a signed decimal as "%d" prints it.
  void put_decimal(std::int64_t value) {
    // Digits from the right, four at a time while there are more, into a buffer, then one copy
    // of a fixed size; the buffer's slack makes that copy safe to read whatever the number's
    // length. The four are split in two 32-bit steps: cheaper than two 64-bit ones.
    constexpr std::size_t kDigitsEnd = 24;
    char digits[kDigitsEnd + 20];
    char* first = digits + kDigitsEnd;
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const auto put_four = [&first](std::uint32_t four) {
      first -= 4;
      std::memcpy(first, kTwoDigits + std::size_t{2} * (four / 100), 2);
      std::memcpy(first + 2, kTwoDigits + std::size_t{2} * (four % 100), 2);
    };
    for (; magnitude > 0xFFFFFFFF; magnitude /= 10000)
      put_four(static_cast<std::uint32_t>(magnitude % 10000));
    auto rest = static_cast<std::uint32_t>(magnitude);
    for (; rest >= 10000; rest /= 10000) put_four(rest % 10000);
    if (rest >= 100) {
      first -= 2;
      std::memcpy(first, kTwoDigits + std::size_t{2} * (rest % 100), 2);
      rest /= 100;
    }
    if (rest >= 10) {
      first -= 2;
      std::memcpy(first, kTwoDigits + std::size_t{2} * rest, 2);
    } else {
      *--first = static_cast<char>('0' + rest);
    }
    if (value < 0) *--first = '-';
    std::memcpy(at, first, 20);
    at += digits + kDigitsEnd - first;
  }

  /// "00" to "99", so that two digits are one lookup.
  static constexpr char kTwoDigits[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
};

#endif  // AGENT_REPORT_OUTPUT_BUFFER_H_
