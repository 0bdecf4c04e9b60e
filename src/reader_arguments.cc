/*
 * Turns a reader's packing, the bytes already read and the parent's process id into an argument
 * vector, and back. Both directions share the same name tables and hexadecimal digits, so what one
 * writes the other accepts. Parsing stops at the first argument that does not fit and then gives
 * nothing, though the head room may already be partly written.
 */
#include "reader_arguments.h"

#include <charconv>
#include <cstring>

namespace {

// Indexed by the value of Bundle, so the order here must follow that enumeration.
constexpr std::string_view kBundleNames[] = {"text", "tar", "zip"};
constexpr std::string_view kHexDigits = "0123456789abcdef";

// Appends `text` and its NUL at `at` in `room`, and returns where it starts.
char* put(std::span<char> room, std::size_t& at, std::string_view text) {
  // Nothing checks the space left: the caller must have room for the text and one more byte.
  char* start = room.data() + at;
  std::memcpy(start, text.data(), text.size());
  at += text.size();
  room[at++] = '\0';
  return start;
}

// Only lower-case digits count, as the writer uses no others; the rest give -1.
int hex_value(char digit) {
  const std::size_t at = kHexDigits.find(digit);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

void make_reader_command(ReaderCommand& command, const char* program, Packing packing, std::string_view head,
                         pid_t parent) {
  std::size_t at = 0;
  std::span<char> room(command.room);
  command.argv[0] = const_cast<char*>(program);
  command.argv[1] = put(room, at, compression_name(packing.compression));
  command.argv[2] = put(room, at, kBundleNames[static_cast<std::size_t>(packing.bundle)]);
  // The room is sized for two digits per byte of at most kHeadSize bytes, so a longer head is cut.
  head = head.substr(0, kHeadSize);
  command.argv[3] = room.data() + at;
  for (const char byte : head) {
    // Unsigned, so that a byte such as 0x8B indexes digits 8 and 11, giving "8b", and not a
    // negative place.
    const auto value = static_cast<unsigned char>(byte);
    room[at++] = kHexDigits[value >> 4];
    room[at++] = kHexDigits[value & 15];
  }
  room[at++] = '\0';
  std::array<char, 24> digits;
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), parent);
  command.argv[4] = put(room, at, {digits.data(), static_cast<std::size_t>(written.ptr - digits.data())});
  command.argv[5] = nullptr;
}

std::optional<ReaderArguments> parse_reader_arguments(std::span<char* const> argv,
                                                      std::span<char, kHeadSize> head_room) {
  if (argv.size() != 5) return std::nullopt;
  ReaderArguments arguments;
  bool known = false;
  for (int compression = 0; compression <= static_cast<int>(Compression::kLzma); ++compression) {
    if (compression_name(static_cast<Compression>(compression)) == argv[1]) {
      arguments.packing.compression = static_cast<Compression>(compression);
      known = true;
    }
  }
  if (!known) return std::nullopt;
  known = false;
  for (std::size_t bundle = 0; bundle < std::size(kBundleNames); ++bundle) {
    if (kBundleNames[bundle] == argv[2]) {
      arguments.packing.bundle = static_cast<Bundle>(bundle);
      known = true;
    }
  }
  if (!known) return std::nullopt;
  const std::string_view hex = argv[3];
  // Checked before decoding, so that every digit has its pair and no byte lands past the head
  // room.
  if (hex.size() % 2 != 0 || hex.size() / 2 > head_room.size()) return std::nullopt;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]);
    const int low = hex_value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    head_room[i / 2] = static_cast<char>(high << 4 | low);
  }
  arguments.head = {head_room.data(), hex.size() / 2};
  const std::string_view parent = argv[4];
  const auto read = std::from_chars(parent.data(), parent.data() + parent.size(), arguments.parent);
  // The number must fill the whole argument: "12x" stops at the x and is refused, as are 0 and
  // negative ids.
  if (read.ec != std::errc() || read.ptr != parent.data() + parent.size() || arguments.parent <= 0)
    return std::nullopt;
  return arguments;
}
