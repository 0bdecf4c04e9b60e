#ifndef AGENT_REPORT_TREE_WALK_H_
#define AGENT_REPORT_TREE_WALK_H_

/// What a walk reports.
struct TreeVisitor {
  /// A regular file, by its path; false ends the walk.
  bool (*file)(void* context, const char* path);
  /// A directory that could not be read, and why (an errno).
  void (*failed)(void* context, const char* path, int error);
  void* context;
};

/// Visits every regular file under the directory `root`, in the byte order of their paths, so
/// that two walks of one tree visit alike. Symbolic links under `root` are not followed, and
/// other files than regular ones and directories are passed over. False if `file` ended it.
bool walk_tree(const char* root, const TreeVisitor& visitor);

#endif  // AGENT_REPORT_TREE_WALK_H_
