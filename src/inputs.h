#ifndef AGENT_REPORT_INPUTS_H_
#define AGENT_REPORT_INPUTS_H_

#include <array>
#include <cstddef>
#include <string_view>

#include "descriptors.h"
#include "dump.h"
#include "reading_process.h"

// The inputs of a whole-dump run: an operand becomes named streams of bytes (a file, standard
// input, the files under a directory, the members of a bundle), each decoded into the run as
// it is read. Plain text is read here; a compressed input or a bundle by a reader, sandboxed.
// Every stream's text reaches the run's lines by one path, decode_dump_piece.

/// Told at every piece read, so that a progress line can follow the run.
class ReadingWatcher {
 public:
  /// `name` (an operand's, or a file's under a directory) is being read.
  virtual void reading(std::string_view name) = 0;

 protected:
  ReadingWatcher() = default;
  ReadingWatcher(const ReadingWatcher&) = default;
  ReadingWatcher& operator=(const ReadingWatcher&) = default;
  ~ReadingWatcher() = default;
};

/// What reading inputs into `run` needs.
struct InputReading {
  InputReading(DumpRun& dump_run, bool walk_directories, ReaderServer* packed_readers)
      : run(dump_run), recursive(walk_directories), readers(packed_readers) {}
  InputReading(const InputReading&) = delete;
  InputReading& operator=(const InputReading&) = delete;

  DumpRun& run;
  bool recursive;                         ///< a directory operand stands for the regular files under it
  ReaderServer* readers;                  ///< reads packed input; none: it cannot be read
  ReadingWatcher* watcher = nullptr;      ///< none: nobody follows the run
  DescriptorWait* descriptors = nullptr;  ///< none: running out of descriptors fails the input
  std::uint64_t files_done = 0;           ///< inputs read to their end, files under a directory each
  /// Each file read gives its inputs places in the run's order of their own, after the files
  /// before (as the jobs of a parallel run take them); false: the caller places them.
  bool places_files = false;
  std::uint64_t files_placed = 0;
  std::array<char, std::size_t{1} << 16> buffer;

  [[nodiscard]] bool output_failed() const { return run.output.error() != 0; }
};

/// Reads the operand `name`: a file, "-" for standard input, or with `recursive` a directory,
/// each regular file under it in the walk's order. What cannot be opened or read, or is
/// damaged, is told to the run and reading goes on.
void read_operand(InputReading& reading, const char* name);

/// Reads the opened input `fd`, named `name`; `may_wait`: it is a pipe, a terminal or a socket.
void read_opened(InputReading& reading, std::string_view name, int fd, bool may_wait);

/// Reads the regular file open on `fd` as read_opened does if it is plain text; if it is
/// packed, leaves it where it stood and returns false.
bool read_if_plain(InputReading& reading, std::string_view name, int fd);

#endif  // AGENT_REPORT_INPUTS_H_
