/* Runs a command once and prints, from getrusage of the child, its peak resident set size in
   KiB and its minor page faults. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  pid_t child = fork();
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) < 0) return 2;
  fprintf(stderr, "%ld %ld\n", usage.ru_maxrss, usage.ru_minflt);
  return 0;
}
