// The local version comparison and the version check with the server.
#include <gtest/gtest.h>

#include <optional>

#include "../support/net/fault_server.h"
#include "../support/net/nginx_server.h"
#include "engine/net/ContentServer.h"
#include "update/VersionCheck.h"
#include "log_capture.h"
#include "update_flow_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace BundleSolutionSDK;

struct Local {
  std::string app, res;
  bool changed = false;
  int calls = 0;
};

Local RunLocal(updatetest::FlowWorld& world) {
  Local out;
  VersionCheck::GetAppVersion(world.resources, [&](const std::string& a, const std::string& r, bool c) {
    out.app = a;
    out.res = r;
    out.changed = c;
    ++out.calls;
  });
  world.RunUntil([&] { return out.calls > 0; }, 10);
  return out;
}

TEST(VersionCheckTest, StatesOverSuccessiveStarts) {
  updatetest::FlowWorld world;
  world.SetBuild("1.0.3");
  Local first = RunLocal(world);
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.app, "1.0");
  EXPECT_EQ(first.res, "1.0.3");
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(AppVersionState::appVersionState, "Initialzie");

  VersionCheck::SetPreAppVersion("1.0.3");
  EXPECT_FALSE(RunLocal(world).changed);
  EXPECT_EQ(AppVersionState::appVersionState, "Common");

  world.SetBuild("1.0.4");
  EXPECT_TRUE(RunLocal(world).changed);
  EXPECT_EQ(AppVersionState::appVersionState, "UpdateNow");

  // Without "resVer" (or without a configuration at all) the version counts as changed.
  world.resources->SetText(VersionCheck::kBuildConfigPath, R"({"appVer": "1.0", "resVer": 7})");
  EXPECT_TRUE(RunLocal(world).changed);
  world.resources->assets.erase(VersionCheck::kBuildConfigPath);
  Local none = RunLocal(world);
  EXPECT_TRUE(none.changed);
  EXPECT_EQ(none.res, "");
}

struct Server {
  std::string parent, current, urls;
  bool need = false;
  int calls = 0;
};

class ServerCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.SetBuild("1.0.3"); }
  Server Run() {
    Server s;
    VersionCheck::CurrentVersionCheck(
        world_.resources,
        [&s](const std::string& p, const std::string& c, bool n, const std::string& u) {
          s.parent = p;
          s.current = c;
          s.need = n;
          s.urls = u;
          ++s.calls;
        },
        &world_.driver);
    world_.RunUntil([&] { return s.calls > 0; });
    for (int i = 0; i < 5; ++i) world_.Frame();  // a second call would show up here
    return s;
  }
  // Servers outlive the world, whose driver closes its connections first.
  std::unique_ptr<testing_support::net::FaultServer> fault_;
  std::unique_ptr<engine::ContentServer> content_;
  updatetest::FlowWorld world_;
};

TEST_F(ServerCheckTest, AsksWithTheVersionsAndFollowsTheAnswer) {
  updatetest::Scratch content;
  updatetest::WriteFile(content / "versions.json",
                        R"({"releases": [{"appVersion": "1.0", "resVersion": "1.0.7", "urls": "content/1.0.7"}]})");
  engine::ContentServer::Options options;
  options.root = content.path();
  options.port = 0;
  content_ = std::make_unique<engine::ContentServer>(options);
  content_->Start();
  LuaFramework::RunSettings::Set("versionCheckUrl", content_->BaseUrl() + "/VersionsCheck/Android");
  Server s = Run();
  EXPECT_EQ(s.calls, 1);
  EXPECT_TRUE(s.need);
  EXPECT_EQ(s.current, "1.0.7");
  EXPECT_EQ(s.urls, content_->BaseUrl() + "/content/1.0.7");
}

TEST_F(ServerCheckTest, EveryFailureCallsBackOnceWithoutAnUpdate) {
  fault_ = std::make_unique<testing_support::net::FaultServer>();
  auto& server = *fault_;
  server.SetFile("VersionsCheck/Android", R"({"parentVersion": "1.0", "currentVersion": "2", "needUpdates": true})");
  server.SetFile("bad/Android", "{not json");
  server.SetFile("far/Android",
                 R"({"parentVersion": "1", "currentVersion": "2", "needUpdates": true, "urls": "http://cdn.example.com/c"})");
  struct Case {
    std::string url;
    const char* why;
  };
  const int closedPort = testing_support::net::FreeLoopbackPort();
  for (const Case& c : {Case{"", "no address"},
                        Case{"http://version.example.com/VersionsCheck/Android", "plain http to another host"},
                        Case{server.url() + "/VersionsCheck/Android", "urls missing"},
                        Case{server.url() + "/bad/Android", "not JSON"},
                        Case{server.url() + "/missing/Android", "404"},
                        Case{server.url() + "/far/Android", "content address refused"},
                        Case{"http://127.0.0.1:" + std::to_string(closedPort) + "/VersionsCheck/Android", "no server"}}) {
    LuaFramework::RunSettings::Set("versionCheckUrl", c.url);
    Server s = Run();
    EXPECT_EQ(s.calls, 1) << c.why;
    EXPECT_FALSE(s.need) << c.why;
  }
  server.SetFault(testing_support::net::Fault::Status500, 1);
  LuaFramework::RunSettings::Set("versionCheckUrl", server.url() + "/far/Android");
  LuaFramework::RunSettings::Set("allowInsecureHttp", "true");
  EXPECT_FALSE(Run().need);  // the 500
  EXPECT_TRUE(Run().need);   // the development setting lets the far address through
}

TEST(VersionAnswerTest, QueryCarriesTheVersionsPercentEncoded) {
  EXPECT_EQ(VersionCheck::QueryUrl("https://v.example.com/VersionsCheck/Android", "1.0 beta", "r&1", "Android"),
            "https://v.example.com/VersionsCheck/Android?appVersion=1.0%20beta&resVersion=r%261&platform=Android");
  EXPECT_THROW(VersionCheck::ParseAnswer(R"({"needUpdates": "yes", "parentVersion": "", "currentVersion": "", "urls": ""})"),
               std::runtime_error);
  auto a = VersionCheck::ParseAnswer(R"({"needUpdates": false, "parentVersion": "1", "currentVersion": "1", "urls": ""})");
  EXPECT_FALSE(a.needUpdates);
}

// The static form: one version file for every build, decided by the client.
TEST_F(ServerCheckTest, AVersionFileIsDecidedByTheClientForItsOwnBuild) {
  fault_ = std::make_unique<testing_support::net::FaultServer>();
  auto& server = *fault_;
  server.SetFile("site/VersionsCheck/Android", R"({"parentVersions": {
      "0.9": {"currentVersion": "0.9.2", "urls": "../content/0.9.2"},
      "1.0": {"currentVersion": "1.0.7", "urls": "../content/1.0.7"}}})");
  server.SetFile("site/content/1.0.7/_list", "config 1 00000000000000000000000000000000\n");
  server.SetFile("same/VersionsCheck/Android", R"({"parentVersions": {"1.0": {"currentVersion": "1.0.3", "urls": "/x"}}})");
  server.SetFile("other/VersionsCheck/Android", R"({"parentVersions": {"2.0": {"currentVersion": "2.0.1", "urls": "/c"}}})");
  server.SetFile("gone/VersionsCheck/Android", R"({"parentVersions": {"1.0": {"currentVersion": "1.0.8", "urls": "../c/1.0.8"}}})");
  server.SetFile("cut/VersionsCheck/Android", R"({"parentVersions": {"1.0": {"currentVer)");

  LuaFramework::RunSettings::Set("versionCheckUrl", server.url() + "/site/VersionsCheck/Android");
  Server s = Run();
  EXPECT_EQ(s.calls, 1);
  EXPECT_TRUE(s.need);
  EXPECT_EQ(s.parent, "1.0");
  EXPECT_EQ(s.current, "1.0.7");
  EXPECT_EQ(s.urls, server.url() + "/site/content/1.0.7");

  LuaFramework::RunSettings::Set("versionCheckUrl", server.url() + "/same/VersionsCheck/Android");
  s = Run();
  EXPECT_FALSE(s.need) << "the build already has the newest content";
  EXPECT_EQ(s.current, "1.0.3");

  {  // a build the file does not know: no update and one line saying so
    AnyLog log;
    LuaFramework::RunSettings::Set("versionCheckUrl", server.url() + "/other/VersionsCheck/Android");
    s = Run();
    EXPECT_EQ(s.calls, 1);
    EXPECT_FALSE(s.need);
    int lines = 0;
    for (const auto& l : log.lines) lines += l.find("Version check") != std::string::npos;
    EXPECT_EQ(lines, 1);
    EXPECT_TRUE(log.Has("no entry for build 1.0"));
  }
  {  // an entry whose folder is not in place: a failed check, asked again at the next start
    AnyLog log;
    LuaFramework::RunSettings::Set("versionCheckUrl", server.url() + "/gone/VersionsCheck/Android");
    EXPECT_FALSE(Run().need);
    EXPECT_TRUE(log.Has("content 1.0.8 is not in place: status 404 for " + server.url() + "/gone/c/1.0.8/_list"));
    server.SetFile("gone/c/1.0.8/_list", "");
    s = Run();
    EXPECT_TRUE(s.need) << "an empty list still marks a folder in place";
    EXPECT_EQ(s.urls, server.url() + "/gone/c/1.0.8");
  }
  {
    AnyLog log;
    LuaFramework::RunSettings::Set("versionCheckUrl", server.url() + "/cut/VersionsCheck/Android");
    s = Run();
    EXPECT_EQ(s.calls, 1);
    EXPECT_FALSE(s.need);
    EXPECT_TRUE(log.Has("malformed answer"));
  }
}

TEST(VersionAnswerTest, VersionFileEntriesAndTheirFaults) {
  const std::string url = "https://cdn.example.com/game/VersionsCheck/Android?appVersion=1.0";
  auto a = VersionCheck::ReadAnswer(R"({"parentVersions": {"1.0": {"currentVersion": "1.1", "urls": "../content/1.1/"}}})",
                                    "1.0", "1.0.3", url);
  EXPECT_TRUE(a.needUpdates && a.fromVersionFile && a.listed);
  EXPECT_EQ(a.urls, "https://cdn.example.com/game/content/1.1/");
  // Versions are only compared for equality: an older currentVersion is a roll-back.
  EXPECT_TRUE(VersionCheck::ReadAnswer(R"({"parentVersions": {"1.0": {"currentVersion": "1.0.1", "urls": "c"}}})", "1.0",
                                       "1.0.3", url).needUpdates);
  a = VersionCheck::ReadAnswer(R"({"parentVersions": {}})", "1.0", "1.0.3", url);
  EXPECT_FALSE(a.listed || a.needUpdates);
  // The per-client form goes on as before.
  a = VersionCheck::ReadAnswer(R"({"needUpdates": true, "parentVersion": "1", "currentVersion": "2", "urls": "https://x/c"})",
                               "1.0", "1.0.3", url);
  EXPECT_TRUE(a.needUpdates);
  EXPECT_FALSE(a.fromVersionFile);
  for (const char* bad : {R"({"parentVersions": []})", R"({"parentVersions": {"1.0": "1.1"}})",
                          R"({"parentVersions": {"1.0": {"urls": "c"}}})",
                          R"({"parentVersions": {"1.0": {"currentVersion": "1.1", "urls": ""}}})",
                          R"({"parentVersions": {"1.0": {"currentVersion": 11, "urls": "c"}}})", R"({"parentVersions": {"1.0)",
                          "", "<html>503</html>"})
    EXPECT_THROW(VersionCheck::ReadAnswer(bad, "1.0", "1.0.3", url), std::runtime_error) << bad;
}

TEST(VersionAnswerTest, ContentAddressesResolveAgainstTheVersionFile) {
  const std::string base = "https://cdn.example.com/game/VersionsCheck/Android?appVersion=1.0&resVersion=1";
  struct Case {
    const char* ref;
    const char* resolved;
  };
  for (const Case& c : {Case{"../content/1.1", "https://cdn.example.com/game/content/1.1"},
                        Case{"content/1.1", "https://cdn.example.com/game/VersionsCheck/content/1.1"},
                        Case{"/content/1.1", "https://cdn.example.com/content/1.1"},
                        Case{"../../../../content/1.1", "https://cdn.example.com/content/1.1"},
                        Case{"./a/./b/../c", "https://cdn.example.com/game/VersionsCheck/a/c"},
                        Case{"..", "https://cdn.example.com/game/"},
                        Case{"//other.example.com/c", "https://other.example.com/c"},
                        Case{"https://other.example.com/c/1.1", "https://other.example.com/c/1.1"},
                        Case{"http://127.0.0.1:8080/c", "http://127.0.0.1:8080/c"}})
    EXPECT_EQ(VersionCheck::ResolveUrl(base, c.ref), c.resolved) << c.ref;
  EXPECT_EQ(VersionCheck::ResolveUrl("http://127.0.0.1:99", "c/1"), "http://127.0.0.1:99/c/1");
}

}  // namespace
