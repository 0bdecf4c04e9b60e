// libFuzzer target: the zone-file reader takes arbitrary bytes (TZ may name any file) and must
// only ever accept or decline them; what it accepts must answer every question without fault.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "local_zone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ZoneFile zone;
  if (size > zone.bytes.size()) return 0;
  std::memcpy(zone.bytes.data(), data, size);
  if (!parse_zone_file(zone, size)) return 0;

  // The moments a clear time can need: 2002 and its neighbourhood, up to 2138 and past it.
  const std::int64_t base = days_from_civil(2002, 1, 1) * 86400;
  for (const std::int64_t t : {base - 300000000, base, base + 86400, base + std::int64_t{0xFFFFFFFF},
                               base + std::int64_t{0x1FFFFFFFF}}) {
    static_cast<void>(offset_at(zone, t));
  }
  static_cast<void>(standard_midnight(zone, 2002, 1, 1));
  static_cast<void>(standard_midnight(zone, 2002, 7, 1));
  return 0;
}
