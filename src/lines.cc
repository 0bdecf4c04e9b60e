#include "lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "records.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Two bytes of the start every record name shares, and how far apart: 'A' is rare in logs and
// 't' is no hexadecimal digit, so that a place holding both is rare even in lines of hex.
constexpr char kFirstByte = kRecordNamesStart[0];
constexpr std::size_t kSecondAt = 4;
constexpr char kSecondByte = kRecordNamesStart[kSecondAt];
static_assert(kSecondAt < kRecordNamesStart.size(),
              "the second byte looked for is in what every name starts with");

}  // namespace

std::uint64_t count_line_feeds(std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
#if defined(__SSE2__)
  if (bytes.size() >= 16) {
    // 16 bytes at a time, 64 in a step: each byte lane counts its line feeds, and the lanes are
    // summed before any could pass 255.
    const __m128i feed = _mm_set1_epi8('\n');
    const auto feeds_at = [feed](const char* from) {
      return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), feed);
    };
    const auto sum = [](__m128i lanes) {
      const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
      return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    };
    constexpr std::ptrdiff_t kStep = 64;
    constexpr std::ptrdiff_t kStepsPerSum = 255 / 4;
    std::uint64_t count = 0;
    while (end - at >= kStep) {
      __m128i lanes = _mm_setzero_si128();
      for (const char* const stop = at + std::min(kStepsPerSum, (end - at) / kStep) * kStep; at < stop;
           at += kStep) {
        lanes = _mm_sub_epi8(lanes, feeds_at(at));
        lanes = _mm_sub_epi8(lanes, feeds_at(at + 16));
        lanes = _mm_sub_epi8(lanes, feeds_at(at + 32));
        lanes = _mm_sub_epi8(lanes, feeds_at(at + 48));
      }
      count += sum(lanes);
    }
    __m128i lanes = _mm_setzero_si128();
    for (; end - at >= 16; at += 16) lanes = _mm_sub_epi8(lanes, feeds_at(at));
    // The last bytes: the 16 that end the text, those counted already masked off.
    alignas(16) static constexpr std::array<std::uint8_t, 32> kLastLanes = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastLanes.data() + (end - at)));
    lanes = _mm_sub_epi8(lanes, _mm_and_si128(feeds_at(end - 16), last));
    return count + sum(lanes);
  }
#endif
  std::uint64_t count = 0;
  for (; at < end; ++at) count += *at == '\n' ? 1 : 0;
  return count;
}

const char* find_name_start(std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = bytes.data() + bytes.size();
#if defined(__SSE2__)
  // 64 places at a time: most blocks of a log hold no 'A' at all, and are passed over after one
  // look; in the others, the places that hold both bytes are checked whole.
  constexpr std::size_t kBlock = 64;
  if (bytes.size() >= kBlock + kRecordNamesStart.size()) {
    const __m128i first = _mm_set1_epi8(kFirstByte);
    const __m128i second = _mm_set1_epi8(kSecondByte);
    const auto load = [](const char* from) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    };
    // Of the 16 places from `from`, whose first bytes `firsts` found, those holding the second
    // byte too, a bit each.
    const auto both = [&](const char* from, __m128i firsts) {
      return std::uint64_t{static_cast<std::uint16_t>(
          _mm_movemask_epi8(_mm_and_si128(firsts, _mm_cmpeq_epi8(load(from + kSecondAt), second))))};
    };
    for (const char* const last = end - kBlock - kRecordNamesStart.size(); at <= last; at += kBlock) {
      const __m128i firsts0 = _mm_cmpeq_epi8(load(at), first);
      const __m128i firsts1 = _mm_cmpeq_epi8(load(at + 16), first);
      const __m128i firsts2 = _mm_cmpeq_epi8(load(at + 32), first);
      const __m128i firsts3 = _mm_cmpeq_epi8(load(at + 48), first);
      if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(firsts0, firsts1), _mm_or_si128(firsts2, firsts3))) ==
          0) {
        continue;
      }
      std::uint64_t places = both(at, firsts0) | both(at + 16, firsts1) << 16 | both(at + 32, firsts2) << 32 |
                             both(at + 48, firsts3) << 48;
      for (; places != 0; places &= places - 1) {
        const char* const place = at + std::countr_zero(places);
        if (std::memcmp(place, kRecordNamesStart.data(), kRecordNamesStart.size()) == 0) return place;
      }
    }
  }
#endif
  const std::string_view rest(at, static_cast<std::size_t>(end - at));
  const std::size_t found = rest.find(kRecordNamesStart);
  return found == std::string_view::npos ? nullptr : at + found;
}

void LineSplitter::add_text(std::string_view text, RecordFinder& finder, bool ends_line) {
  if (text.empty()) return;
  in_line_ = true;
  if (text_ended_) return;
  if (pending_return_) {
    finder.add("\r");  // more of the line follows it
    pending_return_ = false;
  }
  if (const void* zero = std::memchr(text.data(), '\0', text.size())) {
    finder.add(text.substr(0, static_cast<std::size_t>(static_cast<const char*>(zero) - text.data())));
    text_ended_ = true;
    return;
  }
  if (text.back() == '\r') {
    text.remove_suffix(1);
    pending_return_ = true;
  }
  finder.add(text, ends_line);
}
