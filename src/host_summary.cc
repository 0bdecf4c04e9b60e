/*
 * Counts lines per host and tracks each host's worst entries within a byte budget shared through
 * an atomic count. add finds or creates the line's HostDevice, keeps the input's name, counts the
 * line and updates the entry table; merge folds in another summary the same way. When the budget
 * runs out, unused names are dropped or new ones cut, entry tables are thinned, and new hosts are
 * refused and their lines tallied. Names are looked up by binary search, so visit and append sort
 * first.
 */
#include "host_summary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "json.h"
#include "line_report.h"
#include "summary.h"

// Allocated one by one, so that a pointer from find stays valid while hosts_ grows or is sorted.
struct HostDevice {
  std::array<char, kLongestHost> name_chars;
  std::size_t name_size = 0;
  HostCounts counts;
  std::uint64_t last_input = ~std::uint64_t{0};  // the input counted last
  EntryWorstTable entries;

  [[nodiscard]] std::string_view name() const { return {name_chars.data(), name_size}; }
};

namespace {

std::size_t hash_of(std::string_view host) {
  std::uint64_t hash = 0xcbf29ce484222325U;
  for (const char c : host) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3U;
  // Slots are picked by the low bits, and multiplying carries only upwards, so the high bits are
  // folded down to take part.
  return static_cast<std::size_t>(hash ^ (hash >> 29));
}

void append_number(OutputBuffer& out, std::uint64_t value) {
  out.append_decimal(static_cast<std::int64_t>(value));
}

void count(HostDevice& device, const LineRecord& found, LineAt at) {
  // An input counts once as long as its lines come together: inputs 4, 4, 7 make 2, but 4, 7, 4
  // would make 3.
  if (device.last_input != at.input) {
    device.last_input = at.input;
    ++device.counts.inputs;
  }
  switch (found.extracted.outcome) {
    case Extraction::kFound:
      ++device.counts.records[static_cast<std::size_t>(found.record->kind)];
      break;
    case Extraction::kTooShort:
      ++device.counts.too_short;
      break;
    case Extraction::kTooLong:
      ++device.counts.too_long;
      break;
    case Extraction::kAbsent:
    case Extraction::kNoEquals:
      break;
  }
}

}  // namespace

// What a tracked entry costs: itself and its index's two slots.
constexpr std::int64_t kEntryBytes = sizeof(EntryWorst) + 2 * sizeof(std::uint32_t);

HostSummary::~HostSummary() {
  clear();
}

// Devices are built by placement new in malloc memory, so each is destroyed by hand before it is
// freed. lines_left_out_ is kept; merge resets it separately.
void HostSummary::clear() {
  for (HostDevice* device : hosts_) {
    device->~HostDevice();
    std::free(device);
  }
  hosts_ = {};
  slots_ = {};
  names_ = {};
  name_refs_ = {};
  names_sorted_ = true;
  last_input_ = ~std::uint64_t{0};
  refund(charged_);
}

// Takes all of `bytes` from the budget or none. fetch_sub returns what was left before: with 100
// left, a charge of 120 sees 100 < 120, puts the 120 back and fails. charged_ is this summary's
// own share, which clear and merge give back.
bool HostSummary::charge(std::int64_t bytes) {
  if (budget_->left.fetch_sub(bytes, std::memory_order_relaxed) < bytes) {
    budget_->left.fetch_add(bytes, std::memory_order_relaxed);
    return false;
  }
  charged_ += bytes;
  return true;
}

void HostSummary::refund(std::int64_t bytes) {
  budget_->left.fetch_add(bytes, std::memory_order_relaxed);
  charged_ -= bytes;
}

// Rebuilds the index from hosts_ with linear probing. `slots` must be a power of two for the mask
// to work, or 0 while there are no hosts. A slot holds the host's place plus one, so that 0 means
// empty.
bool HostSummary::reindex(std::size_t slots) {
  if (!slots_.reserve(slots)) return false;
  slots_.size = slots;
  std::fill_n(slots_.items, slots, 0U);
  for (std::size_t i = 0; i < hosts_.size; ++i) {
    std::size_t slot = hash_of(hosts_.items[i]->name()) & (slots - 1);
    while (slots_.items[slot] != 0) slot = (slot + 1) & (slots - 1);
    slots_.items[slot] = static_cast<std::uint32_t>(i + 1);
  }
  return true;
}

// Returns the device of `host`, adding it if new, or null if budget or memory runs out; a failure
// undoes the steps before it.
HostDevice* HostSummary::find(std::string_view host) {
  if (slots_.size != 0) {
    const std::size_t mask = slots_.size - 1;
    for (std::size_t slot = hash_of(host) & mask; slots_.items[slot] != 0; slot = (slot + 1) & mask) {
      HostDevice* device = hosts_.items[slots_.items[slot] - 1];
      if (device->name() == host) return device;
    }
  }
  // The device, its place in hosts_ and its index's two slots.
  constexpr std::int64_t kHostBytes = sizeof(HostDevice) + sizeof(std::uintptr_t) + 2 * sizeof(std::uint32_t);
  if (!charge(kHostBytes)) return nullptr;
  void* memory = std::malloc(sizeof(HostDevice));
  if (memory == nullptr || !hosts_.reserve(hosts_.size + 1)) {
    std::free(memory);
    refund(kHostBytes);
    return nullptr;
  }
  auto* device = new (memory) HostDevice;
  device->name_size = std::min(host.size(), kLongestHost);
  std::copy_n(host.data(), device->name_size, device->name_chars.data());
  hosts_.items[hosts_.size++] = device;
  // Slots half full at most, so that a search ends soon.
  const std::size_t slots = std::max<std::size_t>(slots_.size, 64);
  // The new host is already in hosts_, so the rebuild indexes it too. The 33rd host makes 66 > 64
  // and doubles the slots to 128.
  if (!reindex(hosts_.size * 2 > slots ? slots * 2 : slots)) {
    device->~HostDevice();
    std::free(device);
    --hosts_.size;
    reindex(slots_.size);
    refund(kHostBytes);
    return nullptr;
  }
  return device;
}

// Stores the name, or with `cut` only the end that name_end leaves of it; returns false with
// nothing kept if budget or memory runs out.
bool HostSummary::keep_name(const InputName& name, std::uint64_t input, bool cut) {
  InputName kept = name;
  // A name kept by its end alone carries the mark that text puts before a name cut short.
  std::string_view mark;
  if (cut) {
    const NameEnd end = name_end(name, kLongestSummaryName);
    kept = end.kept;
    if (end.cut) mark = kCutMark;
  }
  const std::size_t size = mark.size() + kept.file.size() + kept.member.size();
  const auto cost = static_cast<std::int64_t>(size + sizeof(NameRef));
  if (!charge(cost)) return false;
  if (!names_.reserve(names_.size + size) || !name_refs_.reserve(name_refs_.size + 1)) {
    refund(cost);
    return false;
  }
  // The place is an offset, since names_ may move as it grows. The mark counts as part of the
  // file: at offset 40, a mark and file of 9 and a member of 5 fill 40 to 48 and 49 to 53, and the
  // next name starts at 54.
  const NameRef ref{input,
                    names_.size,
                    static_cast<std::uint32_t>(mark.size() + kept.file.size()),
                    static_cast<std::uint32_t>(kept.member.size()),
                    kept.in_bundle,
                    cut};
  char* to = std::copy(mark.begin(), mark.end(), names_.items + names_.size);
  to = std::copy(kept.file.begin(), kept.file.end(), to);
  std::copy(kept.member.begin(), kept.member.end(), to);
  names_.size += size;
  if (name_refs_.size != 0 && name_refs_.items[name_refs_.size - 1].input > input) names_sorted_ = false;
  name_refs_.items[name_refs_.size++] = ref;
  return true;
}

// Keeps only the names some host's worst still points at.
void HostSummary::drop_unused_names() {
  // The new arrays are built aside, so that running out of memory on the way leaves the old names
  // in place.
  PlainArray<std::uint64_t> used;
  for (HostDevice* device : hosts_) {
    for (const EntryWorst& worst : device->entries.entries()) {
      for (const LineAt at : {worst.lowest_primary_at, worst.lowest_secondary_at, worst.first_failure_at,
                              worst.last_failure_at}) {
        if (at.line != 0 && !used.push(at.input)) return;
      }
    }
  }
  std::sort(used.begin(), used.end());
  PlainArray<char> names;
  PlainArray<NameRef> refs;
  for (const NameRef& ref : name_refs_) {
    if (!std::binary_search(used.begin(), used.end(), ref.input)) continue;
    const std::size_t size = ref.file_size + ref.member_size;
    if (!names.reserve(names.size + size) || !refs.push(ref)) return;
    std::copy_n(names_.items + ref.at, size, names.items + names.size);
    // Only the offset changes; the refs keep their order, so names_sorted_ still holds.
    refs.items[refs.size - 1].at = names.size;
    names.size += size;
  }
  refund(static_cast<std::int64_t>(names_.size + name_refs_.size * sizeof(NameRef)));
  charge(static_cast<std::int64_t>(names.size + refs.size * sizeof(NameRef)));
  names_ = std::move(names);
  name_refs_ = std::move(refs);
}

// Charges what `device`'s table grew by since it held `before` entries; past the budget, the
// host tracking the most leaves out its healthier half, until the budget holds again.
void HostSummary::count_entries(HostDevice& device, std::size_t before) {
  const auto grown = static_cast<std::int64_t>(device.entries.size()) - static_cast<std::int64_t>(before);
  if (grown < 0) refund(-grown * kEntryBytes);
  if (grown <= 0 || charge(grown * kEntryBytes)) return;
  // The entries are already in the table, so the charge is forced through. With room for 2 entries
  // and 5 added, the budget stands 3 entries below zero; thinning a table from 8 to 4 then brings
  // it to 1 above.
  charged_ += grown * kEntryBytes;  // over the budget for now
  budget_->left.fetch_sub(grown * kEntryBytes, std::memory_order_relaxed);
  while (budget_->left.load(std::memory_order_relaxed) < 0) {
    HostDevice* largest = *std::max_element(hosts_.begin(), hosts_.end(), [](HostDevice* a, HostDevice* b) {
      return a->entries.size() < b->entries.size();
    });
    const std::size_t tracked = largest->entries.size();
    // Nothing is left to thin in this summary: the budget is held by names, hosts or other
    // summaries.
    if (tracked == 0) return;
    largest->entries.keep_worst_half();
    refund(static_cast<std::int64_t>(tracked - largest->entries.size()) * kEntryBytes);
  }
}

// Keeps the name of input `input`, or as much of it as the budget allows.
void HostSummary::keep_input_name(const InputName& name, std::uint64_t input, bool cut) {
  // Tries the whole name, then again after dropping unused names, then its end alone. If that
  // fails too, name_of answers "?" for the input.
  if (keep_name(name, input, cut)) return;
  drop_unused_names();
  if (!keep_name(name, input, cut)) keep_name(name, input, true);
}

bool HostSummary::add(std::string_view host, const LineRecord& found, const InputName& name, LineAt at) {
  HostDevice* device = find(host);
  if (device == nullptr) {
    ++lines_left_out_;
    return false;
  }
  // Done only once a host is found, so an input without tracked hosts costs no name, and before
  // the entry table can point at the input.
  if (at.input != last_input_) {
    keep_input_name(name, at.input, false);
    last_input_ = at.input;
  }
  count(*device, found, at);
  if (found.extracted.outcome == Extraction::kFound) {
    const std::size_t before = device->entries.size();
    device->entries.add(found, at);
    count_entries(*device, before);
  }
  return true;
}

// Takes over what `other` holds and leaves it empty. Both must draw on the same budget, and an
// input's lines must not be split between them, or a host would count that input twice.
void HostSummary::merge(HostSummary& other) {
  // What `other` holds is given back as it is taken in here: the budget counts it once.
  budget_->left.fetch_add(other.charged_, std::memory_order_relaxed);
  // Zeroed so that other.clear() below does not give the same bytes back again.
  other.charged_ = 0;
  for (HostDevice* theirs : other.hosts_) {
    HostDevice* device = find(theirs->name());
    if (device == nullptr) {
      lines_left_out_ += theirs->counts.too_short + theirs->counts.too_long;
      for (const std::uint64_t records : theirs->counts.records) lines_left_out_ += records;
      continue;
    }
    for (std::size_t i = 0; i < device->counts.records.size(); ++i)
      device->counts.records[i] += theirs->counts.records[i];
    device->counts.too_short += theirs->counts.too_short;
    device->counts.too_long += theirs->counts.too_long;
    device->counts.inputs += theirs->counts.inputs;
    const std::size_t before = device->entries.size();
    device->entries.merge(theirs->entries);
    count_entries(*device, before);
  }
  lines_left_out_ += other.lines_left_out_;
  // Names follow the tables, so that drop_unused_names, if it has to run, judges by the merged
  // worsts.
  for (const NameRef& ref : other.name_refs_) {
    const InputName name{{other.names_.items + ref.at, ref.file_size},
                         {other.names_.items + ref.at + ref.file_size, ref.member_size},
                         ref.in_bundle};
    // A name already cut is kept as it stands.
    keep_input_name(name, ref.input, false);
  }
  names_sorted_ = false;
  other.clear();
  other.lines_left_out_ = 0;
}

// Needs name_refs_ sorted by input, so sort_hosts must have run since the last add or merge.
InputName HostSummary::name_of(std::uint64_t input) const {
  const auto by_input = [](const NameRef& ref, std::uint64_t value) { return ref.input < value; };
  const NameRef* ref =
      std::lower_bound(name_refs_.items, name_refs_.items + name_refs_.size, input, by_input);
  if (ref == name_refs_.items + name_refs_.size || ref->input != input) return {"?", {}, false};
  return {{names_.items + ref->at, ref->file_size},
          {names_.items + ref->at + ref->file_size, ref->member_size},
          ref->in_bundle};
}

void HostSummary::sort_hosts() {
  if (!names_sorted_) {
    std::sort(name_refs_.begin(), name_refs_.end(),
              [](const NameRef& a, const NameRef& b) { return a.input < b.input; });
    names_sorted_ = true;
  }
  std::sort(hosts_.begin(), hosts_.end(), [](HostDevice* a, HostDevice* b) { return a->name() < b->name(); });
  // The slots hold places in hosts_, which the sort has changed; without this, find could miss a
  // known host and add it twice.
  reindex(slots_.size);
}

void HostSummary::visit(HostVisitor& visitor) {
  sort_hosts();
  for (HostDevice* device : hosts_) visitor.host({device->name(), device->counts, device->entries});
}

// Writes the hosts in name order, each with its counts and then its worst entries. `filtered`
// changes only the wording, to say that the records counted are those kept.
void HostSummary::append(OutputBuffer& out, SummaryFormat format, Charset charset, bool filtered) {
  sort_hosts();
  for (HostDevice* device : hosts_) {
    const HostCounts& counts = device->counts;
    if (format == SummaryFormat::kJson) {
      out.append("{\"device\":");
      append_json_string(out, device->name());
      out.append(",\"inputs\":");
      append_number(out, counts.inputs);
      append_json_record_counts(out, filtered ? "kept" : "records", counts.records);
      out.append(",\"too_short\":");
      append_number(out, counts.too_short);
      out.append(",\"too_long\":");
      append_number(out, counts.too_long);
      append_entry_worst(out, format, device->entries, this, charset);
      out.append("}\n");
      continue;
    }
    out.append("host ");
    append_shown_name(out, device->name(), charset);
    out.append(": ");
    // The counts are indexed by record kind, so kRecords must list the kinds in the same order.
    for (std::size_t i = 0; i < kRecords.size(); ++i) {
      append_number(out, counts.records[i]);
      out.append(" ");
      out.append(kRecords[i].name);
      out.append(filtered ? " kept, " : ", ");
    }
    append_number(out, counts.too_short);
    out.append(" too short, ");
    append_number(out, counts.too_long);
    out.append(counts.inputs == 1 ? " too long, in 1 input\n" : " too long, in ");
    if (counts.inputs != 1) {
      append_number(out, counts.inputs);
      out.append(" inputs\n");
    }
    append_entry_worst(out, format, device->entries, this, charset);
  }
  if (lines_left_out_ == 0) return;
  if (format == SummaryFormat::kJson) {
    out.append("{\"hosts_complete\":false,\"host_lines_left_out\":");
    append_number(out, lines_left_out_);
    out.append("}\n");
    return;
  }
  out.append("(");
  append_number(out, lines_left_out_);
  out.append(lines_left_out_ == 1
                 ? " line of hosts past the memory bound is counted with its input alone)\n"
                 : " lines of hosts past the memory bound are counted with their inputs alone)\n");
}

// Returns true only if the line was counted under a host; false without a summary, a locator or a
// host in the prefix, or when add has no room for the host.
bool take_named_host(HostSummary* hosts, const LineRecord& found, const LineLocator* locator) {
  if (hosts == nullptr || locator == nullptr) return false;
  const std::string_view host = prefix_host(found.prefix);
  return !host.empty() &&
         hosts->add(host, found, locator->name, {locator->input_order, locator->line_number});
}
