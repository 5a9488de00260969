#include "engine/net/WebRequest.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/engine.h"
#include "engine/core/stream.h"
#include "engine/net/UrlPolicy.h"
#include "net_test_util.h"
#include "support/net/fault_server.h"
#include "support/net/nginx_server.h"
#include "support/temp_dir.h"

namespace {

using engine::WebRequest;
using engine::WebRequestDriver;
using engine::WebRequestPtr;
using nettest::Body;
using nettest::PumpUntilDone;
using nettest::TestBytes;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::net::Fault;
using testing_support::net::FaultServer;
using testing_support::net::NginxServer;

WebRequestPtr Ranged(const std::string& url, int64_t offset, int64_t length) {
  auto r = WebRequest::Get(url);
  r->SetRequestHeader("Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
  return r;
}

engine::Routine AwaitText(WebRequestPtr req, engine::Engine* e, int64_t* frame, std::string* text) {
  // Named, not a temporary inside co_await: GCC 12 destroys such a lambda temporary twice.
  engine::Until done([req] { return req->IsDone(); });
  co_await done;
  *frame = e->time().frameCount;
  *text = req->Text();
}

// One nginx for the whole suite: starting it per test would dominate the run time.
class NginxWebRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    content_ = std::make_unique<TempDir>();
    WriteFile(content_->path() / "big.bin", TestBytes(200000));
    WriteFile(content_->path() / "hello.txt", "hello, pet\n");
    nginx_ = std::make_unique<NginxServer>(NginxServer::Options{content_->path(), {}, {}, {}});
  }
  static void TearDownTestSuite() {
    nginx_.reset();
    content_.reset();
  }
  std::string Url(const std::string& name) const { return nginx_->url() + "/" + name; }

  static inline std::unique_ptr<TempDir> content_;
  static inline std::unique_ptr<NginxServer> nginx_;
  WebRequestDriver driver_;
};

TEST_F(NginxWebRequestTest, GetReturnsStatusHeadersTextAndBytes) {
  auto text = WebRequest::Get(Url("hello.txt"));
  auto bytes = WebRequest::Get(Url("big.bin"));
  text->Send(driver_);
  bytes->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, text));
  ASSERT_TRUE(PumpUntilDone(driver_, bytes));

  EXPECT_FALSE(text->IsNetworkError());
  EXPECT_EQ(text->Error(), "");
  EXPECT_EQ(text->ResponseCode(), 200);
  EXPECT_EQ(text->Text(), "hello, pet\n");
  EXPECT_EQ(text->GetResponseHeader("content-length"), "11");  // names match in any case
  EXPECT_EQ(text->GetResponseHeader("Server").rfind("nginx", 0), 0u);
  EXPECT_EQ(text->GetResponseHeader("X-Missing"), "");

  EXPECT_EQ(bytes->ResponseCode(), 200);
  EXPECT_EQ(Body(*bytes), TestBytes(200000));  // zero bytes and high bytes survive
}

TEST_F(NginxWebRequestTest, RangedGetAnswersThePartAskedFor) {
  struct Case {
    int64_t offset, length;
    const char* contentRange;
  };
  const Case cases[] = {
      {0, 65536, "bytes 0-65535/200000"},
      {65536, 65536, "bytes 65536-131071/200000"},  // both ends inclusive
      {196608, 3392, "bytes 196608-199999/200000"},  // the short last chunk
      {199999, 1, "bytes 199999-199999/200000"},
  };
  const std::string all = TestBytes(200000);
  for (const Case& c : cases) {
    auto r = Ranged(Url("big.bin"), c.offset, c.length);
    r->Send(driver_);
    ASSERT_TRUE(PumpUntilDone(driver_, r));
    SCOPED_TRACE(c.contentRange);
    EXPECT_FALSE(r->IsNetworkError());
    EXPECT_EQ(r->ResponseCode(), 206);
    EXPECT_EQ(r->GetResponseHeader("Content-Range"), c.contentRange);
    EXPECT_EQ(Body(*r), all.substr(static_cast<size_t>(c.offset), static_cast<size_t>(c.length)));
  }
}

TEST_F(NginxWebRequestTest, HttpErrorStatusIsNotANetworkError) {
  auto missing = WebRequest::Get(Url("nope.bin"));
  auto beyond = Ranged(Url("big.bin"), 200000, 10);
  missing->Send(driver_);
  beyond->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, missing));
  ASSERT_TRUE(PumpUntilDone(driver_, beyond));
  EXPECT_FALSE(missing->IsNetworkError());
  EXPECT_EQ(missing->ResponseCode(), 404);
  EXPECT_NE(missing->Text().find("404"), std::string::npos);  // the server's error page is the body
  EXPECT_EQ(beyond->ResponseCode(), 416);
}

TEST_F(NginxWebRequestTest, ManyRangesInFlightAllCompleteCorrectly) {
  const std::string all = TestBytes(200000);
  std::vector<WebRequestPtr> requests;
  for (int64_t off = 0; off < 200000; off += 16384)
    requests.push_back(Ranged(Url("big.bin"), off, std::min<int64_t>(16384, 200000 - off)));
  for (auto& r : requests) r->Send(driver_);
  EXPECT_EQ(driver_.InFlight(), static_cast<int>(requests.size()));
  ASSERT_TRUE(nettest::PumpUntil(driver_, [&] { return driver_.InFlight() == 0; }));
  std::string joined;
  for (auto& r : requests) {
    ASSERT_TRUE(r->IsDone());
    ASSERT_EQ(r->ResponseCode(), 206) << r->Error();
    joined += Body(*r);
  }
  EXPECT_EQ(joined, all);
}

TEST_F(NginxWebRequestTest, ARoutineWaitsForTheRequestAcrossFrames) {
  auto clock = std::make_shared<engine::VirtualClock>();
  engine::Engine engine(clock);
  engine::PollWebRequestsEachFrame(engine, driver_);
  auto r = WebRequest::Get(Url("hello.txt"));
  int64_t doneFrame = -1;
  std::string seen;
  r->Send(driver_);
  engine.routines().Start(nullptr, AwaitText(r, &engine, &doneFrame, &seen));
  for (int i = 0; i < 600 && doneFrame < 0; ++i) {
    engine.Step(1.0 / 60);
    if (doneFrame < 0) driver_.Wait(5);
  }
  EXPECT_EQ(seen, "hello, pet\n");
  EXPECT_GT(doneFrame, 0);
  EXPECT_EQ(driver_.InFlight(), 0);
}

// The fault server answers on loopback; each test gets a fresh one. The driver is declared
// after the server so its connections close before the server stops.
class FaultWebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { server_.SetFile("data.bin", TestBytes(1000, 7)); }
  std::string Url() const { return server_.url() + "/data.bin"; }

  FaultServer server_;
  WebRequestDriver driver_;
};

// Under the virtual clock a request is done at the start of the frame after it was sent: never
// earlier however fast the server, never later however slow.
TEST_F(FaultWebRequestTest, UnderTheVirtualClockARequestIsDoneInTheNextFrame) {
  auto clock = std::make_shared<engine::VirtualClock>();
  engine::Engine engine(clock);
  engine::PollWebRequestsEachFrame(engine, driver_);
  engine.Step(1.0 / 60);
  auto first = WebRequest::Get(Url());
  auto second = WebRequest::Get(Url());
  first->Send(driver_);
  second->Send(driver_);
  // The answers arrive while the frame has not ended; they stay unseen.
  for (int i = 0; i < 200 && server_.Requests().size() < 2; ++i) {
    driver_.Poll();
    driver_.Wait(1);
  }
  for (int i = 0; i < 50; ++i) {
    driver_.Poll();
    driver_.Wait(1);
  }
  EXPECT_FALSE(first->IsDone());
  EXPECT_FALSE(second->IsDone());
  EXPECT_EQ(driver_.InFlight(), 2);
  engine.Step(1.0 / 60);
  ASSERT_TRUE(first->IsDone());
  ASSERT_TRUE(second->IsDone());
  EXPECT_EQ(Body(*first), TestBytes(1000, 7));
  EXPECT_EQ(Body(*second), TestBytes(1000, 7));
  EXPECT_EQ(driver_.InFlight(), 0);

  // A request dropped while it waits for its frame leaves nothing behind.
  auto dropped = WebRequest::Get(Url());
  dropped->Send(driver_);
  for (int i = 0; i < 200 && server_.Requests().size() < 3; ++i) {
    driver_.Poll();
    driver_.Wait(1);
  }
  dropped.reset();
  EXPECT_EQ(driver_.InFlight(), 0);
  engine.Step(1.0 / 60);
}

TEST_F(FaultWebRequestTest, RequestHeadersAreSentAndLastValueWins) {
  auto r = WebRequest::Get(Url());
  r->SetRequestHeader("Range", "bytes=0-0");
  r->SetRequestHeader("range", "bytes=10-19");  // replaces, whatever the case
  r->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, r));
  ASSERT_EQ(server_.Requests().size(), 1u);
  EXPECT_EQ(server_.Requests()[0], "GET /data.bin bytes=10-19 -> none");
  EXPECT_EQ(Body(*r), TestBytes(1000, 7).substr(10, 10));
  EXPECT_THROW(r->SetRequestHeader("X", "y"), engine::InvalidOperationError);
  EXPECT_THROW(r->Send(driver_), engine::InvalidOperationError);
}

TEST_F(FaultWebRequestTest, MisbehavingServersAreReportedAsTheyAnswered) {
  struct Case {
    Fault fault;
    bool networkError;
    long code;
    size_t bodySize;
    const char* errorPart;
  };
  const Case cases[] = {
      {Fault::IgnoreRange, false, 200, 1000, ""},  // the caller sees 200 and must reject it
      {Fault::Truncate, false, 206, 50, ""},       // complete answer, short body: the caller checks
      {Fault::DropMidBody, true, 206, 50, "transfer closed"},
      {Fault::Status500, false, 500, 12, ""},
  };
  for (const Case& c : cases) {
    server_.SetFault(c.fault, 1);
    auto r = Ranged(Url(), 100, 100);
    r->Send(driver_);
    ASSERT_TRUE(PumpUntilDone(driver_, r));
    SCOPED_TRACE(server_.Requests().back());
    EXPECT_EQ(r->IsNetworkError(), c.networkError) << r->Error();
    EXPECT_EQ(r->ResponseCode(), c.code);
    EXPECT_EQ(r->Data().size(), c.bodySize);
    EXPECT_NE(r->Error().find(c.errorPart), std::string::npos) << r->Error();
    if (c.fault == Fault::Status500) {
      EXPECT_EQ(r->Text(), "server fault");
    }
  }
}

TEST_F(FaultWebRequestTest, ConnectionRefusedGivesTheTransportsErrorText) {
  const int port = testing_support::net::FreeLoopbackPort();
  auto r = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/x");
  r->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, r));
  EXPECT_TRUE(r->IsNetworkError());
  EXPECT_EQ(r->ResponseCode(), 0);
  EXPECT_NE(r->Error().find("onnect"), std::string::npos) << r->Error();
}

TEST_F(FaultWebRequestTest, AStalledRequestHoldsNothingElseUpAndCanBeAborted) {
  server_.SetFault(Fault::Stall, -1, "stuck.bin");
  auto stuck = WebRequest::Get(server_.url() + "/stuck.bin");
  stuck->Send(driver_);
  ASSERT_TRUE(nettest::PumpUntil(driver_, [&] { return server_.StalledNow() == 1; }));
  auto a = Ranged(Url(), 0, 500);
  auto b = Ranged(Url(), 500, 500);
  a->Send(driver_);
  b->Send(driver_);
  ASSERT_TRUE(nettest::PumpUntil(driver_, [&] { return a->IsDone() && b->IsDone(); }));
  EXPECT_EQ(Body(*a) + Body(*b), TestBytes(1000, 7));
  EXPECT_FALSE(stuck->IsDone());  // no time-out unless one is asked for
  EXPECT_EQ(driver_.InFlight(), 1);

  stuck->Abort();
  EXPECT_TRUE(stuck->IsDone());
  EXPECT_TRUE(stuck->IsNetworkError());
  EXPECT_EQ(stuck->Error(), "Request aborted");
  EXPECT_EQ(driver_.InFlight(), 0);
}

TEST_F(FaultWebRequestTest, TimeoutEndsAStalledRequest) {
  server_.SetFault(Fault::Stall);
  auto r = WebRequest::Get(Url());
  r->SetTimeout(0.2);
  r->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, r, 5));
  EXPECT_TRUE(r->IsNetworkError());
  EXPECT_NE(r->Error().find("timed out"), std::string::npos) << r->Error();
}

TEST_F(FaultWebRequestTest, DroppingARequestInFlightDetachesIt) {
  server_.SetFault(Fault::Stall);
  {
    auto r = WebRequest::Get(Url());
    r->Send(driver_);
    ASSERT_TRUE(nettest::PumpUntil(driver_, [&] { return server_.StalledNow() == 1; }));
  }
  EXPECT_EQ(driver_.InFlight(), 0);
  driver_.Poll();  // must not touch the destroyed request
  auto late = WebRequest::Get(Url());
  server_.SetFault(Fault::None);
  late->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, late));
  EXPECT_EQ(late->ResponseCode(), 200);
}

TEST_F(FaultWebRequestTest, TheLowSpeedLimitTurnsAStallIntoAFailure) {
  server_.SetFault(Fault::Stall);
  auto r = WebRequest::Get(Url());
  r->SetLowSpeedLimit(1024, 1);
  r->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, r, 10));
  EXPECT_TRUE(r->IsNetworkError());
  EXPECT_EQ(r->ErrorKind(), engine::NetworkErrorKind::Stalled) << r->Error();
}

TEST_F(FaultWebRequestTest, ABodyOverItsLimitFailsAtOnce) {
  server_.SetFault(Fault::Endless, 1);
  auto endless = Ranged(Url(), 0, 1000);
  endless->SetMaxBodyBytes(1000);
  endless->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, endless, 10)) << "an endless body was buffered";
  EXPECT_EQ(endless->ErrorKind(), engine::NetworkErrorKind::TooLarge) << endless->Error();
  EXPECT_LE(endless->Data().size(), 1000u);

  // An error page longer than the range still arrives with its status.
  server_.SetFault(Fault::Status500, 1);
  auto error = Ranged(Url(), 0, 5);
  error->SetMaxBodyBytes(5);
  error->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, error));
  EXPECT_FALSE(error->IsNetworkError()) << error->Error();
  EXPECT_EQ(error->ResponseCode(), 500);
  EXPECT_EQ(error->Text(), "server fault");

  auto fits = Ranged(Url(), 0, 1000);
  fits->SetMaxBodyBytes(1000);
  fits->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, fits));
  EXPECT_EQ(Body(*fits), TestBytes(1000, 7));
}

TEST_F(FaultWebRequestTest, EveryRedirectHopMeetsTheCheckAndKeepsTheRange) {
  server_.SetRedirect("hop1", "/hop2");
  server_.SetRedirect("hop2", "/data.bin");
  server_.SetRedirect("away", "http://content.example.com/data.bin");
  std::vector<std::string> checked;
  auto check = [&checked](const std::string& next) {
    checked.push_back(next);
    engine::UrlVerdict verdict = engine::CheckContentUrl(next, false);
    return verdict.allowed ? std::string() : verdict.reason;
  };

  auto followed = Ranged(server_.url() + "/hop1", 10, 10);
  followed->SetRedirectCheck(check);
  followed->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, followed));
  EXPECT_EQ(followed->ResponseCode(), 206) << followed->Error();
  EXPECT_EQ(Body(*followed), TestBytes(1000, 7).substr(10, 10));
  EXPECT_EQ(checked, (std::vector<std::string>{server_.url() + "/hop2", server_.url() + "/data.bin"}));
  EXPECT_EQ(followed->FinalUrl(), server_.url() + "/data.bin");
  EXPECT_EQ(server_.Requests().back(), "GET /data.bin bytes=10-19 -> none");

  auto refused = WebRequest::Get(server_.url() + "/away");
  refused->SetRedirectCheck(check);
  refused->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, refused));
  EXPECT_TRUE(refused->IsNetworkError());
  EXPECT_EQ(refused->ErrorKind(), engine::NetworkErrorKind::RedirectRefused);
  EXPECT_NE(refused->Error().find("only accepted from this machine"), std::string::npos) << refused->Error();
  EXPECT_NE(refused->Text(), "moved") << "the redirect's own body is not the answer";
}

TEST(WebRequestDriverTest, RequestsOutlivingTheirDriverEndAborted) {
  FaultServer server;
  server.SetFault(Fault::Stall);
  auto r = WebRequest::Get(server.url() + "/x");
  {
    WebRequestDriver driver;
    r->Send(driver);
    ASSERT_TRUE(nettest::PumpUntil(driver, [&] { return server.StalledNow() == 1; }));
  }
  EXPECT_TRUE(r->IsDone());
  EXPECT_EQ(r->Error(), "Request aborted");
}

// TLS is verified against the trusted authorities and the host name, always.
class HttpsWebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(content_.path() / "a.txt", "secure"); }
  TempDir content_;
  TempDir certs_;
  WebRequestDriver driver_;
};

TEST_F(HttpsWebRequestTest, CertificatesAndHostNamesAreVerified) {
  const auto ipCert = testing_support::net::MakeSelfSignedCertificate(certs_.path(), "IP:127.0.0.1");
  TempDir otherDir;
  const auto nameCert = testing_support::net::MakeSelfSignedCertificate(otherDir.path(), "DNS:pethost.invalid");
  NginxServer ipServer({content_.path(), ipCert.cert, ipCert.key, {}});
  NginxServer nameServer({content_.path(), nameCert.cert, nameCert.key, {}});

  auto untrusted = WebRequest::Get(ipServer.url() + "/a.txt");
  untrusted->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, untrusted));
  EXPECT_TRUE(untrusted->IsNetworkError());
  EXPECT_NE(untrusted->Error().find("certificate"), std::string::npos) << untrusted->Error();

  driver_.SetCertificateAuthorities(ipCert.cert.string());
  auto trusted = WebRequest::Get(ipServer.url() + "/a.txt");
  trusted->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, trusted));
  EXPECT_FALSE(trusted->IsNetworkError()) << trusted->Error();
  EXPECT_EQ(trusted->Text(), "secure");

  // Trusted issuer, but the certificate names another host.
  driver_.SetCertificateAuthorities(nameCert.cert.string());
  auto wrongHost = WebRequest::Get(nameServer.url() + "/a.txt");
  wrongHost->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, wrongHost));
  EXPECT_TRUE(wrongHost->IsNetworkError());
  EXPECT_NE(wrongHost->Error().find("127.0.0.1"), std::string::npos) << wrongHost->Error();
}

TEST_F(HttpsWebRequestTest, RedirectsAreFollowedButNeverFromHttpsToHttp) {
  const auto cert = testing_support::net::MakeSelfSignedCertificate(certs_.path(), "IP:127.0.0.1");
  NginxServer plain({content_.path(), {}, {}, "location = /moved { return 302 /a.txt; }"});
  NginxServer secure({content_.path(), cert.cert, cert.key,
                      "location = /moved { return 302 /a.txt; }\n"
                      "location = /downgrade { return 302 " + plain.url() + "/a.txt; }"});
  driver_.SetCertificateAuthorities(cert.cert.string());

  for (const std::string& url : {plain.url() + "/moved", secure.url() + "/moved"}) {
    auto r = WebRequest::Get(url);
    r->Send(driver_);
    ASSERT_TRUE(PumpUntilDone(driver_, r));
    EXPECT_EQ(r->ResponseCode(), 200) << url << ": " << r->Error();
    EXPECT_EQ(r->Text(), "secure") << url;
    EXPECT_EQ(r->GetResponseHeader("Location"), "") << "headers of the redirect itself are dropped";
  }

  const std::string plainLogBefore = plain.AccessLog();
  auto down = WebRequest::Get(secure.url() + "/downgrade");
  down->Send(driver_);
  ASSERT_TRUE(PumpUntilDone(driver_, down));
  EXPECT_TRUE(down->IsNetworkError());
  EXPECT_NE(down->Text(), "secure");
  EXPECT_EQ(plain.AccessLog(), plainLogBefore) << "the plain server was never asked";
}

}  // namespace
