#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Grows a malloc'd array to hold `needed` items at the least; false when memory ran out.
template <typename T>
bool grow(T*& items, std::size_t& capacity, std::size_t needed) {
  if (needed <= capacity) return true;
  const std::size_t grown = needed < 32 ? 64 : needed * 2;
  T* more = static_cast<T*>(std::realloc(items, grown * sizeof(T)));
  if (more == nullptr) return false;
  items = more;
  capacity = grown;
  return true;
}

struct Entry {
  char* name;
  bool directory;
};

// Siblings in the order of the paths under them: a directory's name goes on with "/", so that
// "a.log" comes before the files of directory "a" ('.' < '/') and "a0" after them.
int compare_entries(const void* left, const void* right) {
  const auto& a = *static_cast<const Entry*>(left);
  const auto& b = *static_cast<const Entry*>(right);
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a.name);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b.name);
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  const int next_x = *x != 0 ? *x : (a.directory ? '/' : 0);
  const int next_y = *y != 0 ? *y : (b.directory ? '/' : 0);
  return next_x - next_y;
}

// A growing path: the walk's current directory, then a name below it.
struct Path {
  char* chars = nullptr;
  std::size_t size = 0;
  std::size_t capacity = 0;

  Path() = default;
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  ~Path() { std::free(chars); }

  bool assign_below(std::size_t base, const char* name) {
    const std::size_t length = std::strlen(name);
    const bool slash = base > 0 && chars[base - 1] != '/';
    if (!grow(chars, capacity, base + (slash ? 1 : 0) + length + 1)) return false;
    size = base;
    if (slash) chars[size++] = '/';
    std::memcpy(chars + size, name, length + 1);
    size += length;
    return true;
  }
};

struct Listing {
  Entry* entries = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;

  Listing() = default;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    for (std::size_t i = 0; i < count; ++i) std::free(entries[i].name);
    std::free(entries);
  }

  bool add(const char* name, bool directory) {
    if (!grow(entries, capacity, count + 1)) return false;
    char* copy = strdup(name);
    if (copy == nullptr) return false;
    entries[count++] = {copy, directory};
    return true;
  }
};

// Lists the regular files and directories in the directory `path`; 0, or why it could not.
int list_directory(const char* path, Listing& listing) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* directory = fdopendir(fd);
  if (directory == nullptr) {
    const int error = errno;
    close(fd);
    return error;
  }
  int error = 0;
  while (true) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat status {};
      if (fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
      type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type != DT_REG && type != DT_DIR) continue;
    if (!listing.add(name, type == DT_DIR)) {
      error = ENOMEM;
      break;
    }
  }
  closedir(directory);
  return error;
}

bool walk_below(Path& path, const TreeVisitor& visitor) {
  Listing listing;
  if (const int error = list_directory(path.chars, listing); error != 0) {
    visitor.failed(visitor.context, path.chars, error);
    if (listing.count == 0) return true;
  }
  std::qsort(listing.entries, listing.count, sizeof(Entry), compare_entries);
  const std::size_t base = path.size;
  for (std::size_t i = 0; i < listing.count; ++i) {
    if (!path.assign_below(base, listing.entries[i].name)) {
      visitor.failed(visitor.context, listing.entries[i].name, ENOMEM);
      continue;
    }
    const bool go_on =
        listing.entries[i].directory ? walk_below(path, visitor) : visitor.file(visitor.context, path.chars);
    if (!go_on) return false;
  }
  path.size = base;
  path.chars[base] = '\0';
  return true;
}

}  // namespace

bool walk_tree(const char* root, const TreeVisitor& visitor) {
  Path path;
  if (!path.assign_below(0, root)) {
    visitor.failed(visitor.context, root, ENOMEM);
    return true;
  }
  return walk_below(path, visitor);
}
