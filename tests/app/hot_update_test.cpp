// Hot update for real: a second build of the demo served by `pethost content serve`, fetched,
// verified, applied and unpacked by `pethost run`, after which the changed script runs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "run_pethost.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The int* argument selects the overload that returns the output alone; that overload accepts a
// null status, so callers may leave it out.
std::string RunPethost(const std::string& args, int* status = nullptr) { return pethost_run::RunPethost(args, status); }

// The port field stays zero, which makes the kernel choose an unused port at bind; getsockname
// then reads the choice back. The socket is closed before returning so that the server can bind
// the number itself.
int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// `pethost content serve` as a child process, stopped with the test.
class Server {
 public:
  // The child turns into the server while the parent polls the port, so a test can send requests
  // as soon as the constructor returns. The wait is bounded at 200 tries with 20 ms between them,
  // about 4 seconds; after that the constructor returns without reporting anything.
  Server(const fs::path& dir, int port) {
    pid_ = fork();
    if (pid_ == 0) {
      std::string p = std::to_string(port);
      // Only the child's stdout is silenced; its stderr still reaches the test log.
      FILE* quiet = freopen("/dev/null", "w", stdout);
      (void)quiet;
      execl(PETHOST_BINARY, PETHOST_BINARY, "content", "serve", dir.c_str(), "--port", p.c_str(), nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and the flushing of stdio
      // buffers that the child copied from the test process.
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {  // wait for the port
      int s = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bool up = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      close(s);
      if (up) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Waiting after the signal reaps the child and ensures it has ended before the temporary folder
  // it serves goes away, since the test declares that folder first and it is destroyed last.
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  // Stays -1 when fork fails. The destructor must test for that, because kill(-1, ...) signals
  // every process the user may signal.
  pid_t pid_ = -1;
};

TEST(HotUpdate, ASecondBuildIsFetchedAppliedAndItsScriptRuns) {
  TempDir dir;
  const fs::path demo = fs::path(PETHOST_SOURCE_DIR) / "examples/demo";
  int status = 0;
  std::string out = RunPethost("content build " + demo.string() + " -o " + (dir / "v1").string() + " --package " +
                            (dir / "demo.apk").string() + " -q",
                        &status);
  ASSERT_EQ(status, 0) << out;

  // The second build: a changed script and texture, a new content version.
  fs::copy(demo, dir / "demo2", fs::copy_options::recursive);
  std::string config = ReadFile(dir / "demo2/content.json");
  // 17 is the length of the searched text, quotes included. If the demo's version changes, find
  // returns npos and replace throws, which fails the test here instead of building an unchanged
  // version.
  config.replace(config.find("\"resVer\": \"1.0.0\""), 17, "\"resVer\": \"1.0.1\"");
  WriteFile(dir / "demo2/content.json", config);
  std::string game = ReadFile(dir / "demo2/Lua/Logic/Game.lua");
  // Again the count is the length of the searched text: 17 characters and two quotes make 19.
  game.replace(game.find("\"title panel shown\""), 19, "\"title panel shown (content 1.0.1)\"");
  WriteFile(dir / "demo2/Lua/Logic/Game.lua", game);
  fs::copy_file(dir / "demo2/Assets/_Resource/Texture/background.png", dir / "demo2/Assets/_Resource/Texture/pet.png",
                fs::copy_options::overwrite_existing);
  // The output folder has to match the "urls" entry of versions.json below, which is relative to
  // the served folder.
  out = RunPethost("content build " + (dir / "demo2").string() + " -o " + (dir / "serve/content/1.0.1").string() + " -q", &status);
  ASSERT_EQ(status, 0) << out;
  WriteFile(dir / "serve/versions.json",
            R"({"releases": [{"appVersion": "1.0.0", "resVersion": "1.0.1", "urls": "content/1.0.1"}]})");

  int port = FreePort();
  Server server(dir / "serve", port);
  WriteFile(dir / "settings.ini", "useHotUpdate = true\nversionCheckUrl = http://127.0.0.1:" + std::to_string(port) +
                                      "/VersionsCheck/Android\n");
  // Both starts use this same command and data folder, so the second one finds what the first
  // downloaded.
  const std::string run = "run " + (dir / "demo.apk").string() + " --data " + (dir / "data").string() + " --settings " +
                          (dir / "settings.ini").string() + " --after-init 2 --seconds 30";
  out = RunPethost(run, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Event ApplyFinished"), std::string::npos) << out;
  EXPECT_NE(out.find("Download zip exists,unCompress it"), std::string::npos) << out;
  EXPECT_NE(out.find("title panel shown (content 1.0.1)"), std::string::npos) << out;
  EXPECT_NE(out.find("boot step:       running"), std::string::npos) << out;
  // What changed is downloaded, byte for byte, and shadows the shipped content; the rest is kept.
  for (const char* f : {"textures", "config"})
    EXPECT_EQ(ReadFile(dir / "data/download" / f), ReadFile(dir / "serve/content/1.0.1" / f)) << f;
  EXPECT_FALSE(fs::exists(dir / "data/download/panels")) << "an unchanged bundle stays in the package";
  EXPECT_FALSE(fs::exists(dir / "data/download/zov.zip")) << "the delivered archive is deleted once unpacked";

  // The next start keeps the downloaded scripts: nothing new on the server, nothing unpacked again.
  out = RunPethost(run, &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("update not needed"), std::string::npos) << out;
  EXPECT_NE(out.find("unCompress dir exists"), std::string::npos) << out;
  EXPECT_EQ(out.find("UnPackFolderAsync"), std::string::npos) << out;
  // The package still holds the old script, so this text can only come from the downloaded one.
  EXPECT_NE(out.find("title panel shown (content 1.0.1)"), std::string::npos) << out;
}

}  // namespace
