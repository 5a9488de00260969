// The local version comparison and the version check with the server.
#include <gtest/gtest.h>

#include <optional>

#include "../support/net/fault_server.h"
#include "../support/net/nginx_server.h"
#include "engine/net/ContentServer.h"
#include "update/VersionCheck.h"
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

}  // namespace
