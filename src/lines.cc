#include "lines.h"

void LineSplitter::add_text(std::string_view text, RecordFinder& finder, bool may_hold_zero, bool ends_line) {
  if (text.empty()) return;
  in_line_ = true;
  if (text_ended_) return;
  if (pending_return_) {
    finder.add("\r");  // more of the line follows it
    pending_return_ = false;
  }
  if (const void* zero = may_hold_zero ? std::memchr(text.data(), '\0', text.size()) : nullptr) {
    finder.add(text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data())));
    text_ended_ = true;
    return;
  }
  if (text.back() == '\r') {
    text.remove_suffix(1);
    pending_return_ = true;
  }
  finder.add(text, ends_line);
}
