/*
 * Pins the printers' shared constants to literal values, computing only the handle width.
 */
#include "record_facts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace {

TEST(RecordFacts, TheWordsEveryPrinterShares) {
  char widest[16];
  // INT_MIN prints longest, as -2147483648: 11 characters with its sign.
  std::snprintf(widest, sizeof widest, "%d", INT_MIN);
  EXPECT_EQ(kLongestHandle, std::string(widest).size());
  EXPECT_EQ(kFailureHours, 24u);
  EXPECT_EQ(kUnusedMarginWords.view(), "Unused (deduced from all being +39dB)");
  // Window w starts at 45 * w minutes, so 31 ends at 1440, the 24 hours above.
  const struct {
    unsigned window;
    std::string words;
  } windows[] = {{0, "0-45 minutes ago"}, {1, "45-90 minutes ago"}, {31, "1395-1440 minutes ago"}};
  for (const auto& w : windows) EXPECT_EQ(kFailureWindowWords[w.window].view(), w.words);
}

}  // namespace
