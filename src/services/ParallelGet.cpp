/*
 * Runs HTTP GETs side by side on one libcurl multi handle and hands each finished one back as a
 * Response. Start builds a Transfer, gives its address to the curl callbacks and files it in
 * running_. Data moves while Poll drives the multi handle: OnHeader and OnBody fill the Transfer,
 * and Poll moves its response out when curl reports the end. PollDue wraps Poll so that runs with
 * deterministic results get their answers at a fixed frame and in id order. Nothing here locks, so
 * calls on one object must not overlap.
 */
#include "services/ParallelGet.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/core/async_results.h"
#include "engine/core/engine.h"

namespace services {

namespace {
// The sizes are compared first, so std::equal never reads past the end of b. The casts matter
// because toupper is undefined for negative char values.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}
// Also strips the line end that curl leaves on a header: " 12\r\n" becomes "12", and a blank
// string becomes empty.
std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t b = 0;
  while (b < s.size() && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  return s.substr(b);
}
}  // namespace

// Curl keeps raw pointers to this object and its error buffer, so it lives on the heap: moving the
// unique_ptr into running_ leaves its address unchanged.
struct ParallelGet::Transfer {
  CURL* easy = nullptr;
  Response response;
  bool headersDone = false;
  bool keepBody = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};
};

std::string ParallelGet::Response::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (SameName(k, name)) return v;
  return {};
}

// Tells a header with an empty value from a missing one, which Header cannot.
bool ParallelGet::Response::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); });
}

ParallelGet::ParallelGet() {
  // The function-local static runs the global set-up once per process, however many objects are
  // made.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
  multi_ = curl_multi_init();
}

ParallelGet::~ParallelGet() {
  CancelAll();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

// Curl passes one header line per call, without a terminating zero. Returning anything but n would
// abort the transfer.
size_t ParallelGet::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  std::string line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    t->response.headers.clear();  // a new response (after 100 Continue): only the last one counts
    return n;
  }
  if (line == "\r\n" || line == "\n") {
    t->headersDone = true;
    return n;
  }
  // Only the first colon splits, so a time such as 10:20:30 stays whole in the value. A line
  // without a colon is dropped.
  const auto colon = line.find(':');
  if (colon != std::string::npos) t->response.headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  return n;
}

size_t ParallelGet::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  if (!t->keepBody) return 0;  // the headers are all we want: stop at the first body byte
  auto& body = t->response.body;
  // The inner min keeps the subtraction from wrapping below zero. With 65000 bytes held and 1000
  // arriving, 536 are appended; the rest is dropped, yet n is returned so the transfer can finish
  // normally.
  body.append(data, std::min(n, kMaxBody - std::min(kMaxBody, body.size())));
  return n;
}

int ParallelGet::Start(const std::string& url, const Options& options) {
  if (auto* engine = engine::Engine::Current()) lastStartFrame_ = engine->time().frameCount;
  auto t = std::make_unique<Transfer>();
  t->response.id = nextId_++;
  t->response.url = url;
  t->keepBody = options.keepBody;
  CURL* e = curl_easy_init();
  t->easy = e;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals, which affect the whole process, for its time-outs.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, options.caFile.c_str());
  // 2.5 becomes 2500 ms; zero or less leaves curl's default, which sets no overall limit.
  if (options.timeoutSeconds > 0)
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeoutSeconds * 1000));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &ParallelGet::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &ParallelGet::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "pethost");
  curl_multi_add_handle(static_cast<CURLM*>(multi_), e);
  const int id = t->response.id;
  running_.emplace(e, std::move(t));
  return id;
}

std::vector<ParallelGet::Response> ParallelGet::Poll() {
  std::vector<Response> done;
  int still = 0;
  curl_multi_perform(static_cast<CURLM*>(multi_), &still);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(static_cast<CURLM*>(multi_), &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = running_.find(msg->easy_handle);
    if (it == running_.end()) continue;
    std::unique_ptr<Transfer> t = std::move(it->second);
    running_.erase(it);
    // Copied now, because msg is no longer valid after curl_multi_remove_handle.
    const CURLcode code = msg->data.result;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &t->response.status);
    // Cutting the body off ends the transfer with a write error; the headers are complete.
    const bool ok = code == CURLE_OK || (code == CURLE_WRITE_ERROR && t->headersDone);
    // An HTTP error such as 404 is not a transport error, so callers must check status too. The
    // buffer can be empty, hence the generic text as a fallback.
    if (!ok) {
      t->response.transportError = true;
      t->response.error = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(code);
    }
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), t->easy);
    // The handle goes before t does, since it still points into the Transfer.
    curl_easy_cleanup(t->easy);
    done.push_back(std::move(t->response));
  }
  return done;
}

std::vector<ParallelGet::Response> ParallelGet::PollDue() {
  auto* engine = engine::Engine::Current();
  if (!engine || !engine::DeterministicResults()) return Poll();
  // After a Start in frame 10, calls in frame 10 return nothing and frame 11 collects. Another
  // Start in frame 11 before this call moves the whole batch to frame 12.
  if (engine->time().frameCount <= lastStartFrame_) return {};
  std::vector<Response> done;
  for (;;) {
    for (auto& r : Poll()) done.push_back(std::move(r));
    if (running_.empty()) break;
    Wait(50);
  }
  // Ids grow with each Start, so sorting by id restores the start order whatever order the network
  // answered in.
  std::stable_sort(done.begin(), done.end(), [](const Response& a, const Response& b) { return a.id < b.id; });
  return done;
}

void ParallelGet::Wait(int timeoutMs) {
  int fds = 0;
  curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, timeoutMs, &fds);
}

void ParallelGet::CancelAll() {
  for (auto& [easy, t] : running_) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), easy);
    curl_easy_cleanup(static_cast<CURL*>(easy));
  }
  // Cleared only after the loop, because the handles point into these Transfers until they are
  // cleaned up. The multi handle stays usable for new requests.
  running_.clear();
}

}  // namespace services
