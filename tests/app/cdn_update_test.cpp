// The production path: builds published into a site with `pethost content publish`, served by
// nginx with the server block of docs/deploy.md, and nothing of ours on the server side.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/core/stream.h"
#include "support/net/nginx_server.h"
#include "run_pethost.h"
#include "support/temp_dir.h"
#include "update/FileList.h"
#include "update/FileUtility.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Drives the pethost tool as real processes against a site folder on disk and checks what
// publishing leaves there and what a client makes of it. Builds turns copies of the demo into
// versions, Publish puts them into the site, and Whole and VersionFile read the result back from
// disk. The CdnUpdate tests put nginx in front of that site, while the ContentPublish tests look
// at the folder alone. Tests that must act while the tool is still running start it with
// StartPethost and stop, continue or kill it by its process id. Each test has its own TempDir, so
// no site is shared.
std::string RunPethost(const std::string& args, int* status = nullptr) { return pethost_run::RunPethost(args, status); }

// pethost with its output going to a file, left running.
pid_t StartPethost(const std::vector<std::string>& args, const fs::path& output) {
  pid_t pid = fork();
  if (pid == 0) {
    // O_TRUNC empties the file on each start, so repeated starts with the same output path keep
    // only the last run's text.
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    // execv wants the program's own name as the first entry and a null pointer as the last; args
    // holds only what comes between. The pointers go into strings of the child's copy of memory,
    // which stay valid until execv replaces it.
    std::vector<char*> argv{const_cast<char*>(PETHOST_BINARY)};
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(PETHOST_BINARY, argv.data());
    // Reached only when execv fails. _exit leaves without flushing the stdio buffers or running
    // the exit handlers copied from the test process, and 127 reaches the parent as the exit code.
    _exit(127);
  }
  return pid;
}

// Blocks until the process ends and gives its exit code, 0 to 255. A process ended by a signal
// gives -1, which no exit code can equal. A process held by SIGSTOP does not count as ended, so it
// has to be continued before this call.
int Wait(pid_t pid) {
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Gives the hash as lower-case hex, high half of each byte first, so 0xAF becomes "af". Whole
// compares this text directly with the hash in a _list entry, and Make writes it into one.
std::string Md5Of(const fs::path& p) {
  engine::FileStream f(p.string(), engine::FileMode::Open, engine::FileAccess::Read);
  std::string out;
  for (uint8_t b : BundleSolutionSDK::Utility::Md5(f)) {
    static const char* hex = "0123456789abcdef";
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The nginx block of docs/deploy.md, listening on the test's port and serving the test's site.
std::string DeployServerBlock(const fs::path& site, const std::string& extra = "") {
  // The block is read from the document when the test runs, so the configuration under test is the
  // one the document shows.
  const std::string doc = ReadFile(fs::path(PETHOST_SOURCE_DIR) / "docs/deploy.md");
  const size_t from = doc.find("```nginx\n");
  // 9 is the length of the opening fence with its newline. If that fence was not found, from + 9
  // wraps round to 8, which is still a valid start for find, and the next line then returns the
  // empty string.
  const size_t to = doc.find("```", from + 9);
  if (from == std::string::npos || to == std::string::npos) return "";
  std::string block = doc.substr(from + 9, to - from - 9);
  // Changes the first match only and tells whether there was one, so a document whose lines were
  // reworded gives an empty block instead of a server on the wrong port or folder.
  auto replace = [&block](const std::string& what, const std::string& with) {
    size_t at = block.find(what);
    if (at != std::string::npos) block.replace(at, what.size(), with);
    return at != std::string::npos;
  };
  // The extra directives go right after the root line, so they apply in the same nginx block as it
  // does.
  if (!replace("listen 80;", "listen @LISTEN@;") || !replace("root /srv/pethost/site;", "root " + site.string() + ";\n" + extra))
    return "";
  return block;
}

// Builds of the demo that differ in their versions, the text the title panel shows and,
// optionally, a large extra file (so a download lasts long enough to publish meanwhile).
class Builds {
 public:
  explicit Builds(const TempDir& dir) : dir_(dir) {}

  // Copies the demo, rewrites its versions and title text, builds it and returns the output
  // folder. Both folders are named after the version pair, and fs::copy without an overwrite
  // option throws when a file is already there, so a pair can be made once per TempDir.
  fs::path Make(const std::string& appVer, const std::string& resVer, size_t padding = 0) {
    const fs::path demo = fs::path(PETHOST_SOURCE_DIR) / "examples/demo";
    const fs::path src = dir_ / ("src-" + appVer + "-" + resVer);
    const fs::path out = dir_ / ("out-" + appVer + "-" + resVer);
    fs::copy(demo, src, fs::copy_options::recursive);
    std::string config = ReadFile(src / "content.json");
    // 17 is the length of the searched text, quotes included. If the demo's content.json no longer
    // holds it, find gives npos and replace throws std::out_of_range, so the test stops instead of
    // building the wrong version.
    config.replace(config.find("\"appVer\": \"1.0.0\""), 17, "\"appVer\": \"" + appVer + "\"");
    config.replace(config.find("\"resVer\": \"1.0.0\""), 17, "\"resVer\": \"" + resVer + "\"");
    WriteFile(src / "content.json", config);
    std::string game = ReadFile(src / "Lua/Logic/Game.lua");
    // Puts the content version into the line the script logs, 19 characters with its quotes, so a
    // run's output shows which version's scripts were running.
    game.replace(game.find("\"title panel shown\""), 19, "\"title panel shown (content " + resVer + ")\"");
    WriteFile(src / "Lua/Logic/Game.lua", game);
    int status = 0;
    std::string log = RunPethost("content build " + src.string() + " -o " + out.string() + " -q", &status);
    EXPECT_EQ(status, 0) << log;
    if (padding > 0) {
      std::string bytes(padding, '\0');
      // Seeded with the size, so the same padding gives the same bytes on every run. Random bytes
      // also hardly compress, which keeps the download as long as the size suggests.
      std::mt19937 random(static_cast<unsigned>(padding));
      for (auto& c : bytes) c = static_cast<char>(random());
      WriteFile(out / "padding.bin", bytes);
      auto items = BundleSolution::FileList::ParseList(ReadFile(out / "_list"));
      // The padding is added after the build, so its entry has to be added by hand. Without it the
      // list would not name the file, and neither Whole nor the client's update would take it into
      // account.
      items.emplace_back("padding.bin", static_cast<int64_t>(padding), Md5Of(out / "padding.bin"));
      WriteFile(out / "_list", BundleSolution::FileList::ToText(items));
    }
    return out;
  }

  // Packs the unmodified demo, versions 1.0.0 and 1.0.0, as the package a client starts from.
  // Make's versions are the updates to it.
  std::string Package() {
    const fs::path apk = dir_ / "demo.apk";
    int status = 0;
    std::string log = RunPethost("content build " + (fs::path(PETHOST_SOURCE_DIR) / "examples/demo").string() + " -o " +
                                     (dir_ / "shipped").string() + " --package " + apk.string() + " -q",
                                 &status);
    EXPECT_EQ(status, 0) << log;
    return apk.string();
  }

 private:
  const TempDir& dir_;
};

// Without a status pointer the publish has to succeed, and a failure is reported with the tool's
// output. A test that expects a refusal passes the pointer and judges the exit code itself.
std::string Publish(const fs::path& build, const fs::path& site, const std::string& more = "", int* status = nullptr) {
  int st = 0;
  std::string out = RunPethost("content publish " + build.string() + " --to " + site.string() + " " + more, &st);
  if (status) {
    *status = st;
  } else {
    EXPECT_EQ(st, 0) << out;
  }
  return out;
}

// Every file a folder's "_list" names is there with its size and hash.
::testing::AssertionResult Whole(const fs::path& folder) {
  if (!fs::exists(folder / "_list")) return ::testing::AssertionFailure() << folder << " has no _list";
  for (const auto& item : BundleSolution::FileList::ParseList(ReadFile(folder / "_list"))) {
    const fs::path f = folder / item.name;
    // The order matters: file_size throws for a missing file, so exists comes first, and the hash,
    // which reads the whole file, comes last. Files in the folder that the list does not name go
    // unnoticed.
    if (!fs::exists(f) || static_cast<int64_t>(fs::file_size(f)) != item.size || Md5Of(f) != item.hash)
      return ::testing::AssertionFailure() << f << " is missing or differs from its _list entry";
  }
  return ::testing::AssertionSuccess();
}

// The status line and headers of the answer to a raw request (the answer ends with the connection).
std::string RawHead(int port, const std::string& request) {
  // Uses a plain socket so that the headers are seen exactly as nginx sent them. The result is
  // empty if the connection or the send fails.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      send(s, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    std::array<char, 4096> buf;
    // recv gives 0 when the server closes the connection, and only that or an error ends the loop.
    // The request must therefore be one after which the server closes.
    for (ssize_t n; (n = recv(s, buf.data(), buf.size(), 0)) > 0;) out.append(buf.data(), static_cast<size_t>(n));
  }
  close(s);
  return out.substr(0, out.find("\r\n\r\n"));
}

// Reads the file from the site folder, not through nginx. Android is the platform a publish
// without --platform writes for. Text that is not JSON makes parse throw.
nlohmann::json VersionFile(const fs::path& site) {
  return nlohmann::json::parse(ReadFile(site / "VersionsCheck/Android"));
}

TEST(CdnUpdate, NginxServesAPublishedSiteAndASecondPublishMidDownloadLetsTheClientFinish) {
  TempDir dir;
  Builds builds(dir);
  const std::string apk = builds.Package();
  // 1 << 20 is 1 MiB. At the 256 KiB per second set below, this file alone takes about 4 seconds,
  // which leaves time to catch the client halfway.
  const fs::path v101 = builds.Make("1.0.0", "1.0.1", 1 << 20);
  const fs::path v102 = builds.Make("1.0.0", "1.0.2");
  const fs::path site = dir / "site";
  Publish(v101, site);

  // A slow link, so that the client is still fetching 1.0.1 when 1.0.2 is published.
  const std::string block = DeployServerBlock(site, "    limit_rate 256k;");
  ASSERT_FALSE(block.empty()) << "docs/deploy.md lost its nginx block or its listen/root lines";
  testing_support::net::NginxServer nginx(testing_support::net::NginxServer::ServerBlock{block});
  WriteFile(dir / "settings.ini", "useHotUpdate = true\nversionCheckUrl = " + nginx.url() + "/VersionsCheck/Android\n");
  // The second start further down takes entries 0, 1, 3 and 5 of this list by index, so their
  // order must stay as it is.
  const std::vector<std::string> run = {"run", apk, "--data", (dir / "data").string(), "--settings",
                                        (dir / "settings.ini").string(), "--after-init", "2", "--seconds", "30"};

  pid_t client = StartPethost(run, dir / "run1.log");
  // While it is being fetched the file has this name under data/update, so its presence shows that
  // the download has begun. The loop waits up to 20 seconds for it.
  const fs::path staged = dir / "data/update/padding.bin.update";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(staged) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Held while the publish runs, so it lands mid-download however slow the disk is.
  kill(client, SIGSTOP);
  ASSERT_TRUE(fs::exists(staged)) << ReadFile(dir / "run1.log");
  Publish(v102, site);
  EXPECT_EQ(VersionFile(site)["parentVersions"]["1.0.0"]["currentVersion"], "1.0.2");
  // The file gets its final place under data/download only later, so finding it there now would
  // mean the publish came too late to test anything.
  EXPECT_FALSE(fs::exists(dir / "data/download/padding.bin")) << "the client was to be mid-download";
  // The client has to run again before Wait, which would otherwise block on a stopped process.
  kill(client, SIGCONT);
  ASSERT_EQ(Wait(client), 0) << ReadFile(dir / "run1.log");

  std::string out = ReadFile(dir / "run1.log");
  EXPECT_NE(out.find("Event ApplyFinished"), std::string::npos) << out;
  EXPECT_NE(out.find("title panel shown (content 1.0.1)"), std::string::npos) << out;
  // The client got 1.0.1 whole, with nothing of 1.0.2 mixed in.
  EXPECT_TRUE(fs::exists(dir / "data/download/config") && fs::exists(dir / "data/download/padding.bin"));
  // Compares byte for byte with the published 1.0.1 folder, so a single file taken from 1.0.2
  // would show up by name.
  for (auto& e : fs::directory_iterator(dir / "data/download")) {
    const std::string name = e.path().filename().string();
    if (name != "_list") {
      EXPECT_TRUE(ReadFile(e.path()) == ReadFile(site / "content/1.0.1" / name)) << name;
    }
  }
  EXPECT_TRUE(Whole(site / "content/1.0.1")) << "an older version stays for the clients fetching it";
  const std::string log = nginx.AccessLog();
  // The client reports the versions of its package, 1.0.0 for both, since it had no downloaded
  // content on this first start.
  EXPECT_NE(log.find("GET /VersionsCheck/Android?appVersion=1.0.0&resVersion=1.0.0&platform=Android"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("/content/1.0.2/"), std::string::npos) << "the first start had already chosen 1.0.1";

  // The next start finds 1.0.2 and goes on to it; 2 s past Game.OnInitOK shows the title panel even on a loaded machine.
  out = RunPethost(run[0] + " " + run[1] + " --data " + run[3] + " --settings " + run[5] + " --after-init 2 --seconds 30");
  EXPECT_NE(out.find("Event ApplyFinished"), std::string::npos) << out;
  EXPECT_NE(out.find("title panel shown (content 1.0.2)"), std::string::npos) << out;
  // The padding file came with 1.0.1, so this checks that an update also removes what the new list
  // no longer names.
  EXPECT_FALSE(fs::exists(dir / "data/download/padding.bin")) << "1.0.2 does not list it";
}

TEST(CdnUpdate, TheServerBlockSetsTheCacheRules) {
  TempDir dir;
  Builds builds(dir);
  const fs::path site = dir / "site";
  Publish(builds.Make("1.0.0", "1.0.1"), site);
  testing_support::net::NginxServer nginx(testing_support::net::NginxServer::ServerBlock{DeployServerBlock(site)});
  // HTTP/1.0 without keep-alive makes nginx close the connection after the answer, which RawHead
  // relies on. Offering gzip gives the server the chance to compress, so the case that wants no
  // Content-Encoding really tests something.
  auto ask = [&](const std::string& path, const std::string& range) {
    return RawHead(nginx.port(), "GET " + path + " HTTP/1.0\r\nHost: x\r\nAccept-Encoding: gzip\r\n" +
                                     (range.empty() ? "" : "Range: " + range + "\r\n") + "\r\n");
  };
  // The status and header are texts searched for in the answer's head. An empty header checks the
  // status alone, and present = false demands that the header is absent. The spaces around a
  // status such as " 200 " keep it from matching digits inside a longer number.
  struct Case {
    std::string path, range, status, header;
    bool present;
  };
  for (const Case& c : {Case{"/VersionsCheck/Android?appVersion=1", "", " 200 ", "Cache-Control: no-cache", true},
                        Case{"/VersionsCheck/Android", "", " 200 ", "Content-Type: application/json", true},
                        Case{"/content/1.0.1/_list", "", " 200 ", "Cache-Control: no-cache", true},
                        Case{"/content/1.0.1/textures", "bytes=10-19", " 206 ", "immutable", true},
                        Case{"/content/1.0.1/textures", "bytes=10-19", " 206 ", "Content-Encoding", false},
                        Case{"/content/1.0.1/textures", "bytes=99999-", " 416 ", "", true},
                        Case{"/content/.history", "", " 404 ", "", true},
                        Case{"/.publish.lock", "", " 404 ", "", true}}) {
    const std::string answer = ask(c.path, c.range);
    EXPECT_NE(answer.find(c.status), std::string::npos) << c.path << "\n" << answer;
    if (!c.header.empty()) {
      EXPECT_EQ(answer.find(c.header) != std::string::npos, c.present) << c.path << "\n" << answer;
    }
  }
}

TEST(ContentPublish, AKilledPublishLeavesTheSiteServingThePreviousVersionWhole) {
  TempDir dir;
  Builds builds(dir);
  const fs::path site = dir / "site";
  Publish(builds.Make("1.0.0", "1.0.1"), site);
  // 32 MiB of padding makes the copy long enough for the first trial to see the file appear and
  // kill the publish during it.
  const fs::path big = builds.Make("1.0.0", "1.0.2", 32 << 20);
  const fs::path partial = site / "content/.1.0.2.partial";
  int killed = 0;
  // Set anew by every trial: true only if that publish ended by itself with exit code 0. It ends
  // the loop of growing delays below.
  bool finished = false;
  // Runs a publish and kills it once untilKill says so (or it ends by itself); then, whatever
  // the moment, the version file must name a folder that is complete.
  auto trial = [&](const std::function<bool()>& untilKill, const std::string& when) {
    pid_t pid = StartPethost({"content", "publish", big.string(), "--to", site.string()}, dir / "publish.log");
    int st = 0;
    bool reaped = false;
    // WNOHANG polls without blocking. Once the publish has ended by itself it is also reaped here,
    // so its id may be reused; reaped then keeps the code below from signalling or waiting for
    // that id again.
    while (!untilKill() && !(reaped = waitpid(pid, &st, WNOHANG) == pid))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (!reaped) {
      kill(pid, SIGKILL);
      waitpid(pid, &st, 0);
    }
    finished = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    killed += WIFSIGNALED(st);
    // Either version is acceptable, since the kill can land before or after the version file is
    // switched. What counts is that the folder it names is complete.
    const std::string current = VersionFile(site)["parentVersions"]["1.0.0"]["currentVersion"];
    EXPECT_TRUE(current == "1.0.1" || current == "1.0.2") << when << ": " << current;
    EXPECT_TRUE(Whole(site / "content" / current)) << when;
  };
  trial([&] { return fs::exists(partial / "padding.bin"); }, "killed while copying");
  // The delays run 1, 2, 4, 7, 11, 17 ms and so on, until a publish gets to its end. The + 1 is
  // needed because 1 * 3 / 2 is 1 in whole numbers and the delay would never grow. Each trial
  // starts from whatever the killed one before it left in the site.
  for (int delayMs = 1; !finished && delayMs < 60000; delayMs = delayMs * 3 / 2 + 1) {
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    trial([&] { return std::chrono::steady_clock::now() >= at; }, "killed after " + std::to_string(delayMs) + " ms");
  }
  // Without at least one publish ended by the signal, the trials would have shown nothing about
  // interruption.
  EXPECT_GT(killed, 0);
  ASSERT_TRUE(finished);

  // What a cut-off copy leaves goes with the next publish.
  WriteFile(partial / "zov.zip", "half");
  Publish(big, site);
  EXPECT_FALSE(fs::exists(partial));
  EXPECT_EQ(VersionFile(site)["parentVersions"]["1.0.0"]["currentVersion"], "1.0.2");
  EXPECT_TRUE(Whole(site / "content/1.0.2"));
  EXPECT_TRUE(Whole(site / "content/1.0.1"));
}

TEST(ContentPublish, KeepPrunesOldVersionsButNeverOneAVersionFileNames) {
  TempDir dir;
  Builds builds(dir);
  const fs::path site = dir / "site";
  Publish(builds.Make("0.9.0", "0.9.5"), site);  // an older app build, still in the field
  Publish(builds.Make("1.0.0", "1.0.1"), site, "--keep 1");
  Publish(builds.Make("1.0.0", "1.0.2"), site, "--keep 1");
  const fs::path ios = builds.Make("1.0.0", "1.0.3");
  Publish(ios, site, "--platform ios --keep 1");  // only the iOS file names 1.0.3
  // At this point 1.0.2 is named by no version file, because Android's 1.0.0 entry moves on to
  // 1.0.4. The folder 0.9.5 is still named by Android's 0.9.0 entry and 1.0.3 by the iOS file, so
  // both outlive --keep 1.
  std::string out = Publish(builds.Make("1.0.0", "1.0.4"), site, "--keep 1");

  EXPECT_NE(out.find("pruned content/1.0.2"), std::string::npos) << out;
  for (const char* v : {"0.9.5", "1.0.3", "1.0.4"}) EXPECT_TRUE(Whole(site / "content" / v)) << v;
  for (const char* v : {"1.0.1", "1.0.2"}) EXPECT_FALSE(fs::exists(site / "content" / v)) << v;
  // One file for every build: each app version keeps its own entry.
  const auto android = VersionFile(site)["parentVersions"];
  EXPECT_EQ(android["0.9.0"]["currentVersion"], "0.9.5");
  EXPECT_EQ(android["1.0.0"]["currentVersion"], "1.0.4");
  // The path is relative to the version file's own folder, VersionsCheck, so it leads to
  // content/1.0.4 beside it.
  EXPECT_EQ(android["1.0.0"]["urls"], "../content/1.0.4");
  EXPECT_EQ(nlohmann::json::parse(ReadFile(site / "VersionsCheck/IPhonePlayer"))["parentVersions"]["1.0.0"]["urls"],
            "../content/1.0.3");

  // Publishing a build again changes nothing but the version file.
  out = Publish(ios, site);
  EXPECT_NE(out.find("already published content/1.0.3"), std::string::npos) << out;
  // The build was first published for iOS only. Published now without --platform it becomes
  // Android's current version, moving that entry from 1.0.4 back to 1.0.3.
  EXPECT_EQ(VersionFile(site)["parentVersions"]["1.0.0"]["currentVersion"], "1.0.3");
}

TEST(ContentPublish, BadInputIsRefusedAndTheSiteIsLeftAsItWas) {
  TempDir dir;
  Builds builds(dir);
  const fs::path site = dir / "site";
  Publish(builds.Make("1.0.0", "1.0.1"), site);
  // Kept as text, so that after each refusal the version file can be compared byte for byte.
  const std::string versionFile = ReadFile(site / "VersionsCheck/Android");

  const fs::path other = builds.Make("2.0.0", "1.0.1", 100);  // the same resVer, other files
  const fs::path corrupt = builds.Make("1.0.0", "1.0.5");
  // One more byte changes the size and the hash of the archive, while _list still describes the
  // old one.
  WriteFile(corrupt / "zov.zip", ReadFile(corrupt / "zov.zip") + "x");
  // As a folder name under content, ".." would mean the site folder itself. Make can still build
  // it, because there the version is only the end of a longer name.
  const fs::path unsafe = builds.Make("1.0.0", "..");
  const fs::path noList = dir / "empty";
  fs::create_directories(noList);
  struct Case {
    fs::path build;
    const char* message;
  };
  for (const Case& c : {Case{other, "already holds other content"}, Case{corrupt, "differs from its _list entry"},
                        Case{unsafe, "cannot name a folder"}, Case{noList, "has no _list"}}) {
    int status = 0;
    // The status pointer keeps Publish from demanding success, since each of these has to fail
    // with exit code 1.
    std::string out = Publish(c.build, site, "", &status);
    EXPECT_EQ(status, 1) << c.message;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(ReadFile(site / "VersionsCheck/Android"), versionFile) << c.message;
  }
  EXPECT_TRUE(Whole(site / "content/1.0.1"));
  EXPECT_FALSE(fs::exists(site / "content/1.0.5"));

  // A version file that is not ours is not overwritten.
  WriteFile(site / "VersionsCheck/Android", "{\"parentVersion\": \"1.0\"}");
  int status = 0;
  std::string out = Publish(builds.Make("1.0.0", "1.0.6"), site, "", &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("is not a version file"), std::string::npos) << out;
  // The file's key is parentVersion, not parentVersions. It is valid JSON, so the refusal rests on
  // its content and not on a parse error.
  EXPECT_EQ(ReadFile(site / "VersionsCheck/Android"), "{\"parentVersion\": \"1.0\"}");
}

}  // namespace
