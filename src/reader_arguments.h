#ifndef AGENT_REPORT_READER_ARGUMENTS_H_
#define AGENT_REPORT_READER_ARGUMENTS_H_

#include <sys/types.h>

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "packing.h"

// What agent-report tells a reader it starts, as the reader's arguments: how the input is
// packed, the head already read from it (the reader's input stands after it), and who to die
// with.

/// A reader's arguments, parsed.
struct ReaderArguments {
  Packing packing;
  std::string_view head;  ///< in the room given to parse_reader_arguments
  pid_t parent = 0;
};

/// The arguments of a reader, argv[0] included, written into `room`: "COMPRESSION", "BUNDLE",
/// the head in hexadecimal, the parent's process id. Each is NUL-terminated; `argv` points
/// into `room` and ends with a null pointer.
struct ReaderCommand {
  std::array<char, 2 * kHeadSize + 128> room;
  std::array<char*, 6> argv;
};

/// Fills `command` for `program` (NUL-terminated, pointed to, not copied) reading an input
/// packed as `packing` whose `head` has been read, for the tool whose process id is `parent`.
void make_reader_command(ReaderCommand& command, const char* program, Packing packing, std::string_view head,
                         pid_t parent);

/// Reads a reader's `argv` (argv[0] first) back; the head is decoded into `head_room`.
/// Nothing if they are not what make_reader_command writes.
std::optional<ReaderArguments> parse_reader_arguments(std::span<char* const> argv,
                                                      std::span<char, kHeadSize> head_room);

#endif  // AGENT_REPORT_READER_ARGUMENTS_H_
