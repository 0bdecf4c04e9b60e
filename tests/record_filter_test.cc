// Which records --weak, --failing and --record keep: a table of thresholds and kinds, and a
// comparison over generated dumps with a selection worked out from the hex digits alone.

#include "record_filter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "agent_log.h"
#include "agent_margin.h"
#include "record_finder.h"

namespace {

// An Agent Log entry: handle (eight digits), the four levels, failures (eight digits).
std::string log_entry(const std::string& handle, const std::string& levels, const std::string& failures) {
  return handle + levels + failures;
}
const std::string kUnusedLogEntry = log_entry("00000000", "0000", "00000000");

// An Agent Log line of the entries given, the rest unused, never cleared.
std::string log_line(const std::vector<std::string>& entries) {
  std::string value;
  for (std::size_t e = 0; e < 10; ++e) value += e < entries.size() ? entries[e] : kUnusedLogEntry;
  return "Dec 14 10:00:02 agentd: Agent Log = " + value + "00000000";
}

// An Agent Margin line of the entries given (24 levels each), the rest unused.
std::string margin_line(const std::vector<std::string>& entries) {
  std::string value;
  for (std::size_t e = 0; e < 10; ++e) value += e < entries.size() ? entries[e] : std::string(24, 'F');
  return "Agent Margin = " + value;
}

// Twenty-four levels, all 15 (+39 dB) but one, `level` at `at`.
std::string margin_entry_with(std::size_t at, char level) {
  std::string entry(24, 'F');
  entry[at] = level;
  return entry;
}

bool kept(const RecordFilter& filter, const std::string& line) {
  RecordFinder finder;
  return keeps(filter, find_record(finder, line));
}

RecordFilter weak(int db, RecordChoice record = RecordChoice::kAny) {
  return {record, true, db, false};
}
const RecordFilter kFailing{RecordChoice::kAny, false, kDefaultWeakDb, true};

TEST(RecordFilter, ThresholdsAndKinds) {
  // Primary margin level 4 (+6 dB), strengths at their lowest, no failure.
  const std::string primary_6 = log_line({log_entry("01000000", "40F0", "00000000")});
  // Secondary margin level 3 (+3 dB) in entry 2, failures in entry 3 only.
  const std::string secondary_3 =
      log_line({log_entry("02000000", "F0F0", "00000000"), log_entry("03000000", "F030", "00000000"),
                log_entry("04000000", "FFFF", "00000100")});
  // The lowest levels and failures stand in an unused entry, which counts for nothing.
  const std::string unused_low = log_line({kUnusedLogEntry, log_entry("00000000", "0000", "FFFFFFFF"),
                                           log_entry("05000000", "F0F0", "00000000")});
  const std::string strengths_low = log_line({log_entry("06000000", "F0F0", "00000000")});
  // +36 dB in the last slot's secondary margin of entry 10, the other entries unused.
  std::vector<std::string> margin_entries(9, std::string(24, 'F'));
  margin_entries.push_back(margin_entry_with(23, 'E'));
  const std::string margin_36 = margin_line(margin_entries);
  const std::string margin_minus_6 = margin_line({margin_entry_with(0, '0')});
  const std::string margin_unused = margin_line({});  // all +39 dB: every entry unused
  const RecordFilter all{};
  const RecordFilter logs{RecordChoice::kAgentLog, false, kDefaultWeakDb, false};
  const RecordFilter margins{RecordChoice::kAgentMargin, false, kDefaultWeakDb, false};
  const RecordFilter margins_failing{RecordChoice::kAgentMargin, false, kDefaultWeakDb, true};
  const RecordFilter logs_failing{RecordChoice::kAgentLog, false, kDefaultWeakDb, true};
  const RecordFilter weak_or_failing{RecordChoice::kAny, true, 0, true};
  const struct {
    const char* what;
    RecordFilter filter;
    const std::string& line;
    bool kept;
  } cases[] = {
      {"default keeps a log", all, primary_6, true},
      {"default keeps an unused margin", all, margin_unused, true},
      // The boundary: a margin of exactly DB is weak, one 3 dB above (the next level) is not.
      {"+6 at --weak", weak(kDefaultWeakDb), primary_6, true},
      {"+6 at --weak=6", weak(6), primary_6, true},
      {"+6 at --weak=5", weak(5), primary_6, false},
      {"+6 at --weak=3", weak(3), primary_6, false},
      {"+6 at --weak=9", weak(9), primary_6, true},
      {"secondary +3 at --weak=3", weak(3), secondary_3, true},
      {"secondary +3 at --weak=0", weak(0), secondary_3, false},
      {"unused entry at --weak=39", weak(39), unused_low, true},  // entry 3's +39 dB margins
      {"unused entry at --weak=36", weak(36), unused_low, false},
      {"strengths are no margins", weak(38), strengths_low, false},
      {"any slot: +36 at --weak=36", weak(36), margin_36, true},
      {"any slot: +36 at --weak=35", weak(35), margin_36, false},
      {"-6 at --weak=-6", weak(-6), margin_minus_6, true},
      {"-6 at --weak=-7", weak(-7), margin_minus_6, false},
      {"all +39 is unused", weak(39), margin_unused, false},
      {"all +39 is unused, huge DB", weak(1000), margin_unused, false},
      // Failing: a used entry with a failure window.
      {"failures in a used entry", kFailing, secondary_3, true},
      {"no failures", kFailing, primary_6, false},
      {"failures in an unused entry", kFailing, unused_low, false},
      {"margins never fail", kFailing, margin_minus_6, false},
      // Both: weak or failing.
      {"weak or failing: failing", weak_or_failing, secondary_3, true},
      {"weak or failing: weak", weak_or_failing, margin_minus_6, true},
      {"weak or failing: neither", weak_or_failing, primary_6, false},
      // One kind; with a criterion, it narrows.
      {"--record=log keeps a log", logs, primary_6, true},
      {"--record=log drops a margin", logs, margin_minus_6, false},
      {"--record=margin keeps a margin", margins, margin_unused, true},
      {"--record=margin drops a log", margins, primary_6, false},
      {"--record=margin --failing: margin", margins_failing, margin_minus_6, false},
      {"--record=margin --failing: failing log", margins_failing, secondary_3, false},
      {"--record=log --failing", logs_failing, secondary_3, true},
      {"--record=log --weak=3: weak log", weak(3, RecordChoice::kAgentLog), secondary_3, true},
      {"--record=log --weak=3: weak margin", weak(3, RecordChoice::kAgentLog), margin_minus_6, false},
      {"--record=log --weak=3: strong log", weak(3, RecordChoice::kAgentLog), primary_6, false},
      {"--record=margin --weak=3: weak margin", weak(3, RecordChoice::kAgentMargin), margin_minus_6, true},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.filter, c.line), c.kept) << c.what;
}

// Damaged lines hold no record to judge, and lines without a record print nothing anyway.
TEST(RecordFilter, KeepsWhatIsNoRecord) {
  const RecordFilter strict{RecordChoice::kAgentMargin, true, -100, true};
  for (const std::string& line : {std::string("Agent Log = 0100"), "Agent Margin = " + std::string(241, '0'),
                                  std::string("Agent Log ="), std::string(),
                                  std::string("reading Agent Log from NVRAM"), std::string("nothing here")}) {
    EXPECT_TRUE(kept(strict, line)) << line;
  }
}

// The decoded structs judged directly, as the run may hold them already.
TEST(RecordFilter, JudgesDecodedStructs) {
  AgentLog log = read_agent_log(std::string(208, '0'));
  EXPECT_FALSE(keeps(weak(100), log));
  log.entries[4] = {7, {15, 0, 15, 0}, 0};
  EXPECT_FALSE(keeps(weak(38), log));
  EXPECT_TRUE(keeps(weak(39), log));
  EXPECT_FALSE(keeps(kFailing, log));
  log.entries[4].failures = 0x80000000;
  EXPECT_TRUE(keeps(kFailing, log));
  AgentMargin margin = read_agent_margin(std::string(240, 'F'));
  EXPECT_FALSE(keeps(weak(39), margin));
  margin.entries[9].in_use = true;  // what decides, not the levels
  EXPECT_TRUE(keeps(weak(39), margin));
  EXPECT_FALSE(keeps(weak(38), margin));
}

// The reference: each record judged from its characters, with none of the decoders' code.

int digit(char c) {
  const std::string digits = "0123456789abcdef";
  return static_cast<int>(digits.find(static_cast<char>(c | 0x20)));
}
int margin_db(char c) {
  return 3 * digit(c) - 6;
}
bool all_of_chars(const std::string& text, std::size_t at, std::size_t count, const std::string& chars) {
  return text.substr(at, count).find_first_not_of(chars) == std::string::npos;
}

struct Facts {
  bool is_log;
  int lowest_margin;  // of the used entries; 1000 when there is none
  bool failing;
};

Facts facts_of(bool is_log, const std::string& value) {
  Facts facts{is_log, 1000, false};
  for (std::size_t e = 0; e < 10; ++e) {
    if (is_log) {
      const std::size_t at = 20 * e;
      if (all_of_chars(value, at, 8, "0")) continue;
      facts.lowest_margin =
          std::min({facts.lowest_margin, margin_db(value[at + 8]), margin_db(value[at + 10])});
      facts.failing = facts.failing || !all_of_chars(value, at + 12, 8, "0");
    } else {
      const std::size_t at = 24 * e;
      if (all_of_chars(value, at, 24, "Ff")) continue;
      for (std::size_t i = 0; i < 24; ++i)
        facts.lowest_margin = std::min(facts.lowest_margin, margin_db(value[at + i]));
    }
  }
  return facts;
}

bool reference_keeps(const RecordFilter& filter, const Facts& facts) {
  if (filter.record == RecordChoice::kAgentLog && !facts.is_log) return false;
  if (filter.record == RecordChoice::kAgentMargin && facts.is_log) return false;
  if (!filter.weak && !filter.failing) return true;
  return (filter.weak && facts.lowest_margin <= filter.weak_db) || (filter.failing && facts.failing);
}

// Digits that make every outcome common: unused entries, high and low margins, some failures.
struct DumpMaker {
  std::mt19937 random{20260329};
  unsigned below(unsigned n) { return static_cast<unsigned>(random() % n); }
  char hex(unsigned low, unsigned high) {
    const char c = "0123456789ABCDEF"[low + below(high - low + 1)];
    return c >= 'A' && below(2) == 0 ? static_cast<char>(c | 0x20) : c;  // either case
  }
  std::string hexes(std::size_t n, unsigned low, unsigned high) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += hex(low, high);
    return text;
  }
  // A margin level: mostly strong, now and then weak.
  char margin() { return below(4) == 0 ? hex(0, 15) : hex(8, 15); }
  std::string log_value() {
    std::string value;
    for (int e = 0; e < 10; ++e) {
      const bool used = below(3) != 0;
      value += used ? hexes(7, 0, 15) + hex(1, 15) : std::string(8, '0');
      value += {margin(), hex(0, 15), margin(), hex(0, 15)};
      value += below(4) == 0 ? hexes(8, 0, 15) : std::string(8, '0');
    }
    return value + hexes(8, 0, 15);
  }
  std::string margin_value() {
    std::string value;
    for (int e = 0; e < 10; ++e) {
      if (below(3) == 0) {
        value += below(2) == 0 ? std::string(24, 'F') : std::string(24, 'f');
        continue;
      }
      for (int i = 0; i < 24; ++i) value += below(8) == 0 ? hex(0, 15) : hex(12, 15);
    }
    return value;
  }
};

TEST(RecordFilter, MatchesAReferenceOverGeneratedDumps) {
  DumpMaker maker;
  std::vector<std::string> lines;
  std::vector<Facts> facts;  // of each line that holds a whole record
  std::vector<bool> is_record;
  for (int i = 0; i < 3000; ++i) {
    const unsigned shape = maker.below(10);
    if (shape == 0) {
      lines.push_back("Dec 14 10:05:02 agentd: collect: short read");
      is_record.push_back(false);
    } else if (shape == 1) {
      lines.push_back("Agent Log = " + maker.hexes(maker.below(207), 0, 15));  // too short
      is_record.push_back(false);
    } else {
      const bool is_log = shape % 2 == 0;
      const std::string value = is_log ? maker.log_value() : maker.margin_value();
      lines.push_back(std::string("Dec 14 10:00:02 agentd[412]: ") +
                      (is_log ? "Agent Log = " : "Agent Margin = ") + value);
      facts.push_back(facts_of(is_log, value));
      is_record.push_back(true);
    }
  }
  std::vector<RecordFilter> filters = {{}, kFailing};
  for (const RecordChoice record :
       {RecordChoice::kAny, RecordChoice::kAgentLog, RecordChoice::kAgentMargin}) {
    filters.push_back({record, false, kDefaultWeakDb, false});
    filters.push_back({record, false, kDefaultWeakDb, true});
    for (const int db : {-7, -6, -5, -3, 0, 6, 8, 9, 12, 21, 38, 39, 40}) {
      filters.push_back(weak(db, record));
      filters.push_back({record, true, db, true});
    }
  }
  for (const RecordFilter& filter : filters) {
    std::size_t record = 0;
    std::size_t kept_count = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool expected = !is_record[i] || reference_keeps(filter, facts[record++]);
      ASSERT_EQ(kept(filter, lines[i]), expected)
          << lines[i] << "\nrecord " << static_cast<int>(filter.record) << " weak " << filter.weak << ' '
          << filter.weak_db << " failing " << filter.failing;
      kept_count += expected && is_record[i];
    }
    // The dump tells the filters apart: each middling one keeps some records and turns some away.
    const bool middling =
        filter.weak != filter.failing && (filter.weak ? filter.weak_db >= -6 && filter.weak_db <= 6
                                                      : filter.record != RecordChoice::kAgentMargin);
    if (middling) {
      EXPECT_GT(kept_count, facts.size() / 20) << filter.weak_db;
      EXPECT_LT(kept_count, facts.size() * 19 / 20) << filter.weak_db;
    }
  }
}

}  // namespace
