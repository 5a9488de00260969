#include "engine/net/ContentServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/core/stream.h"
#include "net_test_util.h"
#include "support/temp_dir.h"

namespace {

using engine::ByteRange;
using engine::ContentServer;
using engine::RangeAnswer;
using engine::WebRequest;
using engine::WebRequestDriver;
using nettest::Body;
using nettest::PumpUntilDone;
using nettest::TestBytes;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(ResolveRangeTest, SingleRangesAgainstAFileSize) {
  struct Case {
    const char* header;
    int64_t size;
    RangeAnswer answer;
    int64_t offset, length;
  };
  const Case cases[] = {
      {"bytes=0-9", 100, RangeAnswer::Partial, 0, 10},
      {"bytes=65536-131071", 200000, RangeAnswer::Partial, 65536, 65536},
      {"bytes=90-", 100, RangeAnswer::Partial, 90, 10},
      {"bytes=-10", 100, RangeAnswer::Partial, 90, 10},
      {"bytes=-500", 100, RangeAnswer::Partial, 0, 100},      // suffix longer than the file
      {"bytes=50-5000", 100, RangeAnswer::Partial, 50, 50},   // end clamped to the file
      {"Bytes=1-1", 100, RangeAnswer::Partial, 1, 1},
      {"bytes=0-99999999999999999999999", 100, RangeAnswer::Partial, 0, 100},
      {"bytes=100-", 100, RangeAnswer::Unsatisfiable, 0, 100},
      {"bytes=100-200", 100, RangeAnswer::Unsatisfiable, 0, 100},
      {"bytes=99999999999999999999999-", 100, RangeAnswer::Unsatisfiable, 0, 100},
      {"bytes=-0", 100, RangeAnswer::Unsatisfiable, 0, 100},
      {"bytes=0-0", 0, RangeAnswer::Unsatisfiable, 0, 0},
      {"bytes=-5", 0, RangeAnswer::Unsatisfiable, 0, 0},
      // Not one valid byte range: ignored, the whole file goes out.
      {"bytes=9-1", 100, RangeAnswer::Whole, 0, 100},
      {"bytes=0-1,5-6", 100, RangeAnswer::Whole, 0, 100},
      {"items=0-1", 100, RangeAnswer::Whole, 0, 100},
      {"bytes=a-b", 100, RangeAnswer::Whole, 0, 100},
      {"bytes=-", 100, RangeAnswer::Whole, 0, 100},
      {"bytes=5", 100, RangeAnswer::Whole, 0, 100},
      {"", 100, RangeAnswer::Whole, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    ByteRange r;
    EXPECT_EQ(engine::ResolveRange(c.header, c.size, r), c.answer);
    if (c.answer != RangeAnswer::Unsatisfiable) {
      EXPECT_EQ(r.offset, c.offset);
      EXPECT_EQ(r.length, c.length);
    }
  }
}

const char* kConfig = R"({"releases": [
  {"appVersion": "1.0", "resVersion": "1.0.7", "urls": "content/1.0.7"},
  {"appVersion": "2.0", "resVersion": "2.0.1", "urls": "https://cdn.example.com/2.0.1", "platform": "Android"},
  {"appVersion": "2.0", "resVersion": "2.0.0-ios", "urls": "ios/2.0.0", "platform": "IPhonePlayer"}
]})";

TEST(VersionCheckTest, AnswersFromTheReleaseOfTheAppVersion) {
  struct Case {
    engine::VersionQuery query;
    engine::VersionAnswer expected;
  };
  const Case cases[] = {
      {{"1.0", "1.0.3", "Android"}, {"1.0", "1.0.7", true, "http://h:1/content/1.0.7"}},
      {{"1.0", "1.0.7", "Android"}, {"1.0", "1.0.7", false, "http://h:1/content/1.0.7"}},
      // Equality only: an "older" server version still means "fetch it".
      {{"1.0", "1.0.9", "Android"}, {"1.0", "1.0.7", true, "http://h:1/content/1.0.7"}},
      {{"2.0", "2.0.0", "Android"}, {"2.0", "2.0.1", true, "https://cdn.example.com/2.0.1"}},
      {{"2.0", "2.0.0", "IPhonePlayer"}, {"2.0", "2.0.0-ios", true, "http://h:1/ios/2.0.0"}},
      // An app version the server does not know: nothing to fetch, the client's versions echoed.
      {{"3.0", "3.0.0", "Android"}, {"3.0", "3.0.0", false, ""}},
      {{"2.0", "2.0.0", "Desktop"}, {"2.0", "2.0.0", false, ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.appVersion + " " + c.query.resVersion + " " + c.query.platform);
    const auto a = engine::AnswerVersionCheck(kConfig, c.query, "http://h:1/");
    EXPECT_EQ(a.parentVersion, c.expected.parentVersion);
    EXPECT_EQ(a.currentVersion, c.expected.currentVersion);
    EXPECT_EQ(a.needUpdates, c.expected.needUpdates);
    EXPECT_EQ(a.urls, c.expected.urls);
  }
}

TEST(VersionCheckTest, MalformedConfigurationsNameTheFault) {
  struct Case {
    const char* config;
    const char* messagePart;
  };
  const Case cases[] = {
      {"{", "not valid JSON"},
      {"[]", "\"releases\" array"},
      {R"({"releases": {}})", "\"releases\" array"},
      {R"({"releases": [5]})", "releases[0] must be an object"},
      {R"({"releases": [{"appVersion": "1", "resVersion": "1"}]})", "releases[0].urls"},
      {R"({"releases": [{"appVersion": 1, "resVersion": "1", "urls": "x"}]})", "releases[0].appVersion"},
      {R"({"releases": [{"appVersion": "1", "resVersion": "1", "urls": "x", "platform": 3}]})", "platform"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    try {
      engine::AnswerVersionCheck(c.config, {"1", "0", "Android"}, "http://h");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
  }
}

class ContentServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(root_.path() / "big.bin", TestBytes(200000, 3));
    WriteFile(root_.path() / "sub" / "a.txt", "alpha");
    WriteFile(root_.path() / "empty", "");
    WriteFile(root_.path() / "versions.json", kConfig);
    WriteFile(outside_.path() / "secret.txt", "secret");
    std::filesystem::create_symlink(outside_.path() / "secret.txt", root_.path() / "link.txt");
    ContentServer::Options o;
    o.root = root_.path();
    o.port = 0;
    o.accessLog = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    };
    server_ = std::make_unique<ContentServer>(std::move(o));
    server_->Start();
  }
  engine::WebRequestPtr Fetch(const std::string& path, const std::string& range = "") {
    auto r = WebRequest::Get(server_->BaseUrl() + path);
    if (!range.empty()) r->SetRequestHeader("Range", range);
    r->Send(driver_);
    EXPECT_TRUE(PumpUntilDone(driver_, r));
    EXPECT_FALSE(r->IsNetworkError()) << path << ": " << r->Error();
    return r;
  }
  std::vector<std::string> Log() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

  TempDir root_;
  TempDir outside_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
  std::unique_ptr<ContentServer> server_;
  WebRequestDriver driver_;  // after the server: its idle connections close before the server stops
};

TEST_F(ContentServerTest, ServesWholeFilesAndSingleRanges) {
  const std::string all = TestBytes(200000, 3);
  auto whole = Fetch("/big.bin");
  EXPECT_EQ(whole->ResponseCode(), 200);
  EXPECT_EQ(whole->GetResponseHeader("Accept-Ranges"), "bytes");
  EXPECT_EQ(Body(*whole), all);

  struct Case {
    const char* range;
    long code;
    const char* contentRange;
    size_t offset, length;
  };
  const Case cases[] = {
      {"bytes=65536-131071", 206, "bytes 65536-131071/200000", 65536, 65536},
      {"bytes=196608-262143", 206, "bytes 196608-199999/200000", 196608, 3392},
      {"bytes=-10", 206, "bytes 199990-199999/200000", 199990, 10},
      {"bytes=200000-", 416, "bytes */200000", 0, 0},
      {"bytes=0-1,4-5", 200, "", 0, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    auto r = Fetch("/big.bin", c.range);
    EXPECT_EQ(r->ResponseCode(), c.code);
    EXPECT_EQ(r->GetResponseHeader("Content-Range"), c.contentRange);
    EXPECT_EQ(Body(*r), all.substr(c.offset, c.length));
  }

  auto nested = Fetch("/sub/a.txt", "bytes=1-2");
  EXPECT_EQ(nested->ResponseCode(), 206);
  EXPECT_EQ(nested->Text(), "lp");
  auto empty = Fetch("/empty");
  EXPECT_EQ(empty->ResponseCode(), 200);
  EXPECT_EQ(empty->Data().size(), 0u);
  EXPECT_EQ(Fetch("/empty", "bytes=0-0")->ResponseCode(), 416);
}

TEST_F(ContentServerTest, NothingOutsideTheFolderOrBesideTheFilesIsServed) {
  for (const char* path : {"/nope", "/sub", "/sub/", "/", "/%2e%2e/secret.txt", "/sub/%2e%2e/%2e%2e/secret.txt",
                           "/link.txt", "/versions.json", "/sub%5ca.txt"}) {
    SCOPED_TRACE(path);
    auto r = Fetch(path);
    EXPECT_EQ(r->ResponseCode(), 404);
    EXPECT_EQ(r->Text().find("secret"), std::string::npos);
  }
}

TEST_F(ContentServerTest, VersionCheckEndpointAnswersJson) {
  auto r = Fetch("/VersionsCheck/Android?appVersion=1.0&resVersion=1.0.3&platform=Android");
  ASSERT_EQ(r->ResponseCode(), 200) << r->Text();
  EXPECT_EQ(r->GetResponseHeader("Content-Type"), "application/json");
  const auto j = nlohmann::json::parse(r->Text());
  EXPECT_EQ(j["parentVersion"], "1.0");
  EXPECT_EQ(j["currentVersion"], "1.0.7");
  EXPECT_EQ(j["needUpdates"], true);
  // A relative folder is resolved against the address the client used.
  EXPECT_EQ(j["urls"], server_->BaseUrl() + "/content/1.0.7");

  auto missing = Fetch("/VersionsCheck/Android?appVersion=1.0");
  EXPECT_EQ(missing->ResponseCode(), 400);
  EXPECT_NE(missing->Text().find("resVersion"), std::string::npos);

  WriteFile(root_.path() / "versions.json", R"({"releases": [{"appVersion": "1.0"}]})");
  auto broken = Fetch("/VersionsCheck/Android?appVersion=1.0&resVersion=1&platform=Android");
  EXPECT_EQ(broken->ResponseCode(), 500);
  EXPECT_NE(broken->Text().find("releases[0].resVersion"), std::string::npos) << broken->Text();

  std::filesystem::remove(root_.path() / "versions.json");
  EXPECT_EQ(Fetch("/VersionsCheck/Android?appVersion=1.0&resVersion=1")->ResponseCode(), 404);
}

TEST_F(ContentServerTest, AccessLogHasOneLinePerRequest) {
  Fetch("/big.bin", "bytes=0-99");
  Fetch("/nope");
  Fetch("/big.bin", "bytes=300000-");
  // The server writes a line after its answer has gone out, on its own thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Log().size() < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto log = Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("127.0.0.1"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find("\"GET /big.bin HTTP/1.1\" 206 100 \"bytes=0-99\""), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("\"GET /nope HTTP/1.1\" 404"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find("416"), std::string::npos) << log[2];
}

TEST(ContentServerStartTest, StartFailsClearlyForAMissingFolderOrATakenPort) {
  TempDir root;
  ContentServer::Options missing;
  missing.root = root.path() / "absent";
  missing.port = 0;
  ContentServer noFolder(missing);
  EXPECT_THROW(noFolder.Start(), engine::IOError);

  ContentServer::Options o;
  o.root = root.path();
  o.port = 0;
  ContentServer first(o);
  first.Start();
  o.port = first.Port();
  ContentServer second(o);
  try {
    second.Start();
    ADD_FAILURE() << "bound a taken port";
  } catch (const engine::IOError& e) {
    EXPECT_NE(std::string(e.what()).find(std::to_string(first.Port())), std::string::npos) << e.what();
  }
}

// A loopback connection that sends the start of a request and then stalls, as a slow client does.
class SlowClient {
 public:
  SlowClient(int port, const std::string& start) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                 ::send(fd_, start.data(), start.size(), 0) == static_cast<ssize_t>(start.size());
  }
  ~SlowClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  // True when the server closes the connection within `seconds` (whatever it sends first).
  bool ClosedWithin(int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[512];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return errno == ECONNRESET;
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST(ContentServerSlowClientTest, SlowClientsNeitherShutOutOthersNorKeepTheirConnections) {
  TempDir root;
  WriteFile(root.path() / "a.txt", "alpha");
  ContentServer::Options o;
  o.root = root.path();
  o.port = 0;
  o.readTimeoutSeconds = 1;
  ContentServer server(o);
  server.Start();
  // More than the few workers a default server has on a small machine.
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<SlowClient>(server.Port(), "GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    ASSERT_TRUE(slow.back()->connected());
  }
  WebRequestDriver driver;
  auto r = WebRequest::Get(server.BaseUrl() + "/a.txt");
  r->Send(driver);
  // Served one after another, the 20 stalls would hold it for 20 s; the bound leaves room for a
  // loaded machine under the thread sanitizer.
  ASSERT_TRUE(PumpUntilDone(driver, r, 10)) << "a normal request waited behind slow clients";
  EXPECT_EQ(r->Text(), "alpha");
  for (auto& c : slow) EXPECT_TRUE(c->ClosedWithin(5)) << "a stalled connection was kept open";
}

}  // namespace
