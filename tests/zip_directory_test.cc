// A zip's end record found on its own: the last one whose comment fits, whatever junk, or a
// comment holding the signature, follows it.

#include "zip_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// An end record listing `members`, with a comment of `comment` bytes declared.
std::string end_record(unsigned members, unsigned comment) {
  std::string record("PK\5\6", 4);
  record += std::string(6, '\0');
  record += static_cast<char>(members & 0xFF);
  record += static_cast<char>(members >> 8);
  record += std::string(8, '\0');
  record += static_cast<char>(comment & 0xFF);
  record += static_cast<char>(comment >> 8);
  return record;
}

TEST(ZipDirectory, TheEndRecordIsTheLastWhoseCommentFits) {
  const std::string record = end_record(3, 0);
  const struct {
    std::string tail;
    std::optional<std::size_t> at;
  } cases[] = {
      {"", std::nullopt},
      {record.substr(0, 21), std::nullopt},                // cut short
      {record, 0},                                         // alone
      {"data" + record, 4},                                // after the directory
      {"data" + record + "junk", 4},                       // junk after it, where a comment may be
      {"data" + end_record(3, 5) + "abcd", std::nullopt},  // a comment longer than the rest
      {"data" + end_record(3, 5) + "abcde", 4},            // one that fits exactly
      {"data" + end_record(3, 30) + std::string("PK\5\6", 4) + std::string(26, 'c'),
       4},                             // the signature in a comment
      {"data" + record + record, 26},  // of two, the last
  };
  for (const auto& c : cases) EXPECT_EQ(find_zip_end_record(c.tail), c.at) << c.tail.size();
}

std::string little(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

// A zip of stored members after `prefix`, its directory listing them last first, its offsets
// counted from the zip's own start, as a self-extractor's are.
std::string zip_of(const std::string& prefix,
                   const std::vector<std::pair<std::string, std::string>>& members) {
  std::string zip;
  std::vector<std::string> entries;
  for (const auto& [name, data] : members) {
    const std::size_t at = zip.size();
    zip += std::string("PK\3\4", 4) + little(20, 2) + little(0x800, 2) + std::string(10, '\0') +
           little(data.size(), 4) + little(data.size(), 4) + little(name.size(), 2) + little(0, 2) + name +
           data;
    entries.push_back(std::string("PK\1\2", 4) + little(20, 2) + little(20, 2) + little(0x800, 2) +
                      std::string(10, '\0') + little(data.size(), 4) + little(data.size(), 4) +
                      little(name.size(), 2) + std::string(12, '\0') + little(at, 4) + name);
  }
  const std::size_t directory_at = zip.size();
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) zip += *entry;
  zip += std::string("PK\5\6", 4) + std::string(4, '\0') + little(members.size(), 2) +
         little(members.size(), 2) + little(zip.size() - directory_at, 4) + little(directory_at, 4) +
         little(0, 2);
  return prefix + zip;
}

// The directory gives every name's bytes, in the order of the local headers, each offset moved
// by the bytes before the zip.
TEST(ZipDirectory, NamesComeInTheOrderOfTheirMembersWhateverStandsBefore) {
  for (const std::string& prefix : {std::string(), std::string("#!/bin/sh\nexit 0\n")}) {
    const std::string zip = zip_of(prefix, {{"bad\xff.log", "a\n"}, {"b.log", "bb\n"}, {"c\xfe\xff", ""}});
    char path[] = "/tmp/zip-directory-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, zip.data(), zip.size()), static_cast<ssize_t>(zip.size()));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    FileSource source(fd, false);
    std::string scratch(kZipEndSearch, '\0');
    const std::optional<ZipEnd> end = read_zip_end(source, scratch);
    ASSERT_TRUE(end.has_value()) << prefix.size();
    EXPECT_EQ(end->members, 3U);
    EXPECT_EQ(end->shift, static_cast<std::int64_t>(prefix.size()));
    const std::optional<std::vector<ZipListedMember>> members = read_zip_directory(source, *end);
    ASSERT_TRUE(members.has_value());
    ASSERT_EQ(members->size(), 3U);
    const char* names[] = {"bad\xff.log", "b.log", "c\xfe\xff"};
    const std::uint64_t sizes[] = {2, 3, 0};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ((*members)[i].name, names[i]);
      EXPECT_EQ((*members)[i].size, sizes[i]);
      EXPECT_EQ(zip.substr((*members)[i].local_header_at, 4), std::string("PK\3\4", 4)) << i;
    }
    close(fd);
  }
}

}  // namespace
