#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "descriptors.h"
#include "plain_array.h"

namespace {

struct Entry {
  char* name;
  bool directory;
};

// Siblings in the order of the paths under them: a directory's name goes on with '/', so that
// "a.log" comes before the files of directory "a" ('.' < '/') and "a0.log" after them.
bool sorts_before(const Entry& a, const Entry& b) {
  std::size_t at = 0;
  while (a.name[at] != '\0' && a.name[at] == b.name[at]) ++at;
  const auto next_byte = [at](const Entry& entry) -> unsigned char {
    if (entry.name[at] != '\0') return static_cast<unsigned char>(entry.name[at]);
    return entry.directory ? '/' : '\0';
  };
  return next_byte(a) < next_byte(b);
}

bool append(PlainArray<char>& chars, std::string_view text) {
  if (text.empty()) return true;
  if (!chars.reserve(chars.size + text.size())) return false;
  std::memcpy(chars.items + chars.size, text.data(), text.size());
  chars.size += text.size();
  return true;
}

// A directory the walk is in: its descriptor, where its pending entries start, and the length of
// its path with the '/' that joins the names below.
struct Level {
  int fd;
  std::size_t first_pending;
  std::size_t path_size;
};

// The walk goes down with a stack of its own, not by recursion: a tree may be as deep as the
// open-files limit allows.
struct Walk {
  TreeVisitor& visitor;
  PlainArray<char> path;  // of the entry at hand
  // The entries listed and not visited yet of every directory the walk is in, the deepest's on
  // top, each directory's in reverse order so that the next one to visit is the last.
  PlainArray<Entry> pending;
  PlainArray<Level> levels;
  // One buffer for every listing: a DIR stream per level would keep one of its own (32 KiB)
  // for as long as the walk is below it.
  alignas(dirent64) std::array<char, 32768> listing;

  explicit Walk(TreeVisitor& walk_visitor) : visitor(walk_visitor) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;
  ~Walk() {
    for (std::size_t i = 0; i < pending.size; ++i) std::free(pending.items[i].name);
    for (std::size_t i = 0; i < levels.size; ++i) close(levels.items[i].fd);
  }

  [[nodiscard]] std::string_view shown_path() const { return {path.items, path.size}; }
};

// The type of the entry `name` of the directory open on `dir_fd`, where the listing leaves it
// unknown: DT_REG, DT_DIR, or DT_UNKNOWN for anything else.
unsigned char type_of(int dir_fd, const char* name) {
  struct stat status {};
  if (fstatat(dir_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;  // gone meanwhile
  if (S_ISREG(status.st_mode)) return DT_REG;
  return S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
}

// Pushes the regular files and subdirectories of the directory open on `fd`; 0, or why the
// listing stopped short.
int list_directory(Walk& walk, int fd) {
  while (true) {
    const ssize_t got = getdents64(fd, walk.listing.data(), walk.listing.size());
    if (got <= 0) return got == 0 ? 0 : errno;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const auto& entry = *reinterpret_cast<const dirent64*>(walk.listing.data() + at);
      at += entry.d_reclen;
      const char* name = entry.d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      const unsigned char type = entry.d_type == DT_UNKNOWN ? type_of(fd, name) : entry.d_type;
      if (type != DT_REG && type != DT_DIR) continue;
      char* copy = strdup(name);
      if (copy == nullptr || !walk.pending.push({copy, type == DT_DIR})) {
        std::free(copy);
        return ENOMEM;
      }
    }
  }
}

// Goes into the directory open on `fd`, whose path is walk.path: its entries become the pending
// ones on top.
void enter(Walk& walk, int fd) {
  // Room for the level and its slash first: nothing listed is then dropped.
  if (!walk.levels.reserve(walk.levels.size + 1) || !walk.path.reserve(walk.path.size + 1)) {
    walk.visitor.failed(walk.shown_path(), ENOMEM);
    close(fd);
    return;
  }
  const std::size_t first = walk.pending.size;
  if (const int error = list_directory(walk, fd); error != 0) walk.visitor.failed(walk.shown_path(), error);
  std::sort(walk.pending.items + first, walk.pending.items + walk.pending.size,
            [](const Entry& a, const Entry& b) { return sorts_before(b, a); });
  if (walk.path.size > 0 && walk.path.items[walk.path.size - 1] != '/') walk.path.push('/');
  walk.levels.push({fd, first, walk.path.size});
  walk.visitor.holding(walk.levels.size);
}

void enter_subdirectory(Walk& walk, int dir_fd, const char* name) {
  const int fd = open_waiting(walk.visitor.descriptors(), [&] {
    return openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  });
  if (fd >= 0) {
    enter(walk, fd);
  } else if (errno != ELOOP && errno != ENOTDIR) {  // not a link or a file put in its place
    walk.visitor.failed(walk.shown_path(), errno);
  }
}

// Hands on the file `name` of the directory open on `dir_fd` if, once open, it is a regular
// file; false if the visitor ended the walk.
bool visit_file(Walk& walk, int dir_fd, const char* name) {
  // Neither waiting on a FIFO nor following a link put in the file's place since the listing.
  const int fd = open_waiting(walk.visitor.descriptors(), [&] {
    return openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  });
  if (fd < 0) {
    // ELOOP is a link put there, ENXIO a socket: neither is a regular file.
    if (errno != ELOOP && errno != ENXIO) walk.visitor.failed(walk.shown_path(), errno);
    return true;
  }
  struct stat status {};
  bool go_on = true;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
    go_on = walk.visitor.file(walk.shown_path(), fd, static_cast<std::uint64_t>(status.st_size));
  close(fd);
  return go_on;
}

}  // namespace

bool walk_tree(int root_fd, std::string_view root_path, TreeVisitor& visitor) {
  Walk walk(visitor);
  if (!append(walk.path, root_path)) {
    visitor.failed(root_path, ENOMEM);
    close(root_fd);
    return true;
  }
  enter(walk, root_fd);
  bool go_on = true;
  while (go_on && walk.levels.size > 0) {
    const Level level = walk.levels.items[walk.levels.size - 1];
    if (walk.pending.size == level.first_pending) {
      close(level.fd);
      --walk.levels.size;
      walk.visitor.holding(walk.levels.size);
      continue;
    }
    const Entry entry = walk.pending.items[--walk.pending.size];
    walk.path.size = level.path_size;
    if (!append(walk.path, entry.name)) {
      walk.visitor.failed(walk.shown_path(), ENOMEM);
    } else if (entry.directory) {
      enter_subdirectory(walk, level.fd, entry.name);
    } else {
      go_on = visit_file(walk, level.fd, entry.name);
    }
    std::free(entry.name);
  }
  return go_on;
}
