#ifndef AGENT_REPORT_GROWING_TEXT_H_
#define AGENT_REPORT_GROWING_TEXT_H_

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string_view>

/// A text that grows as it is appended to, for dump lines and output of any length. It
/// lives on malloc and says when memory runs out rather than throwing, which keeps
/// libstdc++'s exception machinery, and its start-up cost, out of the static binary.
struct GrowingText {
  char* chars = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  GrowingText() = default;
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;
  ~GrowingText() { std::free(chars); }

  [[nodiscard]] std::string_view view() const { return {chars, size}; }
  [[nodiscard]] bool empty() const { return size == 0; }
  void clear() { size = 0; }

  /// Makes room for `room` characters in all; false if memory ran out (the text is unchanged).
  bool reserve(std::size_t room) {
    if (room <= capacity) return true;
    void* grown = std::realloc(chars, room);
    if (grown == nullptr) return false;
    chars = static_cast<char*>(grown);
    capacity = room;
    return true;
  }

  /// Appends `text`; false if memory ran out (the text is unchanged).
  bool append(std::string_view text) {
    if (text.size() > capacity - size && !grow(text.size())) return false;
    if (!text.empty()) std::memcpy(chars + size, text.data(), text.size());
    size += text.size();
    return true;
  }

  /// Makes room for `more` characters after the text, at least doubling it; false if memory ran out.
  [[gnu::noinline]] bool grow(std::size_t more) {
    const std::size_t needed = size + more;
    return needed >= size && reserve(needed > capacity * 2 ? needed : capacity * 2);
  }

  /// Gives the memory back, for a text that may have grown large.
  void release() {
    std::free(chars);
    chars = nullptr;
    size = capacity = 0;
  }
};

#endif  // AGENT_REPORT_GROWING_TEXT_H_
