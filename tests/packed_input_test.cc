#include "packed_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "dump_model.h"
#include "packed_fixtures.h"
#include "packing.h"
#include "worked_examples.h"

namespace {

using namespace std::string_literals;

struct Event {
  PackedEvent kind;
  std::string bytes;
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& event, std::ostream* out) {
  constexpr const char* kKinds[] = {"text", "member",       "data",     "member end",
                                    "end",  "check begins", "unchecked"};
  *out << kKinds[static_cast<int>(event.kind)] << " (" << event.bytes.size() << " bytes) \""
       << event.bytes.substr(0, 60) << "\"";
}

// The events handed on, the data of one text or member joined; what checks cover only when
// `checks` asks for it.
class Collector final : public PackedSink {
 public:
  bool take(PackedEvent kind, std::string_view bytes) override {
    if (!checks && (kind == PackedEvent::kCheckBegins || kind == PackedEvent::kUnchecked)) return true;
    if (kind == PackedEvent::kData && !events.empty() && events.back().kind == PackedEvent::kData) {
      events.back().bytes += bytes;
    } else {
      events.push_back({kind, std::string(bytes)});
    }
    return true;
  }
  std::vector<Event> events;
  bool checks = false;
};

// Bytes given out `piece` at a time, so that every boundary is tried.
class PieceSource final : public ByteSource {
 public:
  PieceSource(std::string_view bytes, std::size_t piece) : rest_(bytes), piece_(piece) {}
  Pulled pull(std::span<char> into) override {
    const std::size_t size = std::min({rest_.size(), into.size(), piece_});
    std::memcpy(into.data(), rest_.data(), size);
    rest_.remove_prefix(size);
    return {size, {}};
  }

 private:
  std::string_view rest_;
  std::size_t piece_;
};

std::vector<Event> events_of(const std::string& bytes, std::size_t piece = std::size_t{1} << 20) {
  PieceSource source(bytes, piece);
  Collector collector;
  read_any_input(source, collector);
  return collector.events;
}

std::vector<Event> text_events(const std::string& text, const std::string& error = "") {
  std::vector<Event> events = {{PackedEvent::kText, ""}};
  if (!text.empty()) events.push_back({PackedEvent::kData, text});
  events.push_back({PackedEvent::kEnd, error});
  return events;
}

std::vector<Event> member_events(const std::string& path, const std::string& bytes,
                                 const std::string& error = "") {
  std::vector<Event> events = {{PackedEvent::kMember, path}};
  if (!bytes.empty()) events.push_back({PackedEvent::kData, bytes});
  events.push_back({PackedEvent::kMemberEnd, error});
  return events;
}

std::vector<Event> joined(std::initializer_list<std::vector<Event>> parts) {
  std::vector<Event> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::vector<Event> kBundleEnd = {{PackedEvent::kEnd, ""}};

// Some thousand lines: several blocks of every compression.
std::string long_dump() {
  std::string dump;
  for (int i = 0; i < 3000; ++i) {
    dump +=
        "line " + std::to_string(i) + " of the log\n" + (i % 2 ? kAgentLogLine : kAgentMarginLine) + "\r\n";
  }
  return dump;
}

TEST(PackedInput, TextAndCompressedTextInPiecesOfAnySize) {
  const std::string dump = long_dump();
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{511}, std::size_t{1} << 20}) {
    EXPECT_EQ(events_of(dump, piece), text_events(dump)) << piece;
    for (const Compression compression : kCompressions) {
      EXPECT_EQ(events_of(compressed(compression, dump), piece), text_events(dump))
          << compression_name(compression) << " in pieces of " << piece;
    }
  }
  EXPECT_EQ(events_of(""), text_events(""));
}

TEST(PackedInput, BundlesHandOnTheirRegularMembersInOrder) {
  const std::string dump = long_dump();
  const std::string broken = gzip_of(dump).substr(0, 400);
  const std::string before_damage = events_of(broken).at(1).bytes;
  ASSERT_TRUE(!before_damage.empty() && dump.starts_with(before_damage));
  const std::vector<BundleEntry> entries = {
      {"var/", "", BundleEntry::kDirectory},
      {"var/log/agent.log", "a\n" + kAgentLogLine + "\n"},
      {"var/log/agent.log.1.gz", gzip_of(dump)},
      {"var/log/current", "agent.log", BundleEntry::kSymlink},
      {"var/log/again.log", "var/log/agent.log", BundleEntry::kHardlink},
      {"var/log/empty.log", ""},
      {"var/log/broken.gz", broken},
      {"last.log.xz", xz_of("x\n")},
  };
  const std::vector<Event> expected = joined({
      member_events("var/log/agent.log", "a\n" + kAgentLogLine + "\n"),
      member_events("var/log/agent.log.1.gz", dump),
      member_events("var/log/empty.log", ""),
      // Damage within a member's own compression: the bundle goes on.
      member_events("var/log/broken.gz", before_damage, "unexpected end of gzip data"),
      member_events("last.log.xz", "x\n"),
      kBundleEnd,
  });
  for (const Bundle kind : {Bundle::kTar, Bundle::kZip}) {
    std::vector<BundleEntry> kept = entries;
    if (kind == Bundle::kZip) {
      // A zip marks links in its central directory only, which a reader in stream order never
      // sees: links in a zip read as the small files they are stored as.
      std::erase_if(kept, [](const BundleEntry& entry) { return entry.kind != BundleEntry::kFile; });
      kept.push_back({"d/", "", BundleEntry::kDirectory});
    }
    const std::string bundle = bundle_with(kind, kept);
    for (const Compression compression : kCompressions) {
      EXPECT_EQ(events_of(compressed(compression, bundle), 777), expected)
          << (kind == Bundle::kTar ? "tar." : "zip.") << compression_name(compression);
    }
    EXPECT_EQ(events_of(bundle), expected);
    EXPECT_EQ(events_of(bundle_with(kind, {{"d/", "", BundleEntry::kDirectory}})), kBundleEnd);
  }
}

// Names as the archive spells them, whatever the locale: UTF-8 names, names with control
// characters, and an empty name, each a member of its own.
TEST(PackedInput, MemberNamesAsTheArchiveSpellsThem) {
  const std::vector<std::string> names = {"journal/\xc3\xa9t\xc3\xa9.log", "journal/\xc3\xb6st.log",
                                          "x.log:1:\nAgent Log:\n\x1b]0;title\x07", ""};
  for (const Bundle kind : {Bundle::kTar, Bundle::kZip}) {
    std::vector<BundleEntry> entries;
    std::vector<Event> expected;
    for (const std::string& name : names) {
      if (kind == Bundle::kZip && name.empty()) continue;  // libarchive writes no nameless zip member
      entries.push_back({name, "x\n"});
      expected = joined({expected, member_events(name, "x\n")});
    }
    expected = joined({expected, kBundleEnd});
    EXPECT_EQ(events_of(bundle_with(kind, entries)), expected) << (kind == Bundle::kTar ? "tar" : "zip");
  }
}

// A ustar header block, its checksum made right: `mode` with or without the file-type bits.
std::string tar_block(const std::string& name, const std::string& mode, std::size_t size, char type,
                      const std::string& link = "") {
  std::string block(512, '\0');
  const auto put = [&block](std::size_t at, const std::string& field) {
    block.replace(at, field.size(), field);
  };
  std::array<char, 16> octal{};
  std::snprintf(octal.data(), octal.size(), "%011zo", size);
  put(0, name);
  put(100, mode);
  put(124, octal.data());
  put(148, "        ");
  block[156] = type;
  put(157, link);
  put(257, "ustar"s + '\0' + "00");
  unsigned sum = 0;
  for (const char c : block) sum += static_cast<unsigned char>(c);
  std::snprintf(octal.data(), octal.size(), "%06o", sum);
  put(148, octal.data());
  return block;
}

std::string tar_body(const std::string& bytes) {
  return bytes + std::string((512 - bytes.size() % 512) % 512, '\0');
}

// However libarchive types a hard link (an old tar's mode with the file-type bits makes it
// regular, and so does a body after it), it is passed over: its data is its target's.
TEST(PackedInput, AHardLinkIsPassedOverWithWhateverDataItCarries) {
  // A pax hard link as libarchive writes it.
  std::string pax;
  archive* writer = archive_write_new();
  archive_write_set_format_pax(writer);
  write_into(writer, pax);
  for (const char* name : {"a.log", "b.log", "c.log"}) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name);
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, 2);
    if (std::string_view(name) == "b.log") archive_entry_set_hardlink(entry, "a.log");
    archive_write_header(writer, entry);
    archive_write_data(writer, "x\n", 2);
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  ASSERT_NE(pax.find("b.log"), std::string::npos);

  const std::string x = "x\n";
  const std::string a = tar_block("a.log", "0100644", 2, '0') + tar_body(x);
  const std::string c = tar_block("c.log", "0100644", 2, '0') + tar_body(x) + std::string(1024, '\0');
  const std::string path = "14 path=b.log\n";
  const std::string cases[] = {
      pax,
      a + tar_block("b.log", "0100644", 0, '1', "a.log") + c,
      a + tar_block("b.log", "0000644", 0, '1', "a.log") + c,
      a + tar_block("PaxHeader", "0000644", path.size(), 'x') + tar_body(path) +
          tar_block("b.log", "0000644", 2, '1', "a.log") + tar_body(x) + c,
  };
  for (const std::string& tar : cases) {
    EXPECT_EQ(events_of(tar), joined({member_events("a.log", x), member_events("c.log", x), kBundleEnd}));
  }
}

// Bytes that begin like a packing's and are none: a log whose first block sums to zero as a
// tar's checksum counts signed, lz4 after a skippable frame it shares with zstd, a log whose
// first word is LZIP. Text, whatever pieces they come in.
TEST(PackedInput, InputsThatOnlyBeginLikePackedOnesAreText) {
  const std::string inputs[] = {log_summing_to_zero(kAgentLogLine), lz4_after_skippable_frame("x\n"),
                                "LZIP is what we use\n" + kAgentLogLine + "\n"};
  for (const std::string& input : inputs) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      EXPECT_EQ(events_of(input, piece), text_events(input)) << testing::PrintToString(input.substr(0, 20));
    }
  }
}

// A zip read as it comes ends where its central directory begins: bytes that end before that
// (here, within the second member's header) cut it short, in whatever pieces they came. (Cut
// closer to the first member's data descriptor, libarchive fails that member instead.)
TEST(PackedInput, AZipReadInOrderEndsAtItsCentralDirectory) {
  const std::string dump = long_dump();
  const std::string zip = bundle_with(Bundle::kZip, {{"a.log", dump}, {"b.log", "x\n"}});
  const std::size_t second = zip.find("PK\x03\x04", 4);
  ASSERT_NE(second, std::string::npos);
  const std::vector<Event> members = joined({member_events("a.log", dump), member_events("b.log", "x\n")});
  const std::string empty = "PK\x05\x06"s + std::string(18, '\0');
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{777}, std::size_t{1} << 20}) {
    EXPECT_EQ(events_of(zip, piece), joined({members, kBundleEnd})) << piece;
    for (const std::size_t cut : {second + 8, second + 20}) {
      EXPECT_EQ(events_of(zip.substr(0, cut), piece),
                joined({member_events("a.log", dump),
                        {{PackedEvent::kEnd, "zip archive ends before its central directory"}}}))
          << piece << " " << cut - second;
    }
    EXPECT_EQ(events_of(empty, piece), kBundleEnd) << piece;
  }
}

// A zip whose second member's name, flagged UTF-8, ends inside a character: libarchive cannot
// convert it, and ends the process if errno then says ENOMEM. errno may say so from before (an
// allocation refused, as a dictionary too large for the reader's bound is), and the bundle is read
// all the same, from its central directory or in order.
TEST(PackedInput, ANameCutInsideACharacterWhateverErrnoSaidBefore) {
  std::string zip =
      bundle_with(Bundle::kZip, {{"a.log", "x\n"}, {"b~", kAgentLogLine + "\n"}, {"c.log", "z\n"}});
  // Each of the member's two headers: its flags, its name's length and its name where they lie.
  for (const auto& [signature, flags, name_length, name] :
       {std::tuple{"PK\x01\x02"s, 8u, 28u, 46u}, std::tuple{"PK\x03\x04"s, 6u, 26u, 30u}}) {
    std::size_t at = 0;
    while ((at = zip.find(signature, at)) != std::string::npos &&
           (zip.compare(at + name, 2, "b~") != 0 || zip[at + name_length] != 2)) {
      ++at;
    }
    ASSERT_NE(at, std::string::npos) << signature;
    zip[at + flags + 1] = static_cast<char>(zip[at + flags + 1] | 0x08);  // bit 11: the name is UTF-8
    zip[at + name + 1] = '\xe8';
  }
  const std::string cut_name = "b\xe8";
  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "from the central directory" : "in order");
    errno = ENOMEM;
    Collector collector;
    MemorySource whole(zip);
    PieceSource pieces(zip, 1000);
    read_any_input(seekable ? static_cast<ByteSource&>(whole) : pieces, collector);
    ASSERT_EQ(collector.events.size(), 10u) << testing::PrintToString(collector.events);
    EXPECT_EQ(collector.events[3].kind, PackedEvent::kMember);
    EXPECT_EQ(collector.events[4], (Event{PackedEvent::kData, kAgentLogLine + "\n"}));
    EXPECT_EQ(collector.events[6], (Event{PackedEvent::kMember, "c.log"}));
    EXPECT_EQ(collector.events[9], (Event{PackedEvent::kEnd, ""}));
  }
}

// Every byte read before damage is handed on: a member cut short keeps all of its data that
// came, as the archive's own tools extract it.
TEST(PackedInput, AMemberCutShortKeepsEveryByteThatCame) {
  const std::string small = "a\n" + kAgentLogLine + "\n";
  const std::string dump = long_dump();
  for (const std::string* data : {&small, &dump}) {
    const std::string tar = bundle_with(Bundle::kTar, {{"one.log", *data}, {"two.log", "y\n"}});
    for (const std::size_t kept : {std::size_t{1}, data->size() / 2, data->size() - 1}) {
      const std::vector<Event> events = events_of(tar.substr(0, 512 + kept), 333);
      ASSERT_EQ(events.size(), 4u) << testing::PrintToString(events);
      EXPECT_EQ(events[1], (Event{PackedEvent::kData, data->substr(0, kept)}));
      EXPECT_EQ(events[2].kind, PackedEvent::kMemberEnd);
      EXPECT_NE(events[2].bytes, "");
    }
  }
}

// Damage to a bundle's own compression is the bundle's: every member read whole before it
// stays whole, a member it cuts keeps what came, and the bundle ends with the damage named.
TEST(PackedInput, DamageToABundlesCompressionIsTheBundles) {
  const std::string dump = long_dump();
  const std::string tar = bundle_with(Bundle::kTar, {{"one.log", dump}, {"two.log", "y\n"}});
  const std::string tar_gz = gzip_of(tar);
  const std::vector<Event> whole = joined({member_events("one.log", dump), member_events("two.log", "y\n")});

  // A wrong CRC at the very end: no member lost.
  std::string bad_crc = tar_gz;
  bad_crc[bad_crc.size() - 8] ^= 0x01;
  EXPECT_EQ(events_of(bad_crc),
            joined({whole, {{PackedEvent::kEnd, "corrupt gzip data (incorrect data check)"}}}));
  // Junk after it, or its trailer missing: as for text.
  EXPECT_EQ(events_of(tar_gz + "junk"),
            joined({whole, {{PackedEvent::kEnd, "trailing bytes after the gzip data"}}}));
  EXPECT_EQ(events_of(gzip_of("x\n") + "junk"), text_events("x\n", "trailing bytes after the gzip data"));
  EXPECT_EQ(events_of(tar_gz.substr(0, tar_gz.size() - 8)),
            joined({whole, {{PackedEvent::kEnd, "unexpected end of gzip data"}}}));
  // Zero padding after it, as after text.
  EXPECT_EQ(events_of(tar_gz + std::string(1000, '\0')), joined({whole, kBundleEnd}));

  // Cut within the first member: it keeps what came, no member end; the bundle's damage ends it.
  const std::vector<Event> cut = events_of(tar_gz.substr(0, tar_gz.size() / 3), 1000);
  ASSERT_EQ(cut.size(), 3u) << testing::PrintToString(cut);
  EXPECT_EQ(cut[0], (Event{PackedEvent::kMember, "one.log"}));
  EXPECT_TRUE(dump.starts_with(cut[1].bytes) && cut[1].bytes.size() > 1000);
  EXPECT_EQ(cut[2], (Event{PackedEvent::kEnd, "unexpected end of gzip data"}));
}

TEST(PackedInput, DamageToABundleEndsIt) {
  // A damaged header between members fails the bundle as a whole, after the members before it.
  std::string tar = bundle_with(Bundle::kTar, {{"one.log", "x\n"}, {"two.log", "y\n"}});
  tar[512 + 512 + 3] ^= 0x11;
  const std::vector<Event> events = events_of(tar);
  ASSERT_EQ(events.size(), 4u) << testing::PrintToString(events);
  EXPECT_EQ(events[2], (Event{PackedEvent::kMemberEnd, ""}));
  EXPECT_EQ(events[3].kind, PackedEvent::kEnd);
  EXPECT_NE(events[3].bytes, "");
  // A zip cut within its first member.
  const std::string zip = bundle_with(Bundle::kZip, {{"one.log", long_dump()}, {"two.log", "y\n"}});
  const std::vector<Event> cut = events_of(zip.substr(0, zip.size() / 4));
  ASSERT_GE(cut.size(), 3u) << testing::PrintToString(cut);
  EXPECT_EQ(cut.front(), (Event{PackedEvent::kMember, "one.log"}));
  EXPECT_EQ(cut[cut.size() - 2].kind, PackedEvent::kMemberEnd);
  EXPECT_NE(cut[cut.size() - 2].bytes, "");
}

// A sparse member costs its data, not its size: each hole is handed on as one zero byte, which
// ends its line's text as the whole hole would, and is never expanded.
TEST(PackedInput, SparseMembersCostTheirDataNotTheirSize) {
  char scratch[] = "/tmp/agent-report-sparse-XXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string dir = scratch;
  const std::string file = dir + "/sparse.log";
  const std::string tar = dir + "/sparse.tar";
  // 4 KiB of lines, a hole of 1 TiB, 4 KiB of lines, and a trailing hole of 1 TiB.
  std::string head;
  while (head.size() < 4096) head += kAgentLogLine + "\n";
  head.resize(4096);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), 4096);
  ASSERT_EQ(pwrite(fd, head.data(), head.size(), off_t{1} << 40), 4096);
  ASSERT_EQ(ftruncate(fd, (off_t{1} << 41)), 0);
  close(fd);
  const std::string command =
      "tar --sparse --format=posix -C " + dir + " -cf " + tar + " sparse.log 2>/dev/null";
  const bool made = std::system(command.c_str()) == 0;
  std::ifstream made_tar(tar, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(made_tar)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  if (!made) GTEST_SKIP() << "no GNU tar";
  ASSERT_LT(bytes.size(), std::size_t{64} << 10);
  EXPECT_EQ(events_of(bytes), joined({member_events("sparse.log", head + "\0"s + head + "\0"s), kBundleEnd}));
}

// Bytes the C library has handed out, large blocks (mapped on their own) included.
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// However far a small input expands, reading it holds no more memory: the decompressors'
// windows and a few fixed buffers.
TEST(PackedInput, MemoryStaysBoundedWhateverTheExpansion) {
  const std::string zeros(std::size_t{64} << 20, '\0');
  const std::string lines = std::string(std::size_t{16} << 20, '\n');
  class Counter final : public PackedSink {
   public:
    bool take(PackedEvent kind, std::string_view bytes) override {
      if (kind == PackedEvent::kData) data += bytes.size();
      peak_heap = std::max(peak_heap, heap_in_use());
      return true;
    }
    std::size_t data = 0;
    std::size_t peak_heap = 0;
  };
  for (const std::string* expanded : {&zeros, &lines}) {
    for (const Compression compression : kCompressions) {
      const std::string bomb = compressed(compression, *expanded);
      ASSERT_LT(bomb.size(), expanded->size() / 100);
      Counter counter;
      MemorySource memory(bomb);
      const std::size_t before = heap_in_use();
      read_any_input(memory, counter);
      EXPECT_EQ(counter.data, expanded->size()) << compression_name(compression);
      EXPECT_LT(counter.peak_heap - before, std::size_t{8} << 20) << compression_name(compression);
    }
  }
}

}  // namespace

namespace {

// A bundle or stream wrapped once more: a zip or tar holding it as `name`, or compressed.
struct Wrap {
  const char* label;
  std::string (*of)(const std::string& inner, const std::string& name);
};

constexpr Wrap kWraps[] = {
    {"zip",
     [](const std::string& inner, const std::string& name) {
       return bundle_with(Bundle::kZip, {{name, inner}, {"after.log", "after\n"}});
     }},
    {"tar",
     [](const std::string& inner, const std::string& name) {
       return bundle_with(Bundle::kTar, {{name, inner}, {"after.log", "after\n"}});
     }},
    {"gzip", [](const std::string& inner, const std::string&) { return gzip_of(inner); }},
    {"xz", [](const std::string& inner, const std::string&) { return xz_of(inner); }},
};

}  // namespace

// A member that is itself compressed or a bundle is opened as such, level after level: every
// inner member named by the paths of each level joined by colons, each bundle's later members
// kept, from a file or in pieces as a pipe gives them. The deepest layers, past 8, fail their
// input or member alone.
TEST(PackedInput, NestedBundlesAndStreamsAreOpenedLevelByLevel) {
  const std::string text = "Agent Margin = 00\nchatter\n";
  for (const Wrap& inner : kWraps) {
    for (const Wrap& outer : kWraps) {
      for (const Wrap& outermost : kWraps) {
        const std::string label = std::string(outermost.label) + "(" + outer.label + "(" + inner.label + "))";
        const std::string bytes = outermost.of(outer.of(inner.of(text, "dev.log"), "mid"), "top");
        // What is expected: each bundle level names the member it holds, outermost first, and
        // gives its own member after it.
        const Wrap* levels[] = {&outermost, &outer, &inner};
        const char* held[] = {"top", "mid", "dev.log"};
        std::string prefix;
        std::vector<std::string> afters;
        for (std::size_t level = 0; level < 3; ++level) {
          const std::string_view kind = levels[level]->label;
          if (kind != "zip" && kind != "tar") continue;
          afters.push_back(prefix.empty() ? "after.log" : prefix + ":after.log");
          prefix += prefix.empty() ? held[level] : ":" + std::string(held[level]);
        }
        std::vector<Event> expected;
        if (prefix.empty()) {
          expected = text_events(text);
        } else {
          expected.push_back({PackedEvent::kMember, prefix});
          expected.push_back({PackedEvent::kData, text});
          expected.push_back({PackedEvent::kMemberEnd, ""});
          for (auto after = afters.rbegin(); after != afters.rend(); ++after) {
            expected.push_back({PackedEvent::kMember, *after});
            expected.push_back({PackedEvent::kData, "after\n"});
            expected.push_back({PackedEvent::kMemberEnd, ""});
          }
          expected.push_back({PackedEvent::kEnd, ""});
        }
        EXPECT_EQ(events_of(bytes), expected) << label;
        EXPECT_EQ(events_of(bytes, 777), expected) << label;
      }
    }
  }
  // Layers past 8: the input fails, and inside a bundle the member alone.
  std::string bomb = text;
  for (int i = 0; i < 40; ++i) bomb = gzip_of(bomb);
  EXPECT_EQ(events_of(bomb), (std::vector<Event>{{PackedEvent::kText, ""},
                                                 {PackedEvent::kEnd, "packed more than 8 layers deep"}}));
  std::string deep = text;
  for (int i = 0; i < 8; ++i) deep = gzip_of(deep);
  EXPECT_EQ(events_of(deep), text_events(text));
  EXPECT_EQ(
      events_of(gzip_of(deep)),
      (std::vector<Event>{{PackedEvent::kText, ""}, {PackedEvent::kEnd, "packed more than 8 layers deep"}}));
  // A bundle is a layer as a compression is: a compressed member of a tar in 6 gzips is the
  // eighth layer, in 7 the ninth.
  for (const int around : {6, 7}) {
    std::string wrapped = bundle_with(Bundle::kTar, {{"a.log.gz", gzip_of(text)}});
    for (int i = 0; i < around; ++i) wrapped = gzip_of(wrapped);
    const std::vector<Event> events = events_of(wrapped);
    ASSERT_EQ(events.size(), around == 6 ? 4u : 3u) << around << ::testing::PrintToString(events);
    EXPECT_EQ(events[1].bytes, around == 6 ? text : "packed more than 8 layers deep") << around;
  }
  EXPECT_EQ(events_of(bundle_with(Bundle::kTar, {{"bomb.gz", bomb}, {"after.log", "after\n"}})),
            (std::vector<Event>{{PackedEvent::kMember, "bomb.gz"},
                                {PackedEvent::kMemberEnd, "packed more than 8 layers deep"},
                                {PackedEvent::kMember, "after.log"},
                                {PackedEvent::kData, "after\n"},
                                {PackedEvent::kMemberEnd, ""},
                                {PackedEvent::kEnd, ""}}));
}

// An inner bundle's damage is its own: a member it cuts fails, a bundle broken between its
// members is a member of its own, and the outer bundle reads on.
TEST(PackedInput, AnInnerBundlesDamageCostsOnlyItself) {
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "Agent Log = " + std::to_string(i) + "\n";
  const std::string big_tar = bundle_with(Bundle::kTar, {{"a.log", lines}, {"b.log", lines}});
  const std::string cut_gzip = gzip_of(big_tar).substr(0, gzip_of(big_tar).size() * 3 / 4);
  std::string broken_tar = bundle_with(Bundle::kTar, {{"a.log", "Agent Log = 00\n"}, {"b.log", "b\n"}});
  broken_tar[1024 + 148] ^= 1;  // the second header's checksum
  const std::vector<Event> events = events_of(
      bundle_with(Bundle::kZip, {{"cut.tar.gz", cut_gzip}, {"broken.tar", broken_tar}, {"ok.log", "ok\n"}}));
  ASSERT_EQ(events.size(), 15u) << ::testing::PrintToString(events);
  EXPECT_EQ(events[0], (Event{PackedEvent::kMember, "cut.tar.gz:a.log"}));
  EXPECT_EQ(events[1], (Event{PackedEvent::kData, lines}));
  EXPECT_EQ(events[2], (Event{PackedEvent::kMemberEnd, ""}));
  EXPECT_EQ(events[3], (Event{PackedEvent::kMember, "cut.tar.gz:b.log"}));
  EXPECT_EQ(events[5], (Event{PackedEvent::kMemberEnd, "unexpected end of gzip data"}));
  EXPECT_EQ(events[6], (Event{PackedEvent::kMember, "broken.tar:a.log"}));
  EXPECT_EQ(events[8], (Event{PackedEvent::kMemberEnd, ""}));
  EXPECT_EQ(events[9], (Event{PackedEvent::kMember, "broken.tar"}));
  EXPECT_EQ(events[10].kind, PackedEvent::kMemberEnd);
  EXPECT_NE(events[10].bytes, "");
  EXPECT_EQ(events[11], (Event{PackedEvent::kMember, "ok.log"}));
  EXPECT_EQ(events[14], (Event{PackedEvent::kEnd, ""}));
}

namespace {

// `prefix` and `size` zero bytes in gzip, compressed a piece at a time.
std::string gzip_of_zeros(std::uint64_t size, std::string_view prefix = {}) {
  z_stream stream{};
  deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string out;
  std::array<char, 1 << 16> piece{};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(prefix.data()));
  stream.avail_in = static_cast<uInt>(prefix.size());
  while (stream.avail_in != 0) {
    stream.next_out = reinterpret_cast<Bytef*>(piece.data());
    stream.avail_out = static_cast<uInt>(piece.size());
    deflate(&stream, Z_NO_FLUSH);
    out.append(piece.data(), piece.size() - stream.avail_out);
  }
  for (std::uint64_t left = size;;) {
    const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    left -= now;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    stream.avail_in = static_cast<uInt>(now);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = reinterpret_cast<Bytef*>(piece.data());
      stream.avail_out = static_cast<uInt>(piece.size());
      deflate(&stream, flush);
      out.append(piece.data(), piece.size() - stream.avail_out);
    } while (stream.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&stream);
  return out;
}

}  // namespace

// A bomb of layers, each within its format's ratio, their product past a GiB from a few hundred
// bytes: what is nested in it stops at the budget, within seconds, and a bundle's members after
// it still come.
TEST(PackedInput, ABombOfLayersStopsAtTheNestedBudget) {
  const std::string bomb =
      gzip_of(gzip_of(gzip_of_zeros((std::uint64_t{1} << 30) + (std::uint64_t{64} << 20))));
  ASSERT_LT(bomb.size(), 4096u);
  class Ends final : public PackedSink {
   public:
    bool take(PackedEvent kind, std::string_view bytes) override {
      if (kind == PackedEvent::kData) {
        data += bytes.size();
      } else if (kind != PackedEvent::kCheckBegins && kind != PackedEvent::kUnchecked) {
        events.push_back({kind, std::string(bytes)});
      }
      return true;
    }
    std::uint64_t data = 0;
    std::vector<Event> events;
  };
  const std::string expands =
      "packed data inside packed data expands past 1 GiB and 1032 times the input's size";
  Ends alone;
  MemorySource source(bomb);
  read_any_input(source, alone);
  EXPECT_EQ(alone.events, (std::vector<Event>{{PackedEvent::kText, ""}, {PackedEvent::kEnd, expands}}));
  EXPECT_LE(alone.data, (std::uint64_t{1} << 30) + 1032 * bomb.size());
  EXPECT_GE(alone.data, (std::uint64_t{1} << 30) - (std::uint64_t{8} << 20));  // the layers between count too
  // In a tar, the member fails and the next comes; a compressed member of a plain file is nested
  // too, and well within the budget.
  Ends members;
  const std::string bundle =
      bundle_with(Bundle::kTar, {{"bomb.gz", gzip_of(bomb)}, {"next.log.gz", gzip_of("next\n")}});
  MemorySource tar(bundle);
  read_any_input(tar, members);
  EXPECT_EQ(members.events, (std::vector<Event>{{PackedEvent::kMember, "bomb.gz"},
                                                {PackedEvent::kMemberEnd, expands},
                                                {PackedEvent::kMember, "next.log.gz"},
                                                {PackedEvent::kMemberEnd, ""},
                                                {PackedEvent::kEnd, ""}}));
}

// What libarchive passes over, or what is read past a bundle's end, counts too: a tar in a
// gzip in a gzip whose member (or whose padding past the tar's end) is gigabytes of zeros ends
// at the budget, the members before it kept.
TEST(PackedInput, WhatABundleInsideLayersPassesOverCountsToo) {
  const std::string small = bundle_with(Bundle::kTar, {{"first.log", "first\n"}});
  const std::string tar_head = small.substr(0, small.size() - 1024);  // without its end blocks
  std::string header = bundle_with(Bundle::kTar, {{"zeros.log", std::string(1, 'x')}});
  // The member's header, stating 2 GiB; its data the zeros that follow.
  header = header.substr(0, 512);
  const std::string size_field = "20000000000";  // 2 GiB in octal
  std::copy(size_field.begin(), size_field.end(), header.begin() + 124);
  unsigned sum = 0;
  std::fill(header.begin() + 148, header.begin() + 156, ' ');
  for (const char c : header) sum += static_cast<unsigned char>(c);
  const std::string checksum = [&] {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06o", sum);
    return std::string(digits, 6) + std::string("\0 ", 2);
  }();
  std::copy(checksum.begin(), checksum.end(), header.begin() + 148);
  for (const bool passed_over : {true, false}) {
    // Passed over: a member of zeros libarchive skips once the first one is read; read past the
    // end: a small tar, then zeros drained after it.
    const std::string packed =
        passed_over
            ? gzip_of(gzip_of_zeros((std::uint64_t{1} << 30) + (std::uint64_t{96} << 20), tar_head + header))
            : gzip_of(gzip_of_zeros((std::uint64_t{1} << 30) + (std::uint64_t{96} << 20), small));
    ASSERT_LT(packed.size(), 64u << 10);
    std::vector<Event> events;
    class Kinds final : public PackedSink {
     public:
      explicit Kinds(std::vector<Event>& into) : events_(into) {}
      bool take(PackedEvent kind, std::string_view bytes) override {
        if (kind == PackedEvent::kMember || kind == PackedEvent::kEnd || kind == PackedEvent::kMemberEnd)
          events_.push_back({kind, std::string(bytes.substr(0, 60))});
        return true;
      }

     private:
      std::vector<Event>& events_;
    } kinds(events);
    MemorySource source(packed);
    read_any_input(source, kinds);
    ASSERT_GE(events.size(), 3u) << passed_over;
    EXPECT_EQ(events[0], (Event{PackedEvent::kMember, "first.log"})) << passed_over;
    EXPECT_EQ(events[1], (Event{PackedEvent::kMemberEnd, ""})) << passed_over;
    EXPECT_EQ(events.back().kind, PackedEvent::kEnd) << passed_over;
    EXPECT_NE(events.back().bytes, "") << passed_over << ::testing::PrintToString(events);
  }
}
