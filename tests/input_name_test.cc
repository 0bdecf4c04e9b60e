#include "input_name.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "html_page.h"
#include "line_report.h"
#include "output.h"
#include "progress.h"
#include "string_sink.h"
#include "summary.h"
#include "text_report.h"

namespace {

// Every piece that `show` is given, marked: the separator is written as it is, between them.
std::string marked(const InputName& name) {
  std::array<char, 256> storage;
  OutputBuffer out(storage);
  append_input_name(out, name, [](OutputBuffer& to, std::string_view piece) {
    to.append("[");
    to.append(piece);
    to.append("]");
  });
  return std::string(out.view());
}

TEST(InputName, FileAloneOrFileColonMember) {
  const struct {
    InputName name;
    std::string marked;
  } cases[] = {
      {{"a.log", {}, false}, "[a.log][]"},
      {{"a.log", "ignored", false}, "[a.log][]"},  // a file of its own has no member to show
      {{"d.tar", "logs/a.log", true}, "[d.tar]:[logs/a.log]"},
      {{"d.tar", {}, true}, "[d.tar]:[]"},  // a member whose path is empty is still named
      {{"-", "x:y", true}, "[-]:[x:y]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(marked(c.name), c.marked) << c.marked;
    const std::array<std::string_view, 3> parts = input_name_parts(c.name);
    EXPECT_EQ(std::string(parts[0]) + "[" + std::string(parts[1]) + "]" + std::string(parts[2]),
              std::string(c.name.file) + (c.name.in_bundle ? "[:]" + std::string(c.name.member) : "[]"));
  }
}

// The end of FILE:MEMBER within `most` bytes counts the colon as a byte of the name.
TEST(InputName, EndKeepsTheLastBytesWithTheColon) {
  const struct {
    InputName name;
    std::size_t most;
    std::string kept;
    bool cut;
  } cases[] = {
      {{"abc", {}, false}, 3, "abc", false},   {{"abc", {}, false}, 2, "bc", true},
      {{"ab", "cd", true}, 5, "ab:cd", false}, {{"ab", "cd", true}, 4, "b:cd", true},
      {{"ab", "cd", true}, 3, ":cd", true},  // the file's name all cut off, the colon kept
      {{"ab", "cd", true}, 2, "cd", true},   // the member's path alone, without the colon
      {{"ab", "cd", true}, 1, "d", true},
  };
  for (const auto& c : cases) {
    const NameEnd end = name_end(c.name, c.most);
    const std::array<std::string_view, 3> parts = input_name_parts(end.kept);
    EXPECT_EQ(std::string(parts[0]) + std::string(parts[1]) + std::string(parts[2]), c.kept) << c.most;
    EXPECT_EQ(end.cut, c.cut) << c.kept;
  }
}

// Each output that names a bundle's member spells it FILE:MEMBER, alike: the locator, the
// summary row, the diagnostic (quoted as one name), the progress line and the page.
TEST(InputName, EveryOutputJoinsFileAndMemberAlike) {
  const InputName name{"d.tar", "logs/a.log", true};
  const std::string joined = "d.tar:logs/a.log";
  std::array<char, 1 << 14> storage;
  const auto shown = [&storage](auto&& write) {
    OutputBuffer out(storage);
    write(out);
    return std::string(out.view());
  };
  EXPECT_EQ(shown([&](OutputBuffer& out) {
              append_text_locator(out, LineLocator{name, {}, {}, 7, Charset::kUtf8});
            }),
            joined + ":7:\n");
  EXPECT_EQ(shown([&](OutputBuffer& out) {
              append_failure_summary(out, SummaryFormat::kText, Charset::kUtf8, name, "broken");
            }),
            joined + ": error: broken\n");
  StringSink sink;
  write_input_error(sink, name, "broken", Charset::kUtf8);
  EXPECT_EQ(sink.written, "agent-report: '" + joined + "': broken\n");  // quoted whole, for its colon
  const std::string progress = shown(
      [&](OutputBuffer& out) { append_progress_text(out, ProgressCounts{}, 0, &name, 200, Charset::kUtf8); });
  EXPECT_NE(progress.find(joined), std::string::npos) << progress;
  const auto page = std::make_unique<HtmlPage>();
  EXPECT_EQ(shown([&](OutputBuffer& out) { fail_html_input(*page, out, name, 0, "broken"); }),
            "<section class=\"failure\" id=\"input-1\">\n<p class=\"damage\"><span class=\"where\">" +
                joined + "</span>: error: broken</p>\n</section>\n");
}

}  // namespace
