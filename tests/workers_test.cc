// The worker pool where no worker thread can start: the caller decodes each input itself, in
// order, and nothing is lost.

#include "workers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "string_sink.h"

namespace {

// Writes each job's name as its output, and counts it.
class NameRunner final : public JobRunner, public RunnerFactory {
 public:
  JobResult run(const InputJob& job, OutputSink& output, OutputSink& /*diagnostics*/,
                DescriptorWait& /*descriptors*/) override {
    output.write(std::string(job.name) + "\n");
    JobResult result;
    result.inputs_finished = 1;
    return result;
  }
  JobRunner& make(std::size_t /*index*/) override { return *this; }
};

// In a child whose address space has no room left for a thread's stack: what the pool wrote.
TEST(WorkerPool, WithoutAThreadTheCallerDecodesEachInputInOrder) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizers map more than a limit on the address space leaves";
#endif
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(60);  // a pool that waits for a worker never started ends here, not with the suite
    close(ends[0]);
    NameRunner runner;
    StringSink output;
    StringSink diagnostics;
    PoolSettings settings;
    settings.output = &output;
    settings.diagnostics = &diagnostics;
    settings.memory_per_input = std::size_t{256} << 10;
    WorkerPool pool(4, runner, settings);
    if (!pool.start()) _exit(2);
    // The address space as it stands, and 1 MiB more: a worker's stack of 4 MiB does not fit.
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    const rlim_t bytes = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
    const rlimit bound{bytes, bytes};
    if (setrlimit(RLIMIT_AS, &bound) != 0) _exit(3);
    bool submitted = true;
    for (const char* name : {"a.log", "b.log", "c.log"}) {
      submitted = submitted && pool.submit({InputJob::Kind::kOperand, name, -1, 0}, true);
    }
    JobResult total;
    const bool finished = submitted && pool.finish(total);
    const std::string said =
        output.written + (finished ? "finished " : "failed ") + std::to_string(total.inputs_finished) + "\n";
    if (write(ends[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(4);
    _exit(0);
  }
  close(ends[1]);
  std::string said;
  char chunk[256];
  for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;)
    said.append(chunk, static_cast<std::size_t>(got));
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said, "a.log\nb.log\nc.log\nfinished 3\n");
}

}  // namespace
