/* Runs a command once and prints, from getrusage of the child, its peak resident set size in
   KiB and its minor page faults. measure [-t SECONDS] [-s] COMMAND...: with -t, the command is
   interrupted (SIGINT, as Ctrl-C would) after that many seconds, for commands that never end.
   getrusage gives the largest peak of the command and the processes it waited for, not their
   sum: with -s, the command and every process under it are looked at every millisecond while it
   runs, and a third figure follows, the sum of their peaks (VmHWM) in KiB, at least the first
   figure. A process's growth in its last millisecond can be missed; pages that processes share,
   as a forked child shares its parent's, count in each of them. */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t child;

static void interrupt_child(int signal_number) {
  (void)signal_number;
  kill(child, SIGINT);
}

/* The peak of each process seen under the command, by process id. */
enum { kMaxProcesses = 4096 };
static struct {
  pid_t pid;
  long peak_kib;
} seen[kMaxProcesses];
static int seen_count;

static void note_peak(pid_t pid, long kib) {
  for (int i = 0; i < seen_count; ++i) {
    if (seen[i].pid == pid) {
      if (kib > seen[i].peak_kib) seen[i].peak_kib = kib;
      return;
    }
  }
  if (seen_count < kMaxProcesses) {
    seen[seen_count].pid = pid;
    seen[seen_count].peak_kib = kib;
    ++seen_count;
  }
}

/* Notes the peak of `pid` and of every process under it. */
static void look_at(pid_t pid, int depth) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *status = fopen(path, "r");
  if (status == NULL) return;
  char line[256];
  while (fgets(line, sizeof line, status) != NULL) {
    if (strncmp(line, "VmHWM:", 6) == 0) {
      note_peak(pid, atol(line + 6));
      break;
    }
  }
  fclose(status);
  if (depth > 16) return;
  snprintf(path, sizeof path, "/proc/%d/task", (int)pid);
  DIR *tasks = opendir(path);
  if (tasks == NULL) return;
  struct dirent *task;
  while ((task = readdir(tasks)) != NULL) {
    if (task->d_name[0] == '.') continue;
    char children_path[300];
    snprintf(children_path, sizeof children_path, "/proc/%d/task/%s/children", (int)pid, task->d_name);
    FILE *children = fopen(children_path, "r");
    if (children == NULL) continue;
    int under;
    while (fscanf(children, "%d", &under) == 1) look_at((pid_t)under, depth + 1);
    fclose(children);
  }
  closedir(tasks);
}

int main(int argc, char **argv) {
  int first = 1;
  unsigned seconds = 0;
  int whole_tree = 0;
  for (;;) {
    if (argc > first + 2 && strcmp(argv[first], "-t") == 0) {
      seconds = (unsigned)atoi(argv[first + 1]);
      first += 2;
    } else if (argc > first + 1 && strcmp(argv[first], "-s") == 0) {
      whole_tree = 1;
      first += 1;
    } else {
      break;
    }
  }
  if (argc <= first) return 2;
  /* The pipe closes when the child has exec'd: its peak is looked at from then on, not this
     program's own. */
  int exec_done[2];
  if (pipe2(exec_done, O_CLOEXEC) != 0) return 2;
  child = fork();
  if (child == 0) {
    signal(SIGINT, SIG_DFL);  /* a shell's background job ignores it; Ctrl-C would not */
    execv(argv[first], argv + first);
    _exit(127);
  }
  close(exec_done[1]);
  char byte;
  while (read(exec_done[0], &byte, 1) < 0 && errno == EINTR) {
  }
  close(exec_done[0]);
  if (seconds > 0) {
    signal(SIGALRM, interrupt_child);
    alarm(seconds);
  }
  int status = 0;
  struct rusage usage;
  pid_t waited;
  for (;;) {
    waited = wait4(child, &status, whole_tree ? WNOHANG : 0, &usage);
    if (waited < 0 && errno == EINTR) continue;
    if (waited != 0) break;
    look_at(child, 0);
    usleep(1000);
  }
  if (waited < 0) return 2;
  if (!whole_tree) {
    fprintf(stderr, "%ld %ld\n", usage.ru_maxrss, usage.ru_minflt);
    return 0;
  }
  long sum = 0;
  for (int i = 0; i < seen_count; ++i) sum += seen[i].peak_kib;
  if (sum < usage.ru_maxrss) sum = usage.ru_maxrss;
  fprintf(stderr, "%ld %ld %ld\n", usage.ru_maxrss, usage.ru_minflt, sum);
  return 0;
}
