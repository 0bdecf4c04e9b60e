/* Runs a command once and prints, from getrusage of the child, its peak resident set size in
   KiB and its minor page faults. measure [-t SECONDS] COMMAND...: with -t, the command is
   interrupted (SIGINT, as Ctrl-C would) after that many seconds, for commands that never end. */
#include <errno.h>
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

int main(int argc, char **argv) {
  int first = 1;
  unsigned seconds = 0;
  if (argc > 3 && strcmp(argv[1], "-t") == 0) {
    seconds = (unsigned)atoi(argv[2]);
    first = 3;
  }
  if (argc <= first) return 2;
  child = fork();
  if (child == 0) {
    signal(SIGINT, SIG_DFL);  /* a shell's background job ignores it; Ctrl-C would not */
    execv(argv[first], argv + first);
    _exit(127);
  }
  if (seconds > 0) {
    signal(SIGALRM, interrupt_child);
    alarm(seconds);
  }
  int status = 0;
  struct rusage usage;
  pid_t waited;
  while ((waited = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (waited < 0) return 2;
  fprintf(stderr, "%ld %ld\n", usage.ru_maxrss, usage.ru_minflt);
  return 0;
}
