// `pethost update` killed with SIGKILL at random moments of the download and the apply phase,
// restarted until it finishes, against nginx: the download folder must end byte-identical to the
// server's content with nothing of the update left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "../support/net/nginx_server.h"
#include "update_fixture.h"

// Starts the real program as a child process, kills it after a random delay and starts it again on
// the same data folder until it exits with 0. Spawn and WaitFor wrap the process calls, and the
// test compares the resulting folders with the served content. Each trial begins with a new data
// folder, while the server and its files are shared by all trials.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using updatetest::Content;

fs::path PethostBinary() {
  // tests/<program> sits one folder below the pethost program of the same build.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "pethost";
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // These pointers borrow the strings in args, which must stay unchanged until posix_spawn
  // returns. The cast is needed because its signature takes non-const char pointers.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number directly, and pid is meaningful only when that is 0.
  return rc == 0 ? pid : -1;
}

// Waits up to ms for the child; its exit status, or -1 while it still runs.
int WaitFor(pid_t pid, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    // A child ended by a signal gives 128, so it cannot pass for success or for still running.
    // This call also reaps the child, after which its pid must not be used again.
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
}

TEST(UpdateCrashTest, KilledAtRandomMomentsItAlwaysEndsWithTheServersContent) {
  const fs::path binary = PethostBinary();
  ASSERT_TRUE(fs::exists(binary)) << binary << " is missing: build the pethost target first";
  updatetest::Scratch dir;
  // The fixed seed repeats the file sizes and the sequence of delays, though where a kill lands
  // still depends on timing.
  std::mt19937 random(20261223);
  Content served;
  for (int i = 0; i < 24; ++i) {
    // Files 0, 6, 12 and 18 are empty, so zero-length downloads are covered too.
    const size_t size = i % 6 == 0 ? 0 : std::uniform_int_distribution<size_t>(1, 400000)(random);
    served["file" + std::to_string(i) + ".bundle"] = updatetest::Bytes(size, static_cast<uint32_t>(i + 1));
  }
  updatetest::WriteContent(dir / "www" / "content", served);
  testing_support::net::NginxServer nginx({dir / "www", {}, {}, {}});
  const std::string url = nginx.url() + "/content";
  Content expected = served;
  // WriteContent adds the list on the server's side, so it must be added here for the comparison;
  // it does not list itself.
  expected["_list"] = updatetest::ListOf(served);

  const int trials = 50;
  int passes = 0, kills = 0, killsInApply = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const fs::path data = dir / ("data" + std::to_string(trial));
    const std::vector<std::string> args = {binary.string(), "update", url, "--data", data.string(), "--no-progress"};
    int exitCode = -1;
    for (int run = 0; run < 200 && exitCode != 0; ++run) {
      const pid_t pid = Spawn(args);
      ASSERT_GT(pid, 0);
      // Later runs get longer before the kill, so every trial finishes.
      const int delay = std::uniform_int_distribution<int>(0, 40 + 20 * run)(random);
      exitCode = WaitFor(pid, delay);
      // The blocking wait after the kill makes sure the old process is gone before its folder is
      // inspected or the next run starts. A child that finishes just before the kill still counts
      // as killed, and the loop runs once more.
      if (exitCode < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ++kills;
        // The flag found on disk after the kill tells that the apply phase was interrupted; the
        // bool adds 0 or 1.
        killsInApply += fs::exists(data / "download" / ".apply");
      } else {
        ASSERT_EQ(exitCode, 0) << "trial " << trial << " run " << run << " failed on its own";
      }
    }
    ASSERT_EQ(exitCode, 0) << "trial " << trial << " never finished";
    // Whole maps are compared, so an extra file fails the trial just as a missing or altered one
    // does.
    const bool same = updatetest::ReadFolder(data / "download") == expected;
    const bool clean = updatetest::ReadFolder(data / "update").empty();
    EXPECT_TRUE(same) << "trial " << trial << ": the download folder differs from the server's content";
    std::string left;
    for (const auto& [name, bytes] : updatetest::ReadFolder(data / "update")) left += " " + name;
    EXPECT_TRUE(clean) << "trial " << trial << ": left in the update folder:" << left;
    passes += same && clean;
    fs::remove_all(data);
  }
  std::printf("crash trials: %d, passes: %d, kills: %d (%d during the apply phase)\n", trials, passes, kills,
              killsInApply);
  EXPECT_EQ(passes, trials);
  // Without a kill during the apply phase the trials would prove nothing about recovering from
  // one.
  EXPECT_GT(killsInApply, 0);
}

}  // namespace
