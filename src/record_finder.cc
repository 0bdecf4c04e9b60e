#include "record_finder.h"

#include <algorithm>
#include <cstring>

#include "blank.h"

namespace {

constexpr std::string_view kCompletionMarker = "..";

constexpr char kNameInitial = kRecords[0].name[0];
static_assert(kRecords[1].name[0] == kNameInitial, "every record name starts with the same letter");

// Where `name` first occurs in `piece` if it starts in the `tail` before it and ends inside the piece.
std::size_t find_straddling(std::string_view name, std::string_view tail, std::string_view piece) {
  std::array<char, 2 * kLongestRecordName> window;
  const std::size_t from_tail = std::min(tail.size(), name.size() - 1);
  const std::size_t from_piece = std::min(piece.size(), name.size() - 1);
  std::copy_n(tail.end() - from_tail, from_tail, window.data());
  std::copy_n(piece.data(), from_piece, window.data() + from_tail);
  const std::size_t found = std::string_view(window.data(), from_tail + from_piece).find(name);
  return found < from_tail ? found : std::string_view::npos;
}

}  // namespace

void RecordScan::add(std::string_view piece, std::uint64_t offset, std::string_view tail) {
  std::size_t at = 0;
  if (stage_ == Stage::kName) {
    std::size_t found = tail.empty() ? std::string_view::npos : find_straddling(name_, tail, piece);
    if (found != std::string_view::npos) {
      const std::size_t from_tail = std::min(tail.size(), name_.size() - 1) - found;
      name_offset_ = offset - from_tail;
      at = name_.size() - from_tail;
    } else {
      found = piece.find(name_);
      if (found == std::string_view::npos) return;
      name_offset_ = offset + found;
      at = found + name_.size();
    }
    stage_ = Stage::kEquals;
  }
  if (stage_ == Stage::kEquals) {
    const void* equals = std::memchr(piece.data() + at, '=', piece.size() - at);
    if (equals == nullptr) return;
    at = static_cast<std::size_t>(static_cast<const char*>(equals) - piece.data());
    // The name stands before the "=", so a character precedes it, here or in the tail.
    before_value_ = {at > 0 ? piece[at - 1] : tail.back(), '='};
    ++at;
    value_length_ = 0;
    stage_ = Stage::kBlanks;
  }
  if (stage_ == Stage::kBlanks) {
    for (; at < piece.size() && is_blank(piece[at]); ++at) before_value_ = {before_value_[1], piece[at]};
    if (at == piece.size()) return;
    stage_ = Stage::kValue;
  }
  const std::size_t rest = piece.size() - at;
  if (value_length_ < record_chars_) {
    std::copy_n(piece.data() + at, std::min<std::uint64_t>(rest, record_chars_ - value_length_),
                value_head_.data() + value_length_);
  }
  value_length_ += rest;
}

ExtractedRecord RecordScan::finish() {
  switch (stage_) {
    case Stage::kName:
      return {Extraction::kAbsent, 0, {}};
    case Stage::kEquals:
      return {Extraction::kNoEquals, 0, {}};
    case Stage::kBlanks:
      return {Extraction::kTooShort, 0, {}};
    case Stage::kValue:
      break;
  }
  // Counted exactly as written: marker, anything after it and trailing blanks included.
  if (value_length_ > record_chars_) return {Extraction::kTooLong, value_length_, {}};
  const std::string_view value(value_head_.data(), value_length_);
  const std::size_t marker = value.find(kCompletionMarker);
  if (marker == std::string_view::npos) {
    if (value_length_ < record_chars_) return {Extraction::kTooShort, value_length_, {}};
    return {Extraction::kFound, value_length_, value};
  }
  // The fill pair stands just before the marker: in the value, or before it when the marker
  // opens the value.
  const auto before_marker = [&](std::size_t back) {
    return marker >= back ? value_head_[marker - back] : before_value_[2 + marker - back];
  };
  const char fill[2] = {before_marker(2), before_marker(1)};
  // Doubling copies keep the period of two, and a cut last copy keeps its first character.
  char* const rest = value_head_.data() + marker;
  const std::size_t rest_size = record_chars_ - marker;
  std::copy_n(fill, std::min<std::size_t>(2, rest_size), rest);
  for (std::size_t filled = 2; filled < rest_size; filled *= 2) {
    std::copy_n(rest, std::min(filled, rest_size - filled), rest + filled);
  }
  return {Extraction::kFound, value_length_, {value_head_.data(), record_chars_}};
}

RecordFinder::RecordFinder()
    : scans_{RecordScan(kRecords[0].name, kRecords[0].chars()),
             RecordScan(kRecords[1].name, kRecords[1].chars())} {}

void RecordFinder::add(std::string_view piece, bool ends_line) {
  const std::string_view tail(tail_.data(), tail_size_);
  if (!scans_[0].name_found() && !scans_[1].name_found()) {
    // Most lines of a log hold no record name: one look for the letter that every name starts
    // with settles them, and where a name may start, the search starts there.
    const void* initial = std::memchr(piece.data(), kNameInitial, piece.size());
    if (std::memchr(tail.data(), kNameInitial, tail.size()) != nullptr) {
      scan_records(piece, length_, tail);
    } else if (initial != nullptr) {
      // No name can run on from the tail, which holds no initial: the scans start at it.
      const auto skipped = static_cast<std::size_t>(static_cast<const char*>(initial) - piece.data());
      scan_records({piece.data() + skipped, piece.size() - skipped}, length_ + skipped, {});
    }
  } else {
    scan_records(piece, length_, tail);
  }
  if (ends_line && !scans_[0].name_found() && !scans_[1].name_found()) return;  // nothing to keep
  // The prefix is all that is kept of the line's head: once the first record's name is found,
  // what stands after it is not needed.
  const std::uint64_t head_needed =
      scans_[0].name_found() ? std::min<std::uint64_t>(scans_[0].name_offset(), head_.size()) : head_.size();
  if (length_ < head_needed) {
    std::copy_n(piece.data(), std::min<std::uint64_t>(piece.size(), head_needed - length_),
                head_.data() + length_);
  }
  length_ += piece.size();
  if (ends_line) return;  // the tail serves names cut by a later piece
  if (piece.size() >= tail_.size()) {
    std::copy_n(piece.end() - tail_.size(), tail_.size(), tail_.data());
    tail_size_ = tail_.size();
  } else {
    const std::size_t kept = std::min(tail_size_, tail_.size() - piece.size());
    std::copy_n(tail_.data() + tail_size_ - kept, kept, tail_.data());
    std::copy_n(piece.data(), piece.size(), tail_.data() + kept);
    tail_size_ = kept + piece.size();
  }
}

void RecordFinder::scan_records(std::string_view piece, std::uint64_t offset, std::string_view tail) {
  for (RecordScan& scan : scans_) {
    scan.add(piece, offset, tail);
    // The first record in order whose name occurs is the line's, wherever the others stand.
    if (scan.name_found()) break;
  }
}

LineRecord RecordFinder::finish() {
  for (std::size_t i = 0; i < scans_.size(); ++i) {
    if (!scans_[i].name_found()) continue;
    const std::uint64_t prefix = std::min<std::uint64_t>(scans_[i].name_offset(), head_.size());
    return {&kRecords[i], scans_[i].finish(), {head_.data(), prefix}};
  }
  return {};
}

void RecordFinder::clear() {
  length_ = 0;
  tail_size_ = 0;
  for (RecordScan& scan : scans_) scan.clear();
}

LineRecord find_record(RecordFinder& finder, std::string_view line) {
  finder.clear();
  finder.add(line, true);
  return finder.finish();
}
