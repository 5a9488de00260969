// Server time: the first of five dates with one site stalled. Four local nginx servers speak TLS
// with a certificate made for the run and a fifth port accepts connections but never answers.
// Ours: NetMgr asking all five at once and driven frame by frame; the time is from the query to
// the script's callback. Peer: the curl tool fetching the same five with --parallel; its time is
// the shortest time_total it reports for a transfer (its process start is not counted).
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/support/net/nginx_server.h"
#include "bench_support.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "services/NetMgr.h"
#include "shell/AppConst.h"

namespace {

using testing_support::net::NginxServer;

// Accepts TCP connections into its backlog and never says a word.
class StalledServer {
 public:
  StalledServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("cannot open the stalled server");
    port_ = ntohs(addr.sin_port);
  }
  ~StalledServer() { ::close(fd_); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Sites {
  Sites() {
    std::filesystem::create_directories(scratch.dir / "www");
    testing_support::net::detail::Write(scratch.dir / "www" / "index.html", "<html>pets</html>\n");
    cert = testing_support::net::MakeSelfSignedCertificate(scratch.dir, "IP:127.0.0.1");
    for (int i = 0; i < 4; ++i)
      servers.push_back(std::make_unique<NginxServer>(NginxServer::Options{scratch.dir / "www", cert.cert, cert.key, {}}));
    // The stalled one first: a first answer must not wait for it.
    urls.push_back(stalled.url());
    for (const auto& s : servers) urls.push_back(s->url() + "/");
  }
  bench::ScratchDir scratch{"pethost-bench-services"};
  testing_support::net::TestCertificate cert;
  std::vector<std::unique_ptr<NginxServer>> servers;
  StalledServer stalled;
  std::vector<std::string> urls;
};

Sites& TheSites() {
  static Sites sites;
  return sites;
}

double bestOurs = 0, bestCurl = 0;

void BM_FirstDate_ours(benchmark::State& state) {
  Sites& s = TheSites();
  engine::Console::SetSink([](engine::LogType, std::string_view) {});
  std::string list;
  for (const auto& u : s.urls) list += (list.empty() ? "" : ",") + u;
  LuaFramework::RunSettings::Set("NetMgr.Sites", list);
  LuaFramework::RunSettings::Set("NetMgr.CaFile", s.cert.cert.string());
  LuaFramework::RunSettings::Set("NetMgr.Timeout", "2");
  engine::Engine eng(std::make_shared<engine::VirtualClock>());
  for (auto _ : state) {
    // A fresh component each time: no connection is reused from the last query.
    auto obj = engine::SceneObject::Create("Net");
    auto* mgr = obj->AddComponent<services::NetMgr>();
    eng.Step(0.0);
    std::string answer;
    const auto t0 = std::chrono::steady_clock::now();
    mgr->StartGetTimers([&](const std::string& a) { answer = a; });
    while (answer.empty()) {
      mgr->WaitForNetwork(50);
      eng.Step(0.0);
    }
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(sec);
    if (answer == "Error") state.SkipWithError("no date");
    bestOurs = bestOurs == 0 ? sec : std::min(bestOurs, sec);
    engine::DestroyImmediate(obj.get());
  }
}

void BM_FirstDate_peer(benchmark::State& state) {
  Sites& s = TheSites();
  std::string cmd = "curl --silent --parallel --parallel-immediate --max-time 1 --cacert '" + s.cert.cert.string() +
                    "' --write-out '%{http_code} %{time_total}\\n'";
  for (const auto& u : s.urls) cmd += " -o /dev/null '" + u + "'";
  cmd += " 2>/dev/null";
  for (auto _ : state) {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
      state.SkipWithError("cannot run curl");
      break;
    }
    double first = 0;
    char line[128];
    while (std::fgets(line, sizeof line, p)) {
      int code = 0;
      double t = 0;
      if (std::sscanf(line, "%d %lf", &code, &t) == 2 && code == 200) first = first == 0 ? t : std::min(first, t);
    }
    ::pclose(p);
    if (first == 0) {
      state.SkipWithError("curl got no answer (is the curl tool installed?)");
      break;
    }
    state.SetIterationTime(first);
    bestCurl = bestCurl == 0 ? first : std::min(bestCurl, first);
  }
}

BENCHMARK(BM_FirstDate_ours)->Name("FirstDate/ours")->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstDate_peer)->Name("FirstDate/peer")->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (bestOurs > 0 && bestCurl > 0)
    std::printf("\nfirst of five dates, one site stalled, best runs: NetMgr %.2f ms, curl --parallel %.2f ms; "
                "ours / curl = %.2fx (goal <= 1.10x)\n",
                bestOurs * 1e3, bestCurl * 1e3, bestOurs / bestCurl);
  benchmark::Shutdown();
  return 0;
}
