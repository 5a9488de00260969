/*
 * Checks how HTTP Date headers become local time, and how that time is fetched from real servers
 * on the loopback. The pure conversion tests need only a pinned time zone; the live ones add TLS
 * servers shared by the whole suite and step the engine until the component has its answer. Engine
 * time is virtual but the network is real, so the loops wait a little between frames and stop at a
 * wall-clock deadline. The last test polls a plain HTTP page and counts the requests from the
 * server's side.
 */
#include "services/NetMgr.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "shell/AppConst.h"
#include "support/net/nginx_server.h"
#include "support/temp_dir.h"

namespace {

using LuaFramework::RunSettings;
using services::DateTime;
using services::NetMgr;
using testing_support::TempDir;
using testing_support::net::NginxServer;

// Pins the zone and culture that the expected texts depend on; without it the results would follow
// the machine running the tests. The live tests derive from it too.
class FixedZone : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = engine::Platform::Current();
    engine::Platform::Current().timeZone = "Asia/Shanghai";  // UTC+8, no daylight saving
    engine::Platform::Current().locale = "zh-CN";
    engine::Console::SetSink([](engine::LogType, std::string_view) {});
  }
  void TearDown() override {
    engine::Platform::Set(saved_);
    // Settings outlive a test unless cleared, so a site list or CA file written by one would steer
    // the next.
    RunSettings::Clear();
  }
  engine::PlatformProfile saved_;
};

using Gmt2Local = FixedZone;

TEST_F(Gmt2Local, ParsesTheUsualFormsAndRejectsTheRest) {
  struct Case {
    const char* header;
    DateTime local;
  };
  // Every rejected header yields this one value, so callers see a failed parse as the first
  // instant of year 1 rather than as an exception.
  const DateTime min = DateTime::MinValue();
  // Worked case for -0500: 20:30:05 plus 5 hours is 01:30:05 UTC on the 26th, and plus 8 is
  // 09:30:05 in Shanghai. The range is checked in UTC as well as locally: year 1 with +0100 falls
  // at 23:00 UTC on the day before, and is rejected although Shanghai's 8:05:43 offset would bring
  // it back to 07:05:43 on 1 January.
  const Case cases[] = {
      {"Fri, 25 Dec 2026 20:30:05 GMT", {2026, 12, 26, 4, 30, 5}},   // crosses midnight in UTC+8
      {"Thu, 31 Dec 2026 15:59:59 GMT", {2026, 12, 31, 23, 59, 59}},
      {"Thu, 29 Feb 2024 00:00:00 GMT", {2024, 2, 29, 8, 0, 0}},
      {"Fri, 25 Dec 2026 20:30:05 +0800", {2026, 12, 25, 20, 30, 5}},  // another zone: the same instant
      {"Fri, 25 Dec 2026 20:30:05 +08:00", {2026, 12, 25, 20, 30, 5}},
      {"Fri, 25 Dec 2026 20:30:05 -0500", {2026, 12, 26, 9, 30, 5}},
      {"Sat, 25 Dec 2026 20:30:05 GMT", min},   // weekday does not match the date
      {"Fri, 32 Dec 2026 20:30:05 GMT", min},
      {"Fri, 29 Feb 2026 20:30:05 GMT", min},   // not a leap year
      {"Fri, 25 Dec 2026 24:00:00 GMT", min},
      {"Fri, 25 Dec 2026 20:30:05 gmt", min},
      {"Fri, 25 Dec 2026 20:30:05 GMT junk", min},
      {"Fri, 25 Dec 2026 20:30:05", min},
      {"Mon, 01 Jan 0001 00:00:00 GMT", {1, 1, 1, 8, 5, 43}},  // Shanghai kept local mean time then
      {"Fri, 31 Dec 9999 15:59:59 GMT", {9999, 12, 31, 23, 59, 59}},
      {"Mon, 01 Jan 0001 00:00:00 +0100", min},  // before the first day of year 1
      {"Fri, 31 Dec 9999 20:00:00 GMT", min},     // past the last day of 9999 in UTC+8
      {"yesterday", min},
      {"", min},
  };
  for (const auto& c : cases) {
    const DateTime got = NetMgr::GMT2Local(c.header);
    EXPECT_EQ(got, c.local) << c.header << " -> " << services::DefaultText(got, "invariant");
  }
}

TEST_F(Gmt2Local, DefaultTextFollowsTheCulture) {
  // Single-digit month, day and minute together with an afternoon hour expose the padding and
  // 12-hour rules of each culture. The unknown name "xx" falls back to a padded month/day/year
  // form.
  const DateTime t{2026, 3, 7, 13, 5, 9};
  EXPECT_EQ(services::DefaultText(t, "zh-CN"), "2026/3/7 13:05:09");
  EXPECT_EQ(services::DefaultText(t, "en-US"), "3/7/2026 1:05:09 PM");
  EXPECT_EQ(services::DefaultText(t, "de-DE"), "07.03.2026 13:05:09");
  EXPECT_EQ(services::DefaultText(DateTime::MinValue(), "xx"), "01/01/0001 00:00:00");
}

// Five time sources on the loopback, all speaking TLS with certificates made for the test:
// nginx (sends a Date header), an httplib server without one or with a malformed one, a server
// whose certificate the client does not trust, and a port where nothing listens.
class NetMgrLive : public FixedZone {
 protected:
  // Runs once for all tests of the fixture, which is why the servers and ports are static members:
  // certificates and server processes are made a single time and shared.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    std::filesystem::create_directories(dir_->path() / "trusted");
    std::filesystem::create_directories(dir_->path() / "untrusted");
    std::filesystem::create_directories(dir_->path() / "www");
    testing_support::WriteFile(dir_->path() / "www" / "index.html", "<html>pets</html>\n");
    trusted_ = testing_support::net::MakeSelfSignedCertificate(dir_->path() / "trusted", "IP:127.0.0.1");
    // Both certificates are made for the same address, so the stranger differs from the good
    // server only in not being the one the client is told to accept.
    auto untrusted = testing_support::net::MakeSelfSignedCertificate(dir_->path() / "untrusted", "IP:127.0.0.1");
    nginx_ = std::make_unique<NginxServer>(NginxServer::Options{dir_->path() / "www", trusted_.cert, trusted_.key, {}});
    stranger_ = std::make_unique<NginxServer>(NginxServer::Options{dir_->path() / "www", untrusted.cert, untrusted.key, {}});
    plain_ = std::make_unique<httplib::SSLServer>(trusted_.cert.c_str(), trusted_.key.c_str());
    plain_->Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("no date", "text/plain"); });
    plain_->Get("/bad", [](const httplib::Request&, httplib::Response& res) {
      // The header has the right shape but hour 25 and minute 61, so it gets past a check for
      // presence and must fail in the parser.
      res.set_header("Date", "Fri, 25 Dec 2026 25:61:00 GMT");
      res.set_content("bad date", "text/plain");
    });
    // Binding comes first and on its own, so the port is known here before the thread starts
    // serving. The loop below then waits for the server to run, so that no test connects too
    // early.
    plainPort_ = plain_->bind_to_any_port("127.0.0.1");
    plainThread_ = std::thread([] { plain_->listen_after_bind(); });
    while (!plain_->is_running()) std::this_thread::yield();
    // A port that was free a moment ago and that no server here takes, which gives the case of a
    // refused connection.
    closedPort_ = testing_support::net::FreeLoopbackPort();
  }
  static void TearDownTestSuite() {
    // stop makes listen_after_bind return, and only then can join finish. The server object is
    // released after the join because the thread uses it, and the directory goes last because the
    // servers were given paths inside it.
    plain_->stop();
    plainThread_.join();
    plain_.reset();
    nginx_.reset();
    stranger_.reset();
    dir_.reset();
  }

  void SetUp() override {
    FixedZone::SetUp();
    // Written for each test because the base TearDown clears all settings. Naming only the trusted
    // certificate is what makes the stranger's connection fail.
    RunSettings::Set("NetMgr.CaFile", trusted_.cert.string());
    RunSettings::Set("NetMgr.Timeout", "5");
  }

  static std::string Plain(const std::string& path = "/") { return "https://127.0.0.1:" + std::to_string(plainPort_) + path; }
  static std::string Closed() { return "https://127.0.0.1:" + std::to_string(closedPort_) + "/"; }

  // Runs frames until the query has been answered (or a real-time limit passes); returns every
  // answer the callback received.
  std::vector<std::string> Query(const std::vector<std::string>& sites, NetMgr** out = nullptr) {
    std::string list;
    for (const auto& s : sites) list += (list.empty() ? "" : ",") + s;
    // The site list is a comma-separated setting and is in place before the component is created
    // and the query starts.
    RunSettings::Set("NetMgr.Sites", list);
    auto obj = engine::SceneObject::Create("Net");
    auto* mgr = obj->AddComponent<NetMgr>();
    engine_.Step(0.016);
    std::vector<std::string> answers;
    mgr->StartGetTimers([&](const std::string& s) { answers.push_back(s); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // After the answer, keep running until every request has ended: late answers must be dropped.
    do {
      // Waits for real network progress before the next frame; without it the loop would spin
      // through virtual frames while the sockets had done nothing.
      mgr->WaitForNetwork(20);
      engine_.Step(0.016);
    } while ((mgr->querying() || mgr->inFlight() > 0) && std::chrono::steady_clock::now() < deadline);
    if (out) *out = mgr;
    // The fixture keeps the scene object alive after the return, so the pointer handed out through
    // out can still be read by the test.
    objects_.push_back(obj);
    return answers;
  }
  // The date part of the local time, cut at the first space: "2026/3/7 13:05:09" gives "2026/3/7".
  static std::string TodayHere() {
    const auto local = services::ToLocal(static_cast<int64_t>(engine::Platform::UtcNow()));
    const std::string text = services::DefaultText(local, "zh-CN");
    return text.substr(0, text.find(' '));
  }

  // Declared before objects_ and therefore destroyed after it, so the scene objects go while their
  // engine still exists.
  engine::Engine engine_{std::make_shared<engine::VirtualClock>()};
  std::vector<engine::SceneObjectPtr> objects_;
  static inline std::unique_ptr<TempDir> dir_;
  static inline testing_support::net::TestCertificate trusted_;
  static inline std::unique_ptr<NginxServer> nginx_, stranger_;
  static inline std::unique_ptr<httplib::SSLServer> plain_;
  static inline std::thread plainThread_;
  static inline int plainPort_ = 0, closedPort_ = 0;
};

TEST_F(NetMgrLive, TheOnlySourceWithADateAnswersOnceWithTodaysDate) {
  // The date is taken before and after the query, since midnight in Shanghai may pass in between;
  // either value is then correct.
  const std::string before = TodayHere();
  NetMgr* mgr = nullptr;
  auto answers = Query({Plain(), Plain("/bad"), stranger_->url() + "/", Closed(), nginx_->url() + "/"}, &mgr);
  const std::string after = TodayHere();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0] == before || answers[0] == after) << answers[0];
  // The count reaches 4 even if nginx answers first, because Query goes on until no request is in
  // flight and late failures are still counted.
  EXPECT_EQ(mgr->autoIndexCounts, 4) << "no Date, a malformed Date, an untrusted certificate, nobody listening";
  EXPECT_FALSE(mgr->querying());
}

TEST_F(NetMgrLive, FiveFailuresAnswerErrorOnce) {
  NetMgr* mgr = nullptr;
  // With no usable date from any of the five sites, the single "Error" comes only when all have
  // failed: one answer, five counted failures.
  auto answers = Query({Plain(), Plain("/bad"), stranger_->url() + "/", Closed(), Plain()}, &mgr);
  EXPECT_EQ(answers, std::vector<std::string>{"Error"});
  EXPECT_EQ(mgr->autoIndexCounts, 5);
}

TEST_F(NetMgrLive, AnUntrustedCertificateFailsEvenWithADate) {
  // nginx always sends a Date; behind a certificate the client does not trust it must not count.
  auto answers = Query({stranger_->url() + "/"});
  // One listed site needs just one failure for "Error", so the limit follows the length of the
  // list and is not fixed at five.
  EXPECT_EQ(answers, std::vector<std::string>{"Error"});
}

TEST_F(NetMgrLive, ASecondQueryWhileOneRunsIsIgnored) {
  RunSettings::Set("NetMgr.Sites", nginx_->url() + "/");
  auto obj = engine::SceneObject::Create("Net");
  auto* mgr = obj->AddComponent<NetMgr>();
  engine_.Step(0.016);
  std::vector<std::string> first, second;
  mgr->StartGetTimers([&](const std::string& s) { first.push_back(s); });
  // Starts in the same frame as the first query, which Query() cannot do. The second callback is
  // dropped, not queued: it stays empty after the first has its answer.
  mgr->StartGetTimers([&](const std::string& s) { second.push_back(s); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (mgr->querying() && std::chrono::steady_clock::now() < deadline) {
    mgr->WaitForNetwork(20);
    engine_.Step(0.016);
  }
  EXPECT_EQ(first.size(), 1u);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(NetMgr::instance.get(), mgr);
}

// The time page is polled with one request in flight, never one per frame; a blank page leaves
// the device's own local month and day.
TEST_F(FixedZone, TheTimePageIsPolledOneRequestAtATime) {
  // The handler runs on the server's threads while the test reads these, hence the atomics.
  // inFlight is the current number of requests, most its highest value and hits the total.
  std::atomic<int> inFlight{0}, most{0}, hits{0};
  std::atomic<bool> blank{true};
  httplib::Server server;
  server.Get("/cgi-bin/gts/time5a.pr", [&](const httplib::Request&, httplib::Response& res) {
    const int now = ++inFlight;
    most = std::max(most.load(), now);
    ++hits;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a slow page: frames go on meanwhile
    res.set_content(blank ? "  \n" : "t=1798180205.123", "text/plain");
    --inFlight;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::yield();
  RunSettings::Set("NetWorkTime.Url", "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/gts/time5a.pr?a=1");
  // 2026-12-24 23:30 UTC is already the 25th in UTC+8.
  engine::Platform::SetUtcClock([] { return services::DateTime{2026, 12, 24, 23, 30, 0}.ToEpochSeconds() + 0.0; });

  engine::Engine eng(std::make_shared<engine::VirtualClock>());
  auto obj = engine::SceneObject::Create("Time");
  auto* poll = obj->AddComponent<services::NetWorkTime>();
  int frames = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // hits rises when a request enters the handler, so with one request at a time a third hit means
  // two blank replies are already complete.
  while (hits < 3 && std::chrono::steady_clock::now() < deadline) {
    eng.Step(0.016);
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // real network time between frames
  }
  // 23:30 UTC on the 24th plus 8 hours is 07:30 on the 25th, so a UTC date would show up here as
  // 12_24.
  EXPECT_EQ(poll->monthAndDay, "12_25");
  blank = false;
  const int before = hits;
  while (hits < before + 2 && std::chrono::steady_clock::now() < deadline) {
    eng.Step(0.016);
    ++frames;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server.stop();
  t.join();
  // The base fixture restores the profile and the settings; the replaced clock is put back here,
  // or later tests would stay in December 2026.
  engine::Platform::SetUtcClock(nullptr);
  EXPECT_EQ(most, 1);
  // A frame sleeps at least 1 ms and the page takes 20 ms, so up to about twenty frames pass per
  // request; one request in three frames is a generous limit.
  EXPECT_LT(poll->requestsSent(), frames / 3) << "not one request per frame";
  EXPECT_GE(hits, 5);
}

}  // namespace
