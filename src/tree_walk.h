#ifndef AGENT_REPORT_TREE_WALK_H_
#define AGENT_REPORT_TREE_WALK_H_

#include <cstdint>
#include <string_view>

#include "descriptors.h"

/// What a walk hands on.
class TreeVisitor {
 public:
  /// A regular file under the root, open for reading on `fd` (the walk closes it after), by its
  /// path: the root as given, then the names below it joined by '/', and its size when opened.
  /// False ends the walk.
  virtual bool file(std::string_view path, int fd, std::uint64_t size) = 0;
  /// A directory that could not be opened or listed, or a file that could not be opened, and why (an errno).
  virtual void failed(std::string_view path, int error) = 0;
  /// What the walk waits on when it runs out of descriptors; none: the entry fails.
  virtual DescriptorWait* descriptors() { return nullptr; }
  /// The directories the walk holds open now, one a level, as the count changes.
  virtual void holding(std::size_t /*directories*/) {}

 protected:
  ~TreeVisitor() = default;
};

/// Visits every regular file under the directory open on `root_fd` (which the walk takes and
/// closes), `root_path` being its name as given, in the byte order of the paths (a directory's
/// name sorts as if followed by '/': "a.log" < "a/x.log" < "a0.log"; bytes compared unsigned),
/// so that two walks of one tree visit alike. Symbolic links under the root are not followed;
/// what is not a regular file or a directory is passed over. False if `file` ended it.
bool walk_tree(int root_fd, std::string_view root_path, TreeVisitor& visitor);

#endif  // AGENT_REPORT_TREE_WALK_H_
