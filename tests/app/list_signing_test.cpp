// Signed file lists from end to end: `content keygen`, `content build --sign`, `content publish`,
// and clients (`pethost update --list-key`, the game with "contentListKey") against
// `pethost content serve`.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "run_pethost.h"
#include "support/temp_dir.h"
#include "update/ListSignature.h"

namespace {

namespace fs = std::filesystem;
using BundleSolution::ListKey;
using BundleSolution::ListKeys;
using BundleSolution::ListSignature;
using pethost_run::Result;
using pethost_run::RunPethost;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Its content.json carries resVer 1.0.0, which the tests rely on as the oldest version. They build
// from it directly or through a copy, and must not write into it.
const fs::path kDemo = fs::path(PETHOST_SOURCE_DIR) / "examples/demo";

// Binding to port 0 on the loopback address lets the kernel pick an unused port, and getsockname
// tells which. The socket is closed so that the server process can bind the same number.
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

// `pethost content serve DIR` as a child process, stopped with the test.
class Server {
 public:
  // Forks, runs the server in the child and polls the port from the parent until a connection
  // succeeds. If the child never listens, the loop gives up after 200 pauses of 20 ms, about 4
  // seconds, and the test goes on to fail at its first request.
  Server(const fs::path& dir, int port) : port_(port) {
    pid_ = fork();
    if (pid_ == 0) {
      std::string p = std::to_string(port);
      FILE* quiet = freopen("/dev/null", "w", stdout);
      (void)quiet;
      execl(PETHOST_BINARY, PETHOST_BINARY, "content", "serve", dir.c_str(), "--port", p.c_str(), nullptr);
      // Runs only if execl failed; without it the child would carry on as a second copy of the
      // test program.
      _exit(127);
    }
    for (int i = 0; i < 200; ++i) {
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
  // Declare the TempDir before the Server: destruction runs in reverse, so the process is stopped
  // and reaped before its folder is removed.
  ~Server() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The path is given without a leading slash, as one is added here.
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }

 private:
  // A failed fork leaves -1, which must never reach kill, where it stands for every process that
  // may be signalled.
  pid_t pid_ = -1;
  int port_;
};

// The prefix becomes two files: "k" gives k.key with the secret half and k.pub with the public
// one.
Result Keygen(const fs::path& prefix) { return RunPethost("content keygen --out " + prefix.string()); }

// The demo with another resVer and a changed script, so its content differs.
fs::path DemoVersion(const fs::path& dir, const std::string& resVer) {
  // Each version gets its own folder, so one test can make several side by side. Asking twice for
  // the same version in one dir throws, because fs::copy does not overwrite existing files by
  // default.
  const fs::path copy = dir / ("demo-" + resVer);
  fs::copy(kDemo, copy, fs::copy_options::recursive);
  std::string config = ReadFile(copy / "content.json");
  // 17 is the length of the text replaced, not of the new one, so resVer may have any length. A
  // missing match makes replace throw.
  config.replace(config.find("\"resVer\": \"1.0.0\""), 17, "\"resVer\": \"" + resVer + "\"");
  WriteFile(copy / "content.json", config);
  WriteFile(copy / "Lua/Logic/Version.lua", "return \"" + resVer + "\"\n");
  return copy;
}

// The status is left for the caller to check, as some builds here are meant to fail. Building
// again into the same folder is allowed, and the tests use it to add and to drop a signature.
Result Build(const fs::path& assets, const fs::path& out, const std::string& extra = "") {
  return RunPethost("content build " + assets.string() + " -o " + out.string() + " -q " + extra);
}

TEST(ListSigning, KeygenWritesAPrivateSecretKeyAndItsPublicHalfAndNeverOverwrites) {
  TempDir dir;
  const Result r = Keygen(dir / "k");
  ASSERT_EQ(r.status, 0) << r.out;
  struct stat st {};
  ASSERT_EQ(stat((dir / "k.key").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds. Only the owner may read the secret
  // key, while the public one is readable by everybody.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir / "k.pub").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);

  const std::string secretText = ReadFile(dir / "k.key");
  ListKey secret{};
  ListKeys::ParseSecretKey(secretText, secret);
  const ListKey pub = ListKeys::ParsePublicKey(ReadFile(dir / "k.pub"));
  // Deriving the public half from the secret one proves that the two files belong together, not
  // merely that each can be parsed.
  EXPECT_EQ(ListKeys::PublicKeyOf(secret), pub);
  EXPECT_EQ(r.out.find(ListKeys::Hex(secret.data(), secret.size())), std::string::npos) << "the secret key was printed";
  // This is the line to paste into the run settings; the last test of this file writes the same
  // one.
  EXPECT_NE(r.out.find("contentListKey = " + ListKeys::Hex(pub.data(), pub.size())), std::string::npos) << r.out;

  const Result again = Keygen(dir / "k");
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("never overwritten"), std::string::npos) << again.out;
  // A replaced secret key would no longer match the public keys that clients already hold, so the
  // file must stay the same to the byte.
  EXPECT_EQ(ReadFile(dir / "k.key"), secretText);
}

TEST(ListSigning, ASignedBuildVerifiesAndPublishCarriesItsSignature) {
  TempDir dir;
  ASSERT_EQ(Keygen(dir / "k").status, 0);
  const ListKey pub = ListKeys::ParsePublicKey(ReadFile(dir / "k.pub"));
  const fs::path out = dir / "out";

  // Published unsigned first: the same build signed later adds its signature to the folder.
  Result r = Build(kDemo, out);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(out / "_list.sig"));
  r = RunPethost("content publish " + out.string() + " --to " + (dir / "site").string());
  ASSERT_EQ(r.status, 0) << r.out;

  r = Build(kDemo, out, "--sign " + (dir / "k.key").string());
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string list = ReadFile(out / "_list");
  const ListSignature sig = ListSignature::Parse(ReadFile(out / "_list.sig"));
  EXPECT_EQ(sig.version, "1.0.0");
  // The signature covers the text of _list as it is on disk, so the file is passed whole and
  // unparsed.
  EXPECT_TRUE(sig.Verify(pub, list));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // builtAt counts seconds since the Unix epoch; ten minutes of slack leave room for slow builds.
  EXPECT_LE(std::abs(now - sig.builtAt), 600);

  // What an operator checks when clients refuse a folder.
  r = RunPethost("content inspect " + (out / "_list.sig").string() + " --key " + (dir / "k.pub").string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("version  1.0.0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("verified against"), std::string::npos) << r.out;
  ASSERT_EQ(Keygen(dir / "other").status, 0);
  r = RunPethost("content inspect " + (out / "_list.sig").string() + " --key " + (dir / "other.pub").string());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("signed with another key"), std::string::npos) << r.out;

  // Version 1.0.0 is already on the site from the unsigned publish, so this run goes to an
  // existing folder and has only the signature to add.
  r = RunPethost("content publish " + out.string() + " --to " + (dir / "site").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("signature added"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "site/content/1.0.0/_list.sig"), ReadFile(out / "_list.sig"));
  // A new version's folder gets it from the start.
  r = Build(DemoVersion(dir.path(), "1.0.1"), dir / "out2", "--sign " + (dir / "k.key").string());
  ASSERT_EQ(r.status, 0) << r.out;
  r = RunPethost("content publish " + (dir / "out2").string() + " --to " + (dir / "site").string());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "site/content/1.0.1/_list.sig"), ReadFile(dir / "out2/_list.sig"));
  EXPECT_EQ(ReadFile(dir / "site/content/1.0.1/_list"), ReadFile(dir / "out2/_list"));

  // The public half cannot sign, and the failed build leaves the signed output as it was.
  const std::string before = ReadFile(out / "_list.sig");
  r = Build(kDemo, out, "--sign " + (dir / "k.pub").string());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("signing needs the secret one"), std::string::npos) << r.out;
  // The signing key is refused without touching the output, so a mistyped option does not cost the
  // operator a good signature.
  EXPECT_EQ(ReadFile(out / "_list.sig"), before);
  // An unsigned rebuild leaves no signature of an earlier list behind.
  ASSERT_EQ(Build(kDemo, out).status, 0);
  EXPECT_FALSE(fs::exists(out / "_list.sig"));
}

TEST(ListSigning, PethostUpdateTakesSignedContentAndRefusesReplayedTamperedAndUnsignedLists) {
  TempDir dir;
  ASSERT_EQ(Keygen(dir / "k").status, 0);
  const std::string sign = "--sign " + (dir / "k.key").string();
  const fs::path serve = dir / "serve";
  // Folder names are not versions: v1 holds 1.0.1 and v2 holds 1.0.2.
  ASSERT_EQ(Build(DemoVersion(dir.path(), "1.0.1"), serve / "v1", sign).status, 0);
  ASSERT_EQ(Build(DemoVersion(dir.path(), "1.0.2"), serve / "v2", sign).status, 0);
  ASSERT_EQ(Build(kDemo, serve / "unsigned").status, 0);
  // The copy keeps the signature of v2, which is genuine but made for the list before the change
  // below.
  fs::copy(serve / "v2", serve / "tampered", fs::copy_options::recursive);
  std::string list = ReadFile(serve / "tampered/_list");
  // Changes one digit and keeps the length: a 9 becomes 8 and anything else becomes 9, so the new
  // text differs whatever the size was.
  list[list.find('/') + 1] = list[list.find('/') + 1] == '9' ? '8' : '9';  // the first file's size
  WriteFile(serve / "tampered/_list", list);

  Server server(serve, FreePort());
  const std::string data = (dir / "data").string();
  // The data folder is a parameter because the client remembers there which list it last accepted;
  // runs that share a folder share that memory.
  auto update = [&](const std::string& folder, const std::string& dataDir) {
    return RunPethost("update " + server.url(folder) + " --data " + dataDir + " --no-progress --list-key " +
                      (dir / "k.pub").string());
  };
  // The order matters: taking v1 and then v2 makes v1 a replay in the cases below, although it was
  // accepted here and its signature is still good.
  Result r = update("v1", data);
  ASSERT_EQ(r.status, 0) << r.out;
  r = update("v2", data);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(ReadFile(dir / "data/download/_list"), ReadFile(serve / "v2/_list"));

  struct Case {
    const char* folder;
    const char* reason;
  };
  // Each case reaches a different check: v1 is signed but outdated, tampered has a signature that
  // does not fit its list, and unsigned has none at all.
  for (const Case& c : {Case{"v1", "older than the list last accepted (version 1.0.1"},
                        Case{"tampered", "the list was altered or signed with another key"},
                        Case{"unsigned", "has no signature _list.sig (HTTP 404)"}}) {
    r = update(c.folder, data);
    EXPECT_EQ(r.status, 1) << c.folder << "\n" << r.out;
    EXPECT_NE(r.out.find("Refused the server's file list"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.reason), std::string::npos) << c.folder << "\n" << r.out;
    EXPECT_NE(r.out.find("download failed: list refused"), std::string::npos) << r.out;
    // A refused list must leave the accepted one in place, which also means that each case starts
    // from the same state.
    EXPECT_EQ(ReadFile(dir / "data/download/_list"), ReadFile(serve / "v2/_list")) << c.folder;
  }
  // A key that is no key ends the command before the server is asked (the secret half included).
  for (const std::string& bad : {(dir / "k.key").string(), std::string("abc"), (dir / "missing.pub").string()}) {
    r = RunPethost("update " + server.url("v2") + " --data " + (dir / "other").string() + " --list-key " + bad);
    EXPECT_EQ(r.status, 1) << bad << "\n" << r.out;
    EXPECT_NE(r.out.find("--list-key: "), std::string::npos) << r.out;
    // The folder is used by no successful update, so a download directory in it would show that
    // fetching had begun.
    EXPECT_FALSE(fs::exists(dir / "other/download")) << bad;
  }
  // Without a key an unsigned server works as before.
  r = RunPethost("update " + server.url("unsigned") + " --data " + (dir / "plain").string() + " --no-progress");
  EXPECT_EQ(r.status, 0) << r.out;
}

TEST(ListSigning, TheGameChecksTheListWithTheKeyInItsRunSettings) {
  TempDir dir;
  ASSERT_EQ(Keygen(dir / "k").status, 0);
  // The package is built from the plain demo at 1.0.0, so the 1.0.1 on the server counts as an
  // update.
  Result r = RunPethost("content build " + kDemo.string() + " -o " + (dir / "v0").string() + " --package " +
                        (dir / "demo.apk").string() + " -q");
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(Build(DemoVersion(dir.path(), "1.0.1"), dir / "serve/content/1.0.1", "--sign " + (dir / "k.key").string()).status, 0);
  WriteFile(dir / "serve/versions.json",
            R"({"releases": [{"appVersion": "1.0.0", "resVersion": "1.0.1", "urls": "content/1.0.1"}]})");
  Server server(dir / "serve", FreePort());
  const ListKey pub = ListKeys::ParsePublicKey(ReadFile(dir / "k.pub"));
  // The game takes the key as hex text in its settings, whereas the update command above was given
  // the path of the .pub file.
  WriteFile(dir / "settings.ini", "useHotUpdate = true\nversionCheckUrl = " + server.url("VersionsCheck/Android") +
                                      "\ncontentListKey = " + ListKeys::Hex(pub.data(), pub.size()) + "\n");
  r = RunPethost("run " + (dir / "demo.apk").string() + " --data " + (dir / "data").string() + " --settings " +
                 (dir / "settings.ini").string() + " --after-init 2 --seconds 30");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Event ApplyFinished"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "data/download/_list").empty(), false);
  // ApplyFinished also appears in a run without a key, so it proves nothing about signatures. The
  // record of the accepted list does, and it must parse before its version can be read.
  const auto accepted = BundleSolution::AcceptedList::Parse(ReadFile(dir / "data/update/list.accepted"));
  ASSERT_TRUE(accepted) << "the signature was not checked";
  EXPECT_EQ(accepted->version, "1.0.1");
}

}  // namespace
