// A summary by host against a model worked out the plain way, over generated fleets; and the
// same summary made on any split of the inputs among workers, merged in any order.

#include "host_summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dump.h"
#include "string_sink.h"
#include "summary_printer.h"

namespace {

struct FleetInput {
  std::string name;
  std::string bytes;
};

// An Agent Log line of one entry in use, at `index` (from 1), with margin levels `primary`
// and `secondary` (hexadecimal digits) and failure bits `failures`.
std::string log_record(unsigned index, std::uint32_t handle, char primary, char secondary,
                       std::uint32_t failures) {
  std::string value;
  for (unsigned i = 1; i <= 10; ++i) {
    char entry[32];
    if (i == index) {
      std::snprintf(entry, sizeof entry, "%08X%c0%c0%08X", __builtin_bswap32(handle), primary, secondary,
                    __builtin_bswap32(failures));
    } else {
      std::snprintf(entry, sizeof entry, "%020d", 0);
    }
    value += entry;
  }
  return "Agent Log = " + value + "00000000";
}

// A fleet as a central syslog holds it: mostly healthy hosts, one entry sinking late and
// failing, handles that change, a host spread over several inputs, lines with no host.
std::vector<FleetInput> make_fleet(unsigned seed, unsigned inputs, unsigned lines) {
  std::minstd_rand random(seed);
  std::vector<FleetInput> fleet;
  for (unsigned i = 0; i < inputs; ++i) {
    FleetInput input{"logs/sw" + std::to_string(i) + ".log", ""};
    for (unsigned line = 0; line < lines; ++line) {
      const auto host = static_cast<unsigned>(random() % 7);
      const bool late = i + 1 == inputs && line * 2 > lines;
      const auto index = static_cast<unsigned>(1 + random() % 3);
      const auto handle = static_cast<std::uint32_t>(host * 100 + random() % 4);
      char primary = "CDEF"[random() % 4];
      char secondary = "CDEF"[random() % 4];
      std::uint32_t failures = 0;
      if (host == 3 && index == 2 && late) {
        primary = "0123"[random() % 4];
        secondary = '1';
        failures = 1U << static_cast<unsigned>(random() % 32);
      }
      std::string prefix = "Dec 14 07:30:00 sw0" + std::to_string(host) + " agentd[9]: ";
      switch (random() % 10) {
        case 0:
          prefix = "no host here: ";
          break;
        case 1:
          input.bytes += "Dec 14 07:30:01 sw05 kernel: link up\n";
          break;
        case 2:
          input.bytes += prefix + "Agent Log = 0102\n";  // too short
          continue;
        default:
          break;
      }
      input.bytes += prefix + log_record(index, handle, primary, secondary, failures) + "\n";
    }
    fleet.push_back(input);
  }
  return fleet;
}

// Decodes `inputs` as one worker of a run by host would, each input taking the place of `orders`.
void decode_as_worker(HostSummary& hosts, const std::vector<const FleetInput*>& inputs,
                      const std::vector<std::uint64_t>& orders) {
  SummaryPrinter printer(SummaryFormat::kText, Charset::kOther, false, &hosts);
  StringSink sink;
  DumpRun run(printer, sink);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    run.next_input = orders[i] << 32;
    DumpInput input(inputs[i]->name);
    decode_dump_piece(run, input, inputs[i]->bytes);
    finish_dump_input(run, input);
  }
}

// Decodes every input of `fleet` as one worker, in their order.
void decode_in_order(HostSummary& hosts, const std::vector<FleetInput>& fleet) {
  std::vector<const FleetInput*> all;
  std::vector<std::uint64_t> orders;
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    all.push_back(&fleet[i]);
    orders.push_back(i);
  }
  decode_as_worker(hosts, all, orders);
}

std::string host_rows(HostSummary& hosts, SummaryFormat format) {
  StringSink sink;
  std::array<char, 1 << 16> chars;
  OutputBuffer out(chars, &sink);
  hosts.append(out, format, Charset::kOther, false);
  out.flush();
  return sink.written;
}

// The host rows worked out the plain way: per host, its counts and, per entry and handle, the
// lowest margins where first met and the records with failures, first and last.
std::string host_model(const std::vector<FleetInput>& fleet) {
  struct Place {
    std::size_t input = 0;
    unsigned line = 0;
    bool operator<(const Place& other) const {
      return std::tie(input, line) < std::tie(other.input, other.line);
    }
  };
  struct Worst {
    unsigned entry = 0;
    std::int32_t handle = 0;
    int primary = 99, secondary = 99;
    Place primary_at, secondary_at, first_failure, last_failure;
    unsigned failures = 0;
  };
  struct Host {
    unsigned logs = 0, too_short = 0;
    std::vector<std::size_t> inputs;
    std::map<std::pair<unsigned, std::uint32_t>, Worst> entries;
  };
  std::map<std::string, Host> hosts;
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    std::size_t start = 0;
    for (unsigned number = 1; start < fleet[i].bytes.size(); ++number) {
      const std::size_t end = fleet[i].bytes.find('\n', start);
      const std::string line = fleet[i].bytes.substr(start, end - start);
      start = end + 1;
      const std::size_t record = line.find("Agent Log = ");
      if (!line.starts_with("Dec 14 07:30:00 sw0") || record == std::string::npos) continue;
      Host& host = hosts[line.substr(16, 4)];
      if (host.inputs.empty() || host.inputs.back() != i) host.inputs.push_back(i);
      const std::string value = line.substr(record + 12);
      if (value.size() != 208) {
        ++host.too_short;
        continue;
      }
      ++host.logs;
      for (unsigned e = 0; e < 10; ++e) {
        const std::string field = value.substr(e * 20, 20);
        const std::uint32_t handle =
            __builtin_bswap32(static_cast<std::uint32_t>(std::stoul(field.substr(0, 8), nullptr, 16)));
        if (handle == 0) continue;
        Worst& worst = host.entries[{e + 1, handle}];
        worst.entry = e + 1;
        worst.handle = static_cast<std::int32_t>(handle);
        const int primary = 3 * std::stoi(field.substr(8, 1), nullptr, 16) - 6;
        const int secondary = 3 * std::stoi(field.substr(10, 1), nullptr, 16) - 6;
        const Place here{i, number};
        if (primary < worst.primary) worst.primary = primary, worst.primary_at = here;
        if (secondary < worst.secondary) worst.secondary = secondary, worst.secondary_at = here;
        if (field.substr(12) != "00000000") {
          if (worst.failures++ == 0) worst.first_failure = here;
          worst.last_failure = here;
        }
      }
    }
  }
  const auto place = [&fleet](Place at) { return fleet[at.input].name + ":" + std::to_string(at.line); };
  std::string out;
  for (const auto& [name, host] : hosts) {
    out += "host " + name + ": " + std::to_string(host.logs) + " Agent Log, 0 Agent Margin, " +
           std::to_string(host.too_short) + " too short, 0 too long, in " +
           std::to_string(host.inputs.size()) + (host.inputs.size() == 1 ? " input\n" : " inputs\n");
    std::vector<Worst> rows;
    for (const auto& [key, worst] : host.entries) rows.push_back(worst);
    // Failing first, then the lower lowest margin, more failures, the lower other margin, the
    // entry and the handle.
    std::sort(rows.begin(), rows.end(), [](const Worst& a, const Worst& b) {
      return std::make_tuple(a.failures == 0, std::min(a.primary, a.secondary),
                             -static_cast<long>(a.failures), std::max(a.primary, a.secondary), a.entry,
                             a.handle) < std::make_tuple(b.failures == 0, std::min(b.primary, b.secondary),
                                                         -static_cast<long>(b.failures),
                                                         std::max(b.primary, b.secondary), b.entry, b.handle);
    });
    for (const Worst& worst : rows) {
      char db[64];
      std::snprintf(db, sizeof db, "%+3ddB", worst.primary);
      std::string row = "  Agent Log entry " + std::to_string(worst.entry) + ", handle " +
                        std::to_string(worst.handle) + ": lowest primary " + db + " (" +
                        place(worst.primary_at) + ")";
      std::snprintf(db, sizeof db, "%+3ddB", worst.secondary);
      row += std::string(", secondary ") + db + " (" + place(worst.secondary_at) + ")";
      if (worst.failures == 0) {
        row += "; no failures";
      } else if (worst.failures == 1) {
        row += "; failures in 1 record, " + place(worst.first_failure);
      } else {
        row += "; failures in " + std::to_string(worst.failures) + " records, " + place(worst.first_failure) +
               " to " + place(worst.last_failure);
      }
      out += row + "\n";
    }
  }
  return out;
}

TEST(HostSummary, EachHostAcrossItsInputsAsTheModelHasIt) {
  for (const unsigned seed : {1U, 2U, 3U}) {
    const std::vector<FleetInput> fleet = make_fleet(seed, 4, 300);
    HostSummary hosts;
    decode_in_order(hosts, fleet);
    const std::string rows = host_rows(hosts, SummaryFormat::kText);
    EXPECT_EQ(rows, host_model(fleet)) << "seed " << seed;
    // The sinking entry leads its host.
    EXPECT_NE(rows.find("host sw03: "), std::string::npos);
    EXPECT_TRUE(rows.substr(rows.find('\n', rows.find("host sw03: ")) + 1)
                    .starts_with("  Agent Log entry 2, handle 3"))
        << rows;
  }
}

// Any split of the inputs among workers, their summaries merged in any order, gives the bytes
// of one worker reading them all, in text and in JSON.
TEST(HostSummary, AnySplitAmongWorkersMergesToTheSame) {
  const std::vector<FleetInput> fleet = make_fleet(7, 9, 120);
  HostSummary one;
  decode_in_order(one, fleet);
  const std::string text = host_rows(one, SummaryFormat::kText);
  const std::string json = host_rows(one, SummaryFormat::kJson);
  std::minstd_rand random(11);
  for (int split = 0; split < 12; ++split) {
    const std::size_t workers = 2 + random() % 4;
    std::vector<std::vector<const FleetInput*>> inputs(workers);
    std::vector<std::vector<std::uint64_t>> places(workers);
    for (std::size_t i = 0; i < fleet.size(); ++i) {
      const std::size_t worker = random() % workers;
      inputs[worker].push_back(&fleet[i]);
      places[worker].push_back(i);
    }
    std::vector<HostSummary> summaries(workers);
    for (std::size_t w = 0; w < workers; ++w) decode_as_worker(summaries[w], inputs[w], places[w]);
    std::vector<std::size_t> order(workers);
    for (std::size_t w = 0; w < workers; ++w) order[w] = w;
    std::shuffle(order.begin(), order.end(), random);
    HostSummary merged;
    for (const std::size_t w : order) merged.merge(summaries[w]);
    EXPECT_EQ(host_rows(merged, SummaryFormat::kText), text) << "split " << split;
    EXPECT_EQ(host_rows(merged, SummaryFormat::kJson), json) << "split " << split;
  }
}

// Within a small budget: the worst entries stay, the healthier are counted as left out, and the
// hosts past it are named as counted with their inputs alone; the budget is never overdrawn.
TEST(HostSummary, ABudgetKeepsTheWorstAndSaysWhatItLeftOut) {
  FleetInput many_entries{"month.log", ""};
  for (std::uint32_t handle = 1; handle <= 3000; ++handle) {
    for (const char* host : {"sw1", "sw2", "sw3"}) {
      many_entries.bytes +=
          "Dec 14 07:30:00 " + std::string(host) + " a: " + log_record(1, handle, 'F', 'F', 0) + "\n";
    }
  }
  many_entries.bytes += "Dec 14 07:30:00 sw2 a: " + log_record(4, 77, '0', '2', 1) + "\n";
  HostBudget budget;
  budget.left = 256 << 10;
  HostSummary hosts(&budget);
  decode_as_worker(hosts, {&many_entries}, {0});
  EXPECT_GE(budget.left.load(), 0);
  const std::string rows = host_rows(hosts, SummaryFormat::kText);
  const std::size_t sw2 = rows.find("host sw2: 3001 Agent Log");
  ASSERT_NE(sw2, std::string::npos) << rows.substr(0, 300);
  EXPECT_EQ(rows.substr(rows.find('\n', sw2) + 1, 69),
            "  Agent Log entry 4, handle 77: lowest primary  -6dB (month.log:9001)");
  EXPECT_NE(rows.find(" entries in use left out, healthier than these)\n"), std::string::npos);

  FleetInput many_hosts{"central.log", ""};
  for (int host = 0; host < 2000; ++host) {
    many_hosts.bytes +=
        "Dec 14 07:30:00 h" + std::to_string(host) + " a: " + log_record(1, 5, 'F', 'F', 0) + "\n";
  }
  HostBudget small;
  small.left = 64 << 10;
  HostSummary few(&small);
  decode_as_worker(few, {&many_hosts}, {0});
  EXPECT_GE(small.left.load(), 0);
  EXPECT_GT(few.lines_left_out(), 0U);
  EXPECT_TRUE(host_rows(few, SummaryFormat::kText)
                  .ends_with("(" + std::to_string(few.lines_left_out()) +
                             " lines of hosts past the memory bound are counted with their inputs alone)\n"));
  EXPECT_TRUE(host_rows(few, SummaryFormat::kJson)
                  .ends_with("{\"hosts_complete\":false,\"host_lines_left_out\":" +
                             std::to_string(few.lines_left_out()) + "}\n"));
  // Merged, a summary's memory is given back to the budget.
  HostSummary merged(&small);
  merged.merge(few);
  EXPECT_TRUE(few.empty());
}

// Among thousands of hosts, whose places in the index collide, a host met again is found again:
// each is one row, of both its lines.
TEST(HostSummary, AHostMetAgainIsFoundAgainAmongThousands) {
  FleetInput central{"central.log", ""};
  for (int round = 0; round < 2; ++round) {
    for (int host = 0; host < 3000; ++host) {
      central.bytes +=
          "Dec 14 07:30:00 h" + std::to_string(host) + " a: " + log_record(1, 5, 'F', 'F', 0) + "\n";
    }
  }
  HostSummary hosts;
  decode_as_worker(hosts, {&central}, {0});
  const std::string rows = host_rows(hosts, SummaryFormat::kText);
  std::size_t count = 0;
  for (std::size_t at = rows.find("host "); at != std::string::npos; at = rows.find("\nhost ", at + 1))
    ++count;
  EXPECT_EQ(count, 3000U);
  EXPECT_EQ(rows.find(": 1 Agent Log"), std::string::npos);
  EXPECT_NE(rows.find("host h2999: 2 Agent Log, 0 Agent Margin, 0 too short, 0 too long, in 1 input\n"),
            std::string::npos);
}

// Names past the budget: those no place points at go, so that the names a place needs are kept
// whole, however many inputs came before.
TEST(HostSummary, NamesNoPlaceNeedsMakeRoomForThoseItDoes) {
  std::vector<FleetInput> inputs;
  for (int i = 0; i < 300; ++i) {
    const char primary = i == 150 ? '1' : 'E';
    inputs.push_back({std::string(2000, 'n') + std::to_string(i) + ".log",
                      "Dec 14 07:30:00 sw1 a: " + log_record(1, 5, primary, 'F', 0) + "\n"});
  }
  HostBudget budget;
  budget.left = 256 << 10;  // room for the names of about a hundred of these inputs
  HostSummary hosts(&budget);
  decode_in_order(hosts, inputs);
  const std::string json = host_rows(hosts, SummaryFormat::kJson);
  EXPECT_NE(json.find("\"lowest_primary_margin_db\":-3,\"lowest_primary_margin_line\":1,"
                      "\"lowest_primary_margin_input\":{\"file\":\"" +
                      inputs[150].name + "\"}"),
            std::string::npos)
      << json.substr(0, 400);
  EXPECT_NE(json.find("\"lowest_secondary_margin_input\":{\"file\":\"" + inputs[0].name + "\"}"),
            std::string::npos);
}

}  // namespace
