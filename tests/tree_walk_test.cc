// Walks of small trees made in a scratch directory: their order, what is passed over or
// reported, depth past PATH_MAX, and the descriptors handed on.

#include "tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Removes `name` in the directory open on `dir_fd` and all under it, by descriptors: a path may
// not reach that deep.
void remove_below(int dir_fd, const char* name) {
  if (unlinkat(dir_fd, name, 0) == 0) return;
  fchmodat(dir_fd, name, 0700, 0);  // a locked directory
  const int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* directory = fd < 0 ? nullptr : fdopendir(fd);
  if (directory == nullptr) return;
  std::vector<std::string> names;
  while (const dirent* entry = readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  }
  for (const std::string& below : names) remove_below(fd, below.c_str());
  closedir(directory);
  unlinkat(dir_fd, name, AT_REMOVEDIR);
}

// Makes the file `name` in the directory open on `dir_fd`, holding its own base name.
void add_file(int dir_fd, const std::string& name) {
  const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << name;
  const std::string base = name.substr(name.rfind('/') + 1);
  ASSERT_EQ(write(fd, base.data(), base.size()), static_cast<ssize_t>(base.size()));
  close(fd);
}

int lowest_free_descriptor() {
  const int fd = open("/", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

// What is wrong with the file handed on as `path` on `fd`, if anything: it should be open,
// regular, not inherited by child processes, and hold its own base name.
std::string problems_with(std::string_view path, int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return " (not open)";
  if (!S_ISREG(status.st_mode)) return " (not a regular file)";
  if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) return " (inherited)";
  std::string bytes(100, '\0');
  const ssize_t got = read(fd, bytes.data(), bytes.size());
  bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  if (bytes != path.substr(path.rfind('/') + 1)) return " (holding \"" + bytes + "\")";
  return "";
}

// Notes what a walk hands on, a line each.
class Recorder final : public TreeVisitor {
 public:
  std::vector<std::string> seen;
  std::size_t files_to_take = SIZE_MAX;    // then it ends the walk
  std::function<void()> after_first_file;  // changes the tree behind the walk's back

  bool file(std::string_view path, int fd, std::uint64_t /*size*/) override {
    seen.push_back(std::string(path) + problems_with(path, fd));
    if (after_first_file) std::exchange(after_first_file, nullptr)();
    return --files_to_take > 0;
  }
  void failed(std::string_view path, int error) override {
    seen.push_back(std::string(path) + ": " + std::strerror(error));
  }
};

// A scratch directory holding the tree "r" to walk.
class TreeWalk : public testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tree-walk-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch_path_ = name;
    scratch_ = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(fchmod(scratch_, 0755), 0);  // for a walk without root's rights
    renew();
  }
  void TearDown() override {
    close(root_);
    remove_below(scratch_, "r");
    close(scratch_);
    rmdir(scratch_path_.c_str());
  }

  // An empty "r" in place of the one there was, if any.
  void renew() {
    if (root_ >= 0) {
      close(root_);
      remove_below(scratch_, "r");
    }
    ASSERT_EQ(mkdirat(scratch_, "r", 0755), 0);
    root_ = openat(scratch_, "r", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(root_, 0);
  }

  // Makes the entries under "r": "name/" a directory, "name -> target" a symbolic link, "name|"
  // a FIFO, any other a file holding its base name.
  void add(const std::vector<std::string>& entries) const {
    for (const std::string& entry : entries) {
      const std::size_t arrow = entry.find(" -> ");
      if (entry.ends_with('/')) {
        ASSERT_EQ(mkdirat(root_, entry.c_str(), 0755), 0) << entry;
      } else if (arrow != std::string::npos) {
        ASSERT_EQ(symlinkat(entry.substr(arrow + 4).c_str(), root_, entry.substr(0, arrow).c_str()), 0)
            << entry;
      } else if (entry.ends_with('|')) {
        ASSERT_EQ(mkfifoat(root_, entry.substr(0, entry.size() - 1).c_str(), 0644), 0) << entry;
      } else {
        add_file(root_, entry);
      }
    }
  }

  // Walks "r", shown as `root_path`; the walk leaves no descriptor open.
  bool walk(std::string_view root_path, Recorder& recorder) const {
    const int lowest_free = lowest_free_descriptor();
    const bool completed =
        walk_tree(openat(scratch_, "r", O_RDONLY | O_DIRECTORY | O_CLOEXEC), root_path, recorder);
    EXPECT_EQ(lowest_free_descriptor(), lowest_free) << "a descriptor left open";
    return completed;
  }

  std::string scratch_path_;
  int scratch_ = -1;
  int root_ = -1;
};

struct WalkCase {
  const char* what;
  std::vector<std::string> tree;
  const char* root_path;
  std::vector<std::string> seen;
};

TEST_F(TreeWalk, VisitsTheRegularFilesInTheByteOrderOfTheirPaths) {
  const WalkCase cases[] = {
      {"a directory's name sorts as if followed by '/'; bytes are unsigned; hidden files count",
       {"z.log", "a0.log", "a/", "a/x.log", "a.log", "a-b/", "a-b/y.log", "B.log", ".hidden", "a/.hidden/",
        "a/.hidden/deep.log", "\xc3\xa9.log", "~.log"},
       "r",
       {"r/.hidden", "r/B.log", "r/a-b/y.log", "r/a.log", "r/a/.hidden/deep.log", "r/a/x.log", "r/a0.log",
        "r/z.log", "r/~.log", "r/\xc3\xa9.log"}},
      {"no slash is added after the root's own", {"a/", "a/x.log", "b.log"}, "r/", {"r/a/x.log", "r/b.log"}},
      {"links, FIFOs and empty directories are passed over",
       {"a.log", "sub/", "sub/x.log", "empty/", "link.log -> a.log", "dir-link -> sub", "broken -> nowhere",
        "fifo.log|"},
       "r",
       {"r/a.log", "r/sub/x.log"}},
  };
  for (const WalkCase& test : cases) {
    SCOPED_TRACE(test.what);
    renew();
    add(test.tree);
    Recorder recorder;
    EXPECT_TRUE(walk(test.root_path, recorder));
    EXPECT_EQ(recorder.seen, test.seen);
  }
}

TEST_F(TreeWalk, FileReturningFalseEndsTheWalk) {
  add({"a.log", "b/", "b/c/", "b/c/d.log", "b/e.log", "f.log"});
  const std::vector<std::string> all = {"r/a.log", "r/b/c/d.log", "r/b/e.log", "r/f.log"};
  for (std::size_t taken = 1; taken <= all.size() + 1; ++taken) {
    Recorder recorder;
    recorder.files_to_take = taken;
    EXPECT_EQ(walk("r", recorder), taken > all.size()) << taken;
    EXPECT_EQ(recorder.seen, std::vector(all.begin(), all.begin() + std::min(taken, all.size()))) << taken;
  }
}

// Opening a FIFO or a device may do something (a writer waiting on the FIFO goes on): what the
// listing shows to be neither a regular file nor a directory is not opened.
TEST_F(TreeWalk, OpensOnlyRegularFilesAndDirectories) {
  add({"a.log", "fifo.log|", "sub/", "sub-link -> sub", "link.log -> a.log"});
  const int watching = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watching, 0);
  ASSERT_GE(inotify_add_watch(watching, (scratch_path_ + "/r").c_str(), IN_OPEN), 0);
  Recorder recorder;
  EXPECT_TRUE(walk("r", recorder));
  std::vector<std::string> opened;
  alignas(inotify_event) std::array<char, 4096> events;
  const ssize_t got = read(watching, events.data(), events.size());
  for (ssize_t at = 0; at < got;) {
    const auto& event = *reinterpret_cast<const inotify_event*>(events.data() + at);
    if (event.len > 0) opened.emplace_back(event.name);
    at += static_cast<ssize_t>(sizeof event + event.len);
  }
  close(watching);
  EXPECT_EQ(opened, (std::vector<std::string>{"a.log", "sub"}));
}

// A file or a directory changed after the listing, while the walk visits another: what is no
// longer a regular file or a directory is passed over, and nothing waits on a FIFO's writer.
TEST_F(TreeWalk, EntriesChangedSinceTheListingArePassedOverWithoutWaiting) {
  add({"a.log", "fifo.log", "link.log", "socket.log", "dir.log", "gone.log", "dir-link/", "dir-file/",
       "z.log", "other/", "other/x.log"});
  Recorder recorder;
  recorder.after_first_file = [this] {
    for (const char* name : {"fifo.log", "link.log", "socket.log", "dir.log", "gone.log"}) {
      ASSERT_EQ(unlinkat(root_, name, 0), 0) << name;
    }
    for (const char* name : {"dir-link", "dir-file"})
      ASSERT_EQ(unlinkat(root_, name, AT_REMOVEDIR), 0) << name;
    add({"fifo.log|", "link.log -> a.log", "dir.log/", "dir-link -> other", "dir-file"});
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socket_path = scratch_path_ + "/r/socket.log";
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(listening);
  };
  EXPECT_TRUE(walk("r", recorder));
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"r/a.log", "r/gone.log: No such file or directory",
                                                     "r/other/x.log", "r/z.log"}));
}

TEST_F(TreeWalk, ReachesPastPathMax) {
  // Made by descriptors: mkdir by path fails past PATH_MAX.
  std::string expected = "r/";
  int fd = dup(root_);
  for (int level = 0; level < 40 && fd >= 0; ++level) {
    const std::string name(200, static_cast<char>('a' + level % 26));
    mkdirat(fd, name.c_str(), 0755);
    const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = below;
    expected += name + "/";
  }
  ASSERT_GE(fd, 0);
  add_file(fd, "deep.log");
  close(fd);
  expected += "deep.log";
  ASSERT_GT(expected.size(), PATH_MAX);
  add({"top.log"});
  Recorder recorder;
  EXPECT_TRUE(walk("r", recorder));
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{expected, "r/top.log"}));
}

// With standard input closed (agent-report <&-), a file or a directory may be opened on 0.
TEST_F(TreeWalk, DescriptorZeroIsOneLikeAnother) {
  add({"a.log", "b/", "b/c.log"});
  const int root = openat(scratch_, "r", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int saved_input = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  close(STDIN_FILENO);
  Recorder recorder;
  const bool completed = walk_tree(root, "r", recorder);
  const int lowest_free = lowest_free_descriptor();
  dup2(saved_input, STDIN_FILENO);
  close(saved_input);
  EXPECT_TRUE(completed);
  EXPECT_EQ(lowest_free, STDIN_FILENO) << "a descriptor left open";
  EXPECT_EQ(recorder.seen, (std::vector<std::string>{"r/a.log", "r/b/c.log"}));
}

// Each directory the walk is in holds a descriptor: past the open-files limit, one cannot be
// opened, and the walk goes on beside it.
TEST_F(TreeWalk, DirectoryPastTheOpenFilesLimitIsReportedAndTheWalkGoesOn) {
  add({"a/", "a/b/", "a/b/c/", "a/b/c/x.log", "a/b/y.log", "a/z.log", "z.log"});
  // A walk first with every descriptor free: UndefinedBehaviorSanitizer checks a call through a
  // type it has not met yet with the help of a pipe, which the lowered limit would not allow.
  Recorder warm_up;
  walk("r", warm_up);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Room for "r", "a" and "a/b": not for "a/b/c" nor a file in "a/b", then for a file in "a".
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free_descriptor()) + 3;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  Recorder recorder;
  const bool completed = walk("r", recorder);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(completed);
  EXPECT_EQ(recorder.seen,
            (std::vector<std::string>{"r/a/b/c: Too many open files", "r/a/b/y.log: Too many open files",
                                      "r/a/z.log", "r/z.log"}));
}

TEST_F(TreeWalk, UnreadableEntriesAreReportedAndTheWalkGoesOn) {
  add({"a.log", "locked/", "locked/x.log", "unsearchable/", "unsearchable/y.log", "secret.log", "z.log"});
  ASSERT_EQ(fchmodat(root_, "locked", 0, 0), 0);
  ASSERT_EQ(fchmodat(root_, "unsearchable", 0444, 0), 0);
  ASSERT_EQ(fchmodat(root_, "secret.log", 0, 0), 0);
  // In a child process that, when run as root, gives up root's right to read anything.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    if (geteuid() == 0 && setuid(65534) != 0) _exit(1);
    Recorder recorder;
    walk("r", recorder);
    std::string seen;
    for (const std::string& line : recorder.seen) seen += line + "\n";
    _exit(write(out[1], seen.data(), seen.size()) == static_cast<ssize_t>(seen.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string seen(4096, '\0');
  std::size_t size = 0;
  for (ssize_t got; (got = read(out[0], seen.data() + size, seen.size() - size)) > 0;)
    size += static_cast<std::size_t>(got);
  seen.resize(size);
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(seen,
            "r/a.log\n"
            "r/locked: Permission denied\n"
            "r/secret.log: Permission denied\n"
            "r/unsearchable/y.log: Permission denied\n"
            "r/z.log\n");
}

}  // namespace
