#include "packed_input.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "dump_model.h"
#include "packed_fixtures.h"
#include "packing.h"
#include "worked_examples.h"

namespace {

using namespace std::string_literals;

TEST(Packing, FirstBytesTellTheCompressionAndTheBundle) {
  const std::string tar = bundle_with(Bundle::kTar, {{"a.log", "x\n"}});
  const std::string zip = bundle_with(Bundle::kZip, {{"a.log", "x\n"}});
  std::string bad_checksum = tar;
  bad_checksum[0] = 'b';
  const struct {
    std::string head;
    Compression compression;
    Bundle bundle;
  } cases[] = {
      {gzip_of("x"), Compression::kGzip, Bundle::kNone},
      {xz_of("x"), Compression::kXz, Bundle::kNone},
      {zstd_of("x"), Compression::kZstd, Bundle::kNone},
      {bzip2_of("x"), Compression::kBzip2, Bundle::kNone},
      {bzip2_of(""), Compression::kBzip2, Bundle::kNone},  // an empty stream's end-of-stream magic
      {"BZh91AY&SX", Compression::kNone, Bundle::kNone},
      {"BZh0" + bzip2_of("x").substr(4), Compression::kNone, Bundle::kNone},
      {"\x1f\x8a", Compression::kNone, Bundle::kNone},
      {tar, Compression::kNone, Bundle::kTar},
      {bad_checksum, Compression::kNone, Bundle::kNone},
      {tar.substr(0, 511), Compression::kNone, Bundle::kNone},
      {std::string(512, '\0'), Compression::kNone, Bundle::kNone},  // an end-of-archive block is no header
      {zip, Compression::kNone, Bundle::kZip},
      {"PK\x05\x06"s + std::string(18, '\0'), Compression::kNone, Bundle::kZip},  // an empty zip
      {kAgentLogLine + "\n", Compression::kNone, Bundle::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compression_of(c.head.substr(0, kCompressionHeadSize)), c.compression) << c.head;
    EXPECT_EQ(bundle_of(c.head.substr(0, kBundleHeadSize)), c.bundle) << c.head;
  }
}

TEST(Packing, TextThatShowedALineFeedIsNotWaitedOn) {
  const struct {
    std::string head;
    bool may_be_packed;
  } cases[] = {
      {"", true},     {"Agent Log = 00", true},  // no whole line yet: nothing to decode either
      {"x\n", false}, {kAgentLogLine + "\nmore", false}, {"\x1f", true}, {"BZ", true},
      {"PK", true},   {"\x1f\x8b\x08\n", true},  // magic bytes, whatever follows
      {"B\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_be_packed(c.head), c.may_be_packed) << c.head;
}

struct Event {
  PackedEvent kind;
  std::string bytes;
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& event, std::ostream* out) {
  constexpr const char* kKinds[] = {"text", "member", "data", "member end", "error"};
  *out << kKinds[static_cast<int>(event.kind)] << " (" << event.bytes.size() << " bytes) \""
       << event.bytes.substr(0, 60) << "\"";
}

// The events of reading `bytes`, with the data of a text or a member joined, and its room for
// an event `room_size` bytes, so that events of any size are tried.
std::vector<Event> events_of(const std::string& bytes, std::size_t room_size = 1 << 16) {
  struct Collector {
    std::vector<Event> events;
    std::string room;
  } collector{{}, std::string(room_size, '\0')};
  MemorySource memory{bytes};
  read_packed_input(
      memory_source(memory),
      {[](void* context) { return std::span<char>(static_cast<Collector*>(context)->room); },
       [](void* context, PackedEvent kind, std::size_t size) {
         auto& c = *static_cast<Collector*>(context);
         const std::string piece = c.room.substr(0, size);
         if (kind == PackedEvent::kData && !c.events.empty() && c.events.back().kind == PackedEvent::kData) {
           c.events.back().bytes += piece;
         } else {
           c.events.push_back({kind, piece});
         }
       },
       &collector});
  return collector.events;
}

std::vector<Event> text_events(const std::string& text) {
  if (text.empty()) return {{PackedEvent::kText, ""}};
  return {{PackedEvent::kText, ""}, {PackedEvent::kData, text}};
}

// Some thousand lines: several blocks of every compression.
std::string long_dump() {
  std::string dump;
  for (int i = 0; i < 3000; ++i) {
    dump +=
        "line " + std::to_string(i) + " of the log\n" + (i % 2 ? kAgentLogLine : kAgentMarginLine) + "\r\n";
  }
  return dump;
}

TEST(PackedInput, EachCompressionDecompressesWholeAndConcatenated) {
  const std::string dump = long_dump();
  for (const Compression compression : kCompressions) {
    const std::string packed = compressed(compression, dump);
    const std::string name(compression_name(compression));
    EXPECT_EQ(events_of(packed), text_events(dump)) << name;
    EXPECT_EQ(events_of(packed, 7), text_events(dump)) << name << " in small rooms";
    EXPECT_EQ(events_of(packed + compressed(compression, "tail\n")), text_events(dump + "tail\n")) << name;
    EXPECT_EQ(events_of(compressed(compression, "")), text_events("")) << name;
  }
  // Zero bytes after gzip and bzip2 streams are padding, as their tools read them.
  EXPECT_EQ(events_of(gzip_of("x\n") + std::string(700, '\0')), text_events("x\n"));
  EXPECT_EQ(events_of(bzip2_of("x\n") + std::string(3, '\0') + bzip2_of("y\n")), text_events("x\ny\n"));
  // Anything that is neither compressed nor a bundle is text.
  EXPECT_EQ(events_of(kAgentLogLine), text_events(kAgentLogLine));
  EXPECT_EQ(events_of(""), text_events(""));
}

// Everything decompressed before the damage is handed on, then the damage; nothing after it.
TEST(PackedInput, DamageEndsTheInputWithAnErrorAfterWhatCameBefore) {
  const std::string dump = long_dump();
  for (const Compression compression : kCompressions) {
    const std::string packed = compressed(compression, dump);
    const std::string name(compression_name(compression));
    for (const std::size_t cut : {packed.size() / 2, packed.size() - 1, std::size_t{kCompressionHeadSize}}) {
      const std::vector<Event> events = events_of(packed.substr(0, cut));
      ASSERT_GE(events.size(), 2u) << name << " cut at " << cut;
      EXPECT_EQ(events.back(), (Event{PackedEvent::kError, "unexpected end of " + name + " data"}))
          << name << " cut at " << cut;
      if (events.size() == 3) {
        EXPECT_TRUE(dump.starts_with(events[1].bytes)) << name << " cut at " << cut;
      }
    }
    if (compression == Compression::kGzip || compression == Compression::kBzip2) {
      EXPECT_EQ(events_of(packed + "garbage").back(),
                (Event{PackedEvent::kError, "trailing bytes after the " + name + " data"}))
          << name;
    }
    if (compression == Compression::kZstd) {
      // A window past the 128 MiB bound, as a hostile or --long=28 stream asks: streamed, so
      // that the size is not known and the header keeps the window.
      ZSTD_CCtx* context = ZSTD_createCCtx();
      ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 28);
      std::string wide(ZSTD_compressBound(dump.size()) + 1024, '\0');
      ZSTD_outBuffer out{wide.data(), wide.size(), 0};
      ZSTD_inBuffer in{dump.data(), dump.size(), 0};
      ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue);
      ZSTD_inBuffer none{nullptr, 0, 0};
      while (ZSTD_compressStream2(context, &out, &none, ZSTD_e_end) != 0) {
      }
      wide.resize(out.pos);
      ZSTD_freeCCtx(context);
      EXPECT_EQ(events_of(wide).back(),
                (Event{PackedEvent::kError, "too much memory (over 128 MiB) needed for zstd data"}));
    }
    std::string corrupt = packed;
    for (std::size_t at = packed.size() / 3; at < packed.size() / 3 + 16; ++at) corrupt[at] ^= 0x55;
    const std::vector<Event> events = events_of(corrupt);
    EXPECT_EQ(events.back().kind, PackedEvent::kError) << name;
    EXPECT_NE(events.back().bytes.find(name + " data"), std::string::npos)
        << events.back().bytes.substr(0, 100);
  }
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
  const std::vector<Event> expected = {
      {PackedEvent::kMember, "var/log/agent.log"},
      {PackedEvent::kData, "a\n" + kAgentLogLine + "\n"},
      {PackedEvent::kMemberEnd, ""},
      {PackedEvent::kMember, "var/log/agent.log.1.gz"},
      {PackedEvent::kData, dump},
      {PackedEvent::kMemberEnd, ""},
      {PackedEvent::kMember, "var/log/empty.log"},
      {PackedEvent::kMemberEnd, ""},
      {PackedEvent::kMember, "var/log/broken.gz"},
      {PackedEvent::kData, before_damage},
      // Damage within a member's own compression: the bundle goes on.
      {PackedEvent::kError, "unexpected end of gzip data"},
      {PackedEvent::kMember, "last.log.xz"},
      {PackedEvent::kData, "x\n"},
      {PackedEvent::kMemberEnd, ""},
  };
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
      EXPECT_EQ(events_of(compressed(compression, bundle)), expected)
          << (kind == Bundle::kTar ? "tar." : "zip.") << compression_name(compression);
    }
    EXPECT_EQ(events_of(bundle), expected);
    EXPECT_TRUE(events_of(bundle_with(kind, {{"d/", "", BundleEntry::kDirectory}})).empty());
  }
}

TEST(PackedInput, DamageToABundleEndsIt) {
  const std::string dump = long_dump();
  const std::vector<BundleEntry> entries = {{"one.log", dump}, {"two.log", dump}};
  for (const Bundle kind : {Bundle::kTar, Bundle::kZip}) {
    const std::string bundle = bundle_with(kind, entries);
    const std::string kind_name = kind == Bundle::kTar ? "tar" : "zip";
    // Cut within the first member: it breaks off, and nothing follows.
    const std::vector<Event> cut = events_of(bundle.substr(0, bundle.size() / 4));
    ASSERT_GE(cut.size(), 2u) << kind_name;
    EXPECT_EQ(cut.front(), (Event{PackedEvent::kMember, "one.log"})) << kind_name;
    EXPECT_EQ(cut.back().kind, PackedEvent::kError) << kind_name;
    // Compressed and cut: the decompressor's words.
    const std::vector<Event> gzip_cut = events_of(gzip_of(bundle).substr(0, gzip_of(bundle).size() / 4));
    EXPECT_EQ(gzip_cut.back(), (Event{PackedEvent::kError, "unexpected end of gzip data"})) << kind_name;
  }
  // A damaged header between members fails the bundle as a whole, after the members before it.
  std::string tar = bundle_with(Bundle::kTar, {{"one.log", "x\n"}, {"two.log", "y\n"}});
  tar[512 + 512 + 3] ^= 0x11;
  const std::vector<Event> events = events_of(tar);
  ASSERT_EQ(events.size(), 4u) << testing::PrintToString(events);
  EXPECT_EQ(events[2], (Event{PackedEvent::kMemberEnd, ""}));
  EXPECT_EQ(events[3].kind, PackedEvent::kError);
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
  for (const std::string* expanded : {&zeros, &lines}) {
    for (const Compression compression : kCompressions) {
      const std::string bomb = compressed(compression, *expanded);
      ASSERT_LT(bomb.size(), expanded->size() / 100);
      struct Counter {
        std::array<char, 1 << 16> room;
        std::size_t data = 0;
        std::size_t peak_heap = 0;
      } counter{};
      MemorySource memory{bomb};
      const std::size_t before = heap_in_use();
      read_packed_input(memory_source(memory),
                        {[](void* context) { return std::span<char>(static_cast<Counter*>(context)->room); },
                         [](void* context, PackedEvent kind, std::size_t size) {
                           auto& c = *static_cast<Counter*>(context);
                           if (kind == PackedEvent::kData) c.data += size;
                           c.peak_heap = std::max(c.peak_heap, heap_in_use());
                         },
                         &counter});
      EXPECT_EQ(counter.data, expanded->size()) << compression_name(compression);
      EXPECT_LT(counter.peak_heap - before, std::size_t{8} << 20) << compression_name(compression);
    }
  }
  // The same through the reading process, decoded.
  StringDumpRun dump_run(ReportFormat::kText, DumpOutput::kSummary);
  const std::string bomb = gzip_of(lines);
  MemorySource memory{bomb};
  ASSERT_TRUE(decode_packed_input(dump_run.run, "bomb", memory_source(memory)));
  EXPECT_EQ(finish_dump(dump_run.run), kExitSuccess);
  EXPECT_EQ(dump_run.written(), "bomb: " + std::to_string(lines.size()) +
                                    " lines, 0 Agent Log, 0 Agent Margin, 0 too short, 0 too long\n");
}

}  // namespace
