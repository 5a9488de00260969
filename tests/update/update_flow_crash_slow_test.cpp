// `pethost run` with hot update on, killed with SIGKILL at random moments of the boot (version
// check, download, apply, unpacking) and started again until a run boots the new content: every
// trial must end with the same download folder and scripts as an uninterrupted run, and with
// nothing of the update left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "update_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using updatetest::Content;

fs::path PethostBinary() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "pethost"; }

// Starts pethost with its output in a file.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& output) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits up to ms for the child; its exit status, or -1 while it still runs.
int WaitFor(pid_t pid, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  }
}

int RunToEnd(const std::vector<std::string>& args, const fs::path& output) {
  const pid_t pid = Spawn(args, output);
  return pid > 0 ? WaitFor(pid, 120000) : -1;
}

// The regular files below folder, by relative path.
Content ReadTree(const fs::path& folder) {
  Content out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).string()] = updatetest::ReadFile(e.path());
  return out;
}

class ContentServe {
 public:
  ContentServe(const fs::path& dir, const fs::path& log) {
    pid_ = Spawn({PethostBinary().string(), "content", "serve", dir.string(), "--port", "0"}, log);
    // The chosen port is in the first line of its output.
    for (int i = 0; i < 500 && port_.empty(); ++i) {
      const std::string text = updatetest::ReadFile(log);
      const size_t at = text.find("127.0.0.1:");
      if (at != std::string::npos) {
        size_t end = at + 10;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        if (end > at + 10 && end < text.size()) port_ = text.substr(at + 10, end - at - 10);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ContentServe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::string port_;
};

TEST(UpdateFlowCrashTest, KilledAtRandomMomentsTheGameAlwaysBootsTheNewContent) {
  const fs::path binary = PethostBinary();
  ASSERT_TRUE(fs::exists(binary)) << binary << " is missing: build the pethost target first";
  updatetest::Scratch dir;
  const fs::path demo = fs::path(PETHOST_SOURCE_DIR) / "examples/demo";
  ASSERT_EQ(RunToEnd({binary.string(), "content", "build", demo.string(), "-o", (dir / "v1").string(), "--package",
                 (dir / "demo.apk").string(), "-q"},
                dir / "build1.log"),
            0)
      << updatetest::ReadFile(dir / "build1.log");
  // The second build: a changed script and texture, a new content version.
  fs::copy(demo, dir / "demo2", fs::copy_options::recursive);
  std::string config = updatetest::ReadFile(dir / "demo2/content.json");
  config.replace(config.find("\"resVer\": \"1.0.0\""), 17, "\"resVer\": \"1.0.1\"");
  updatetest::WriteFile(dir / "demo2/content.json", config);
  std::string game = updatetest::ReadFile(dir / "demo2/Lua/Logic/Game.lua");
  game.replace(game.find("\"title panel shown\""), 19, "\"title panel shown (content 1.0.1)\"");
  updatetest::WriteFile(dir / "demo2/Lua/Logic/Game.lua", game);
  fs::copy_file(dir / "demo2/Assets/_Resource/Texture/background.png", dir / "demo2/Assets/_Resource/Texture/pet.png",
                fs::copy_options::overwrite_existing);
  ASSERT_EQ(RunToEnd({binary.string(), "content", "build", (dir / "demo2").string(), "-o",
                 (dir / "serve/content/1.0.1").string(), "-q"},
                dir / "build2.log"),
            0)
      << updatetest::ReadFile(dir / "build2.log");
  updatetest::WriteFile(dir / "serve/versions.json",
                        R"({"releases": [{"appVersion": "1.0.0", "resVersion": "1.0.1", "urls": "content/1.0.1"}]})");
  ContentServe server(dir / "serve", dir / "serve.log");
  ASSERT_FALSE(server.port().empty()) << updatetest::ReadFile(dir / "serve.log");
  updatetest::WriteFile(dir / "settings.ini", "useHotUpdate = true\nversionCheckUrl = http://127.0.0.1:" + server.port() +
                                                  "/VersionsCheck/Android\n");
  // Runs end 0.2 s after Game.OnInitOK; the clean start after the kills gets longer, so that on a
  // loaded machine the title panel is surely shown before it ends.
  auto args = [&](const fs::path& data, const char* afterInit = "0.2") {
    return std::vector<std::string>{binary.string(), "run", (dir / "demo.apk").string(), "--data", data.string(),
                                    "--settings", (dir / "settings.ini").string(), "--after-init", afterInit, "--seconds", "30",
                                    // a small screen: software GL pays for every pixel of every frame
                                    "--size", "320x180"};
  };
  const std::string booted = "title panel shown (content 1.0.1)";

  // An uninterrupted run gives the state every trial must reach.
  ASSERT_EQ(RunToEnd(args(dir / "reference", "3"), dir / "reference.log"), 0) << updatetest::ReadFile(dir / "reference.log");
  ASSERT_NE(updatetest::ReadFile(dir / "reference.log").find(booted), std::string::npos)
      << updatetest::ReadFile(dir / "reference.log");
  const Content download = updatetest::ReadFolder(dir / "reference/download");
  const Content scripts = ReadTree(dir / "reference/LuaScripts/lua");
  ASSERT_FALSE(download.empty());
  ASSERT_FALSE(scripts.empty());

  std::mt19937 random(20261225);
  const int trials = 12;
  int passes = 0, kills = 0, killsInApply = 0;
  for (int trial = 0; trial < trials; ++trial) {
    const fs::path data = dir / ("data" + std::to_string(trial));
    const fs::path log = dir / ("run" + std::to_string(trial) + ".log");
    bool done = false;
    for (int run = 0; run < 60 && !done; ++run) {
      const pid_t pid = Spawn(args(data), log);
      ASSERT_GT(pid, 0);
      // Later runs get longer before the kill, so every trial finishes.
      const int delay = std::uniform_int_distribution<int>(0, 150 + 80 * run)(random);
      const int exitCode = WaitFor(pid, delay);
      if (exitCode < 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ++kills;
        killsInApply += fs::exists(data / "download" / ".apply");
        continue;
      }
      ASSERT_EQ(exitCode, 0) << "trial " << trial << " run " << run << ":\n" << updatetest::ReadFile(log);
      done = updatetest::ReadFile(log).find(booted) != std::string::npos;
      if (!done) {
        ASSERT_EQ(WaitFor(Spawn(args(data, "3"), log), 120000), 0) << updatetest::ReadFile(log);
        done = true;
        EXPECT_NE(updatetest::ReadFile(log).find(booted), std::string::npos)
            << "trial " << trial << ": a clean start after the kills does not boot the new content:\n"
            << updatetest::ReadFile(log);
      }
    }
    ASSERT_TRUE(done) << "trial " << trial << " never finished";
    const bool same = updatetest::ReadFolder(data / "download") == download;
    const bool sameScripts = ReadTree(data / "LuaScripts/lua") == scripts;
    const auto left = updatetest::ReadFolder(data / "update");
    const bool clean = left.empty();
    std::string leftNames;
    for (const auto& [name, bytes] : left) leftNames += " " + name + " (" + std::to_string(bytes.size()) + " bytes)";
    EXPECT_TRUE(same) << "trial " << trial << ": the download folder differs from an uninterrupted run";
    EXPECT_TRUE(sameScripts) << "trial " << trial << ": the scripts differ from an uninterrupted run";
    EXPECT_TRUE(clean) << "trial " << trial << ": something of the update is left in update/:" << leftNames;
    passes += same && sameScripts && clean;
  }
  std::printf("run crash trials: %d, passes: %d, kills: %d (%d during the apply phase)\n", trials, passes, kills,
              killsInApply);
  EXPECT_EQ(passes, trials);
  EXPECT_GT(kills, trials);
}

}  // namespace
