#include "prefix_host.h"

#include "blank.h"

namespace {

// Reads a prefix left to right; each step says whether what it wanted was there.
struct HostReader {
  std::string_view text;
  std::size_t at = 0;

  [[nodiscard]] char peek(std::size_t ahead = 0) const {
    return at + ahead < text.size() ? text[at + ahead] : '\0';
  }
  bool take(char c) {
    if (peek() != c || at >= text.size()) return false;
    ++at;
    return true;
  }
  bool digits(std::size_t most) {
    std::size_t count = 0;
    while (count < most && peek() >= '0' && peek() <= '9') {
      ++at;
      ++count;
    }
    return count > 0;
  }
  bool exact_digits(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (peek(i) < '0' || peek(i) > '9') return false;
    }
    at += count;
    return true;
  }
  bool blanks() {
    const std::size_t start = at;
    while (at < text.size() && is_blank(text[at])) ++at;
    return at > start;
  }
  // The rest of a word: up to a blank or the end.
  void word() {
    while (at < text.size() && !is_blank(text[at])) ++at;
  }
};

bool clock(HostReader& reader) {
  return reader.exact_digits(2) && reader.take(':') && reader.exact_digits(2) && reader.take(':') &&
         reader.exact_digits(2);
}

// Mmm dd hh:mm:ss
bool syslog_time(HostReader& reader) {
  constexpr std::string_view kMonthNames = "JanFebMarAprMayJunJulAugSepOctNovDec";
  if (reader.text.size() - reader.at < 3) return false;
  const std::size_t name_at = kMonthNames.find(std::string_view(reader.text.data() + reader.at, 3));
  if (name_at == std::string_view::npos || name_at % 3 != 0) return false;
  reader.at += 3;
  if (!reader.take(' ')) return false;
  reader.take(' ');
  return reader.digits(2) && reader.take(' ') && clock(reader) && reader.blanks();
}

// YYYY-MM-DD, "T" or a space, hh:mm:ss and whatever fraction and zone follow.
bool iso_time(HostReader& reader) {
  if (!reader.exact_digits(4) || !reader.take('-') || !reader.exact_digits(2) || !reader.take('-') ||
      !reader.exact_digits(2)) {
    return false;
  }
  if (!reader.take('T') && !reader.take('t') && !reader.take(' ')) return false;
  if (!clock(reader)) return false;
  reader.word();
  return reader.blanks();
}

bool is_host_character(char c) {
  return c > ' ' && c < '\x7f';
}

}  // namespace

std::string_view prefix_host(std::string_view prefix) {
  HostReader reader{prefix};
  reader.blanks();
  bool timed = false;
  if (reader.peek() == '<') {
    ++reader.at;
    if (!reader.digits(3) || !reader.take('>')) return {};
    if (reader.peek() >= '0' && reader.peek() <= '9') {
      // RFC 5424: a version, then the time or "-" for none.
      reader.digits(2);
      if (!reader.blanks()) return {};
      if (reader.take('-')) {
        timed = reader.blanks();
      } else {
        timed = iso_time(reader);
      }
    } else {
      timed = syslog_time(reader);
    }
  } else if (reader.peek() >= '0' && reader.peek() <= '9') {
    timed = iso_time(reader);
  } else {
    timed = syslog_time(reader);
  }
  if (!timed) return {};
  const std::size_t start = reader.at;
  while (reader.at < prefix.size() && is_host_character(prefix[reader.at])) ++reader.at;
  const std::string_view host(prefix.data() + start, reader.at - start);
  // A host ends at a blank: a word cut by the prefix's end, or holding other bytes, is none.
  if (reader.at >= prefix.size() || !is_blank(prefix[reader.at])) return {};
  if (host.empty() || host.size() > kLongestHost || host == "-" || host.back() == ':') return {};
  return host;
}
