#include "lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// At every place and length, and from every alignment: what a byte-by-byte count finds.
TEST(CountLineFeeds, CountsEveryLineFeed) {
  std::string bytes;
  for (int i = 0; i < 2000; ++i)
    bytes += (i * 7 % 11 == 0 || i % 64 == 63) ? '\n' : static_cast<char>('a' + i % 26);
  // Runs of line feeds longer than a byte lane counts before its sum.
  bytes += std::string(5000, '\n') + "x";
  for (std::size_t from = 0; from < 32; ++from) {
    for (std::size_t size = 0; from + size <= bytes.size(); size += size < 300 ? 1 : 97) {
      const std::string_view part(bytes.data() + from, size);
      ASSERT_EQ(count_line_feeds(part),
                static_cast<std::uint64_t>(std::count(part.begin(), part.end(), '\n')))
          << from << " " << size;
    }
  }
}

// The first "Agent " wherever it stands, and nothing where only its first bytes are.
TEST(FindNameStart, FindsTheFirstPlaceANameMayStart) {
  const struct {
    std::string filler;  // what stands before and after
    std::string name;    // what is looked for in it, or a near miss
    bool found;
  } cases[] = {
      {"x", "Agent ", true},        {"A", "Agent ", true},
      {"Agent", "Agent ", true},    // a start that is not one, just before
      {"At Aunt", "Agent ", true},  // both bytes of the filter, without the rest
      {"x", "Agent Log", true},     {"x", "Agent", false},
      {"x", "Agent\t", false},      {"x", "agent ", false},
      {"x", "AGENT ", false},       {"x", "Agen t ", false},
      {"AAAAtttt", "Aunt ", false},
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before <= 140; ++before) {
      for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{70}}) {
        std::string text;
        while (text.size() < before) text += c.filler;
        text.resize(before);
        text += c.name;
        while (text.size() < before + c.name.size() + after) text += c.filler;
        text.resize(before + c.name.size() + after);
        const std::size_t expected = text.find("Agent ");
        ASSERT_EQ(expected != std::string::npos, c.found) << text;
        const char* found = find_name_start(text);
        ASSERT_EQ(found == nullptr ? std::string::npos : static_cast<std::size_t>(found - text.data()),
                  expected)
            << text;
      }
    }
  }
}

}  // namespace
