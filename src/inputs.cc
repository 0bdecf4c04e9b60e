#include "inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "byte_source.h"
#include "packing.h"
#include "tree_walk.h"

namespace {

// Output already decoded goes out before a read that may wait (a pipe, a terminal, a socket),
// so that a live stream shows its reports as they come; files keep large writes. False once
// the output failed.
bool flush_before_waiting(InputReading& reading, bool may_wait) {
  if (may_wait && !reading.run.output.empty()) reading.run.output.flush();
  return !reading.output_failed();
}

// A file, or an operand that is none, begins: its inputs take places after every earlier one's.
void place_file(InputReading& reading) {
  if (reading.places_files) reading.run.next_input = reading.files_placed++ << 32;
}

void tell_reading(InputReading& reading, std::string_view name) {
  if (reading.watcher != nullptr) reading.watcher->reading(name);
}

// A compressed input or a bundle, `fd` standing after its `head`: its events from a reader,
// decoded as they come. `may_wait`: the input is a pipe, a terminal or a socket.
void read_packed(InputReading& reading, std::string_view name, int fd, std::string_view head, Packing packing,
                 bool may_wait) {
  ReadingProcess reader;
  int error = ENOENT;
  if (reading.readers != nullptr) {
    for (;;) {
      error = reader.start(*reading.readers, fd, head, packing);
      if (!out_of_descriptors(error) || reading.descriptors == nullptr ||
          !reading.descriptors->wait_for_descriptor()) {
        break;
      }
    }
  }
  if (error != 0) {
    const char* why = std::strerror(error);
    if (error == ENOENT)
      why = "cannot read compressed input or bundles: agent-report-reader is not installed";
    // The socket to it broke: it ended, and no later packed input can be read either.
    if (error == EPIPE || error == ECONNRESET) why = "agent-report-reader has ended";
    fail_unread_input(reading.run, InputName{name, {}, false}, why);
    return;
  }
  PackedInputDecoder decoder(reading.run, name);
  do {
    if (!flush_before_waiting(reading, may_wait && !reader.ready())) return;
    tell_reading(reading, name);
  } while (reader.pass_event(decoder));
}

// The files met under a directory operand.
class WalkedFiles final : public TreeVisitor {
 public:
  explicit WalkedFiles(InputReading& reading) : reading_(reading) {}
  bool file(std::string_view path, int fd, std::uint64_t /*size*/) override {
    place_file(reading_);
    read_opened(reading_, path, fd, false);
    ++reading_.files_done;
    return !reading_.output_failed();
  }
  void failed(std::string_view path, int error) override {
    place_file(reading_);
    if (!reading_.output_failed())
      fail_unread_input(reading_.run, InputName{path, {}, false}, std::strerror(error));
  }

 private:
  InputReading& reading_;
};

}  // namespace

namespace {

// Whether `fd` is a regular file with holes: fewer blocks than its size needs.
bool is_sparse(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<std::uint64_t>(status.st_blocks) * 512 < static_cast<std::uint64_t>(status.st_size);
}

// A hole of a sparse file reads as zeros, which hold no line feed, and a zero byte ends what a
// line's record may be: the hole at the position of `fd`, if any, is passed over at once, and
// decoded as one zero byte, so that terabytes of holes cost no more than their data. False when
// the file cannot tell its holes.
bool pass_over_hole(DumpRun& run, DumpInput& input, int fd) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  off_t data = lseek(fd, at, SEEK_DATA);
  if (data < 0 && errno == ENXIO) data = lseek(fd, 0, SEEK_END);  // a hole to the end, or the end
  if (data < 0) {
    lseek(fd, at, SEEK_SET);
    return false;
  }
  static constexpr std::array<char, 1> kZero{};
  if (data > at) decode_dump_piece(run, input, {kZero.data(), kZero.size()});
  return true;
}

// Decodes plain text from `file`, after its `head` (read already, `error` if the read broke
// off); `fd`, the file's descriptor, has its holes passed over.
void read_plain(InputReading& reading, std::string_view name, FileSource& file, int fd, std::string_view head,
                std::string_view error) {
  DumpRun& run = reading.run;
  DumpInput input(name);
  decode_dump_piece(run, input, head);
  tell_reading(reading, name);  // the head may have taken long to come
  // Holes are looked for once a file has given a few pieces: a small file costs no fstat.
  constexpr int kPiecesBeforeHoles = 4;
  int pieces = 0;
  bool sparse = false;
  while (error.empty() && !reading.output_failed()) {
    if (pieces < kPiecesBeforeHoles && ++pieces == kPiecesBeforeHoles) sparse = is_sparse(fd);
    if (sparse) sparse = pass_over_hole(run, input, fd);
    if (!flush_before_waiting(reading, file.may_wait())) return;
    const Pulled got = file.pull(reading.buffer);
    if (got.size == 0) {
      error = got.error;
      break;
    }
    decode_dump_piece(run, input, {reading.buffer.data(), got.size});
    tell_reading(reading, name);
  }
  if (reading.output_failed()) return;
  if (error.empty()) {
    finish_dump_input(run, input);
  } else {
    fail_dump_input(run, input, error);
  }
}

bool is_packed(const Packing& packing) {
  return packing.compression != Compression::kNone || packing.bundle != Bundle::kNone;
}

}  // namespace

void read_opened(InputReading& reading, std::string_view name, int fd, bool may_wait) {
  FileSource file(fd, may_wait);
  if (!flush_before_waiting(reading, may_wait)) return;
  // The first bytes tell how the input is packed.
  std::array<char, kHeadSize> room;
  const Head head = read_head(file, room);
  const std::string_view head_bytes(room.data(), head.size);
  const Packing packing = packing_of(head_bytes);
  if (is_packed(packing)) {
    read_packed(reading, name, fd, head_bytes, packing, may_wait);
    return;
  }
  read_plain(reading, name, file, fd, head_bytes, head.error);
}

bool read_if_plain(InputReading& reading, std::string_view name, int fd) {
  FileSource file(fd, false);
  std::array<char, kHeadSize> room;
  const Head head = read_head(file, room);
  const std::string_view head_bytes(room.data(), head.size);
  if (head.error.empty() && is_packed(packing_of(head_bytes))) {
    return lseek(fd, -static_cast<off_t>(head.size), SEEK_CUR) < 0;  // if it cannot go back, it is read here
  }
  read_plain(reading, name, file, fd, head_bytes, head.error);
  return true;
}

void read_operand(InputReading& reading, const char* name) {
  const bool standard_input = std::strcmp(name, "-") == 0;
  // Opening a FIFO waits for its writer: what was decoded before goes out first.
  if (!standard_input && !flush_before_waiting(reading, true)) return;
  const int fd = standard_input
                     ? STDIN_FILENO
                     : open_waiting(reading.descriptors, [name] { return open(name, O_RDONLY | O_CLOEXEC); });
  if (fd < 0) {
    place_file(reading);
    fail_unread_input(reading.run, InputName{name, {}, false}, std::strerror(errno));
    return;
  }
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  // Each file under a directory is a file of its own; anything else is one.
  if (!(known && S_ISDIR(status.st_mode) && reading.recursive && !standard_input)) place_file(reading);
  if (known && S_ISDIR(status.st_mode) && standard_input) {
    // Adding -r would not help: a walk needs the directory's name.
    fail_unread_input(reading.run, InputName{name, {}, false},
                      "standard input is a directory; give its name, with -r, to read the files under it");
    return;
  }
  if (known && S_ISDIR(status.st_mode)) {
    if (reading.recursive) {
      WalkedFiles walked(reading);
      walk_tree(fd, name, walked);  // which closes the directory
    } else {
      close(fd);
      fail_unread_input(reading.run, InputName{name, {}, false},
                        "Is a directory; add -r to read the files under it");
    }
    return;
  }
  read_opened(reading, name, fd, !known || !S_ISREG(status.st_mode));
  if (!standard_input) close(fd);
}
