// The production path against our development server: 200 clients (at most 200 requests in
// flight, loopback) each doing the version check and then the "_list" fetch, on a fresh
// connection per request as starting phones do. "peer" is nginx serving a published site with
// the server block of docs/deploy.md (a static version file); "ours" is the server that
// `pethost content serve` runs, answering the same check from versions.json and serving the same
// folder. What matters is the ratio, and that the production path needs nothing of ours.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "../tests/support/net/nginx_server.h"
#include "bench_support.h"
#include "engine/net/ContentServer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kClients = 200;
constexpr int kListEntries = 400;  // a game of a few hundred bundles

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string DeployServerBlock(const fs::path& site) {
  std::ifstream in(fs::path(PETHOST_SOURCE_DIR) / "docs/deploy.md");
  std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t from = doc.find("```nginx\n");
  const size_t to = doc.find("```", from + 9);
  if (from == std::string::npos || to == std::string::npos) throw std::runtime_error("docs/deploy.md has no nginx block");
  std::string block = doc.substr(from + 9, to - from - 9);
  auto replace = [&block](const std::string& what, const std::string& with) {
    const size_t at = block.find(what);
    if (at == std::string::npos) throw std::runtime_error("the nginx block of docs/deploy.md lacks " + what);
    block.replace(at, what.size(), with);
  };
  replace("listen 80;", "listen @LISTEN@;");
  replace("root /srv/pethost/site;", "root " + site.string() + ";\n    access_log off;");
  return block;
}

// The site as `pethost content publish` lays it out, plus the development server's versions.json.
struct Site {
  Site() {
    std::string list;
    for (int i = 0; i < kListEntries; ++i)
      list += "bundle" + std::to_string(i) + "/" + std::to_string(10000 + i * 37) + "/0123456789abcdef0123456789abcdef\n";
    Write(root / "content/1.0.1/_list", list);
    Write(root / "VersionsCheck/Android",
          R"({"parentVersions": {"1.0.0": {"currentVersion": "1.0.1", "urls": "../content/1.0.1"}}})");
    Write(root / "versions.json",
          R"({"releases": [{"appVersion": "1.0.0", "resVersion": "1.0.1", "urls": "content/1.0.1"}]})");
    nginx = std::make_unique<testing_support::net::NginxServer>(
        testing_support::net::NginxServer::ServerBlock{DeployServerBlock(root)});
    engine::ContentServer::Options options;
    options.root = root;
    options.port = 0;
    serve = std::make_unique<engine::ContentServer>(options);
    serve->Start();
  }
  ~Site() {  // the servers go before their folder
    nginx.reset();
    serve.reset();
  }
  bench::ScratchDir scratch{"pethost-bench-publish"};
  fs::path root = scratch.dir;
  std::unique_ptr<testing_support::net::NginxServer> nginx;
  std::unique_ptr<engine::ContentServer> serve;
};

Site& TheSite() {
  static Site site;
  return site;
}

size_t Discard(char*, size_t size, size_t count, void* bytes) {
  *static_cast<size_t*>(bytes) += size * count;
  return size * count;
}

struct Client {
  CURL* handle = nullptr;
  int stage = 0;  // 0: version check, 1: _list
  size_t bytes = 0;
};

class Clients {
 public:
  Clients() : multi_(curl_multi_init()), clients_(kClients) {
    curl_multi_setopt(multi_, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kClients));
    headers_ = curl_slist_append(nullptr, "Connection: close");  // as the version check sends it
    for (auto& c : clients_) {
      c.handle = curl_easy_init();
      curl_easy_setopt(c.handle, CURLOPT_WRITEFUNCTION, Discard);
      curl_easy_setopt(c.handle, CURLOPT_WRITEDATA, &c.bytes);
      curl_easy_setopt(c.handle, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(c.handle, CURLOPT_HTTPHEADER, headers_);
      curl_easy_setopt(c.handle, CURLOPT_PRIVATE, &c);
    }
  }
  ~Clients() {
    for (auto& c : clients_) curl_easy_cleanup(c.handle);
    curl_slist_free_all(headers_);
    curl_multi_cleanup(multi_);
  }

  // Every client asks once and fetches the list once; returns the requests that failed.
  int Round(const std::string& check, const std::string& list) {
    int failed = 0;
    for (auto& c : clients_) {
      c.stage = 0;
      c.bytes = 0;
      curl_easy_setopt(c.handle, CURLOPT_URL, check.c_str());
      curl_multi_add_handle(multi_, c.handle);
    }
    int running = 0;
    do {
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Client* c = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&c));
        long status = 0;
        curl_easy_getinfo(c->handle, CURLINFO_RESPONSE_CODE, &status);
        if (msg->data.result != CURLE_OK || status != 200 || c->bytes == 0) {
          if (failed++ == 0)
            firstError = msg->data.result != CURLE_OK ? curl_easy_strerror(msg->data.result) : "status " + std::to_string(status);
        }
        curl_multi_remove_handle(multi_, c->handle);
        if (c->stage == 0) {
          c->stage = 1;
          c->bytes = 0;
          curl_easy_setopt(c->handle, CURLOPT_URL, list.c_str());
          curl_multi_add_handle(multi_, c->handle);
          ++running;
        }
      }
      if (running > 0) curl_multi_poll(multi_, nullptr, 0, 100, nullptr);
    } while (running > 0);
    return failed;
  }

  std::string firstError;

 private:
  CURLM* multi_;
  curl_slist* headers_ = nullptr;
  std::vector<Client> clients_;
};

void Run(benchmark::State& state, const std::string& base) {
  Clients clients;
  const std::string check = base + "/VersionsCheck/Android?appVersion=1.0.0&resVersion=1.0.0&platform=Android";
  const std::string list = base + "/content/1.0.1/_list";
  int failed = 0;
  for (auto _ : state) failed += clients.Round(check, list);
  if (failed > 0) state.SkipWithError((std::to_string(failed) + " requests failed, the first with " + clients.firstError).c_str());
  state.SetItemsProcessed(state.iterations() * kClients * 2);
  state.counters["clients"] = kClients;
}

void BM_VersionCheckAndList_peer(benchmark::State& state) { Run(state, TheSite().nginx->url()); }
void BM_VersionCheckAndList_ours(benchmark::State& state) { Run(state, TheSite().serve->BaseUrl()); }

BENCHMARK(BM_VersionCheckAndList_peer)->Name("VersionCheckAndList/peer")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VersionCheckAndList_ours)->Name("VersionCheckAndList/ours")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
