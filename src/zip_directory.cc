/*
 * Reads a zip's list of members from the end of a seekable stream, without walking the members
 * themselves. The end record is looked for in the stream's tail; from it come the directory's
 * place and the shift its offsets need; the directory is then read whole and parsed into a list
 * sorted by local header offset. A last check follows the lowest and highest of those offsets to
 * see that a local header is there. The stream's position is moved and not put back.
 */
#include "zip_directory.h"

#include <algorithm>
#include <cstdio>

namespace {

// Goes from the last byte down, so the bytes 34 12 (hex) give 0x12, then 0x1234. The caller makes
// sure that `at + size` lies within `bytes`.
std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Fills `into` from `offset` of the stream; false if the stream cannot seek there or ends first.
bool read_at(ByteSource& stream, std::uint64_t offset, std::span<char> into) {
  const auto at = static_cast<std::int64_t>(offset);
  if (at < 0 || stream.seek(at, SEEK_SET) != at) return false;
  // One pull may bring less than was asked for, so it repeats until `into` is full.
  for (std::size_t got = 0; got < into.size();) {
    const Pulled pulled = stream.pull(into.subspan(got));
    if (pulled.size == 0) return false;
    got += pulled.size;
  }
  return true;
}

constexpr std::size_t kDirectoryEntry = 46;  // a central directory entry before its name

}  // namespace

std::optional<std::size_t> find_zip_end_record(std::string_view tail) {
  if (tail.size() < kZipEndRecord) return std::nullopt;
  // Backwards, so the last record that fits wins; testing before the decrement lets offset 0 be
  // tried too.
  for (std::size_t at = tail.size() - kZipEndRecord + 1; at-- > 0;) {
    if (tail.substr(at, 4) != std::string_view("PK\5\6", 4)) continue;
    // The record's comment, its length at 20, must fit in the tail too; bytes after it are
    // allowed.
    if (at + kZipEndRecord + little_endian(tail, at + 20, 2) <= tail.size()) return at;
  }
  return std::nullopt;
}

std::optional<ZipEnd> read_zip_end(ByteSource& stream, std::span<char> scratch) {
  const std::int64_t size = stream.seek(0, SEEK_END);
  if (size < 0 || scratch.size() < kZipEndSearch) return std::nullopt;
  const auto tail = static_cast<std::size_t>(std::min(size, static_cast<std::int64_t>(kZipEndSearch)));
  const auto tail_at = static_cast<std::uint64_t>(size) - tail;
  if (!read_at(stream, tail_at, scratch.first(tail))) return std::nullopt;
  const std::string_view bytes(scratch.data(), tail);
  const std::optional<std::size_t> record = find_zip_end_record(bytes);
  if (!record) return std::nullopt;
  ZipEnd end;
  end.members = little_endian(bytes, *record + 10, 2);
  end.directory_size = little_endian(bytes, *record + 12, 4);
  const std::uint64_t recorded_at = little_endian(bytes, *record + 16, 4);
  // All ones in a field means that the real value is in a zip64 record, which is not read here.
  if (end.members == 0xFFFF || end.directory_size == 0xFFFFFFFF || recorded_at == 0xFFFFFFFF)
    return std::nullopt;
  // The directory ends where the end record starts; where the record places it elsewhere, the
  // difference is bytes before the zip, which every recorded offset is off by.
  const std::uint64_t record_at = tail_at + *record;
  if (end.directory_size > record_at) return std::nullopt;
  end.directory_at = record_at - end.directory_size;
  // With the end record at 1100, a directory of 100 bytes starts at 1000; if recorded at 900, the
  // shift is 100.
  end.shift = static_cast<std::int64_t>(end.directory_at) - static_cast<std::int64_t>(recorded_at);
  return end;
}

std::optional<std::vector<ZipListedMember>> read_zip_directory(ByteSource& stream, const ZipEnd& end) {
  // Checked before the allocation, as the size comes from the input.
  if (end.directory_size > kLongestZipDirectory) return std::nullopt;
  std::string directory(static_cast<std::size_t>(end.directory_size), '\0');
  if (!read_at(stream, end.directory_at, directory)) return std::nullopt;
  std::vector<ZipListedMember> members;
  std::size_t at = 0;
  for (std::uint64_t listed = 0; listed < end.members; ++listed) {
    if (directory.size() - at < kDirectoryEntry || directory.compare(at, 4, "PK\1\2", 4) != 0)
      return std::nullopt;
    const std::string_view entry(directory.data() + at, directory.size() - at);
    const std::size_t name_size = little_endian(entry, 28, 2);
    const std::size_t rest = name_size + little_endian(entry, 30, 2) + little_endian(entry, 32, 2);
    // Keeps `at` from passing the directory's end, so the subtractions above cannot wrap.
    if (entry.size() - kDirectoryEntry < rest) return std::nullopt;
    const std::int64_t local_header_at = static_cast<std::int64_t>(little_endian(entry, 42, 4)) + end.shift;
    if (local_header_at < 0) return std::nullopt;
    members.push_back({static_cast<std::uint64_t>(local_header_at), little_endian(entry, 24, 4),
                       std::string(entry.substr(kDirectoryEntry, name_size))});
    at += kDirectoryEntry + rest;
  }
  std::stable_sort(members.begin(), members.end(), [](const ZipListedMember& a, const ZipListedMember& b) {
    return a.local_header_at < b.local_header_at;
  });
  return members;
}

// False only when a directory was read and an offset in it leads to no local header; true when
// there is none to judge by.
bool zip_directory_points_to_members(ByteSource& stream, std::span<char> scratch) {
  const std::optional<ZipEnd> end = read_zip_end(stream, scratch);
  if (!end) return true;
  const std::optional<std::vector<ZipListedMember>> members = read_zip_directory(stream, *end);
  if (!members || members->empty()) return true;
  for (const ZipListedMember* member : {&members->front(), &members->back()}) {
    std::array<char, 4> signature{};
    if (!read_at(stream, member->local_header_at, signature) ||
        std::string_view(signature.data(), signature.size()) != std::string_view("PK\3\4", 4)) {
      return false;
    }
  }
  return true;
}
