#include "engine/net/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <strings.h>

#include "engine/core/engine.h"
#include "engine/core/stream.h"

namespace engine {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Bodies are reserved from Content-Length, but a lying server must not make us allocate gigabytes.
constexpr size_t kMaxReserve = size_t{8} << 20;

}  // namespace

WebRequest::WebRequest(std::string url) : url_(std::move(url)) {}

WebRequest::~WebRequest() {
  if (state_ == State::Running && driver_) driver_->Remove(*this);
  Release();
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_shared<WebRequest>(std::move(url));
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  if (state_ != State::Created) throw InvalidOperationError("request headers are fixed once the request is sent");
  for (auto& [n, v] : requestHeaders_) {
    if (strcasecmp(n.c_str(), name.c_str()) == 0) {
      v = std::move(value);
      return;
    }
  }
  requestHeaders_.emplace_back(std::move(name), std::move(value));
}

void WebRequest::Send() { Send(WebRequestDriver::Default()); }

void WebRequest::Send(WebRequestDriver& driver) {
  if (state_ != State::Created) throw InvalidOperationError("a web request can be sent only once: " + url_);
  driver.Add(*this);
}

void WebRequest::Abort() {
  if (state_ != State::Running) return;
  if (driver_) driver_->Remove(*this);
  Release();
  networkError_ = true;
  error_ = "Request aborted";
  state_ = State::Done;
}

std::string WebRequest::GetResponseHeader(std::string_view name) const {
  for (auto it = responseHeaders_.rbegin(); it != responseHeaders_.rend(); ++it) {
    if (it->first.size() == name.size() && strncasecmp(it->first.data(), name.data(), name.size()) == 0)
      return it->second;
  }
  return {};
}

size_t WebRequest::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<WebRequest*>(self);
  const size_t n = size * count;
  r->body_.insert(r->body_.end(), reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + n);
  return n;
}

size_t WebRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<WebRequest*>(self);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (StartsWithNoCase(line, "HTTP/")) {
    // A new response begins (after a redirect or an interim answer): forget the previous headers.
    r->responseHeaders_.clear();
    r->body_.clear();
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string_view key = Trim(line.substr(0, colon));
  std::string_view value = Trim(line.substr(colon + 1));
  if (StartsWithNoCase(key, "content-length") && key.size() == 14) {
    size_t length = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (ec == std::errc() && p == value.data() + value.size()) r->body_.reserve(std::min(length, kMaxReserve));
  }
  r->responseHeaders_.emplace_back(std::string(key), std::string(value));
  return n;
}

void WebRequest::Finish(int curlCode) {
  auto* easy = static_cast<CURL*>(easy_);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  responseCode_ = code;
  if (curlCode != CURLE_OK) {
    networkError_ = true;
    error_ = (!errorBuffer_.empty() && errorBuffer_[0]) ? std::string(errorBuffer_.data())
                                                        : curl_easy_strerror(static_cast<CURLcode>(curlCode));
  }
  state_ = State::Done;
}

void WebRequest::Release() {
  if (easy_) {
    if (driver_) {
      driver_->Recycle(easy_);
    } else {
      curl_easy_cleanup(static_cast<CURL*>(easy_));
    }
  }
  easy_ = nullptr;
  if (headerList_) curl_slist_free_all(static_cast<curl_slist*>(headerList_));
  headerList_ = nullptr;
  driver_ = nullptr;
}

WebRequestDriver::WebRequestDriver() {
  GlobalInit();
  multi_ = curl_multi_init();
  if (!multi_) throw IOError("libcurl could not create a multi handle");
}

WebRequestDriver::~WebRequestDriver() {
  // Requests that outlive their driver end as aborted.
  for (WebRequest* r : std::vector<WebRequest*>(running_.begin(), running_.end())) r->Abort();
  for (void* easy : idle_) curl_easy_cleanup(static_cast<CURL*>(easy));
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

WebRequestDriver& WebRequestDriver::Default() {
  static WebRequestDriver driver;
  return driver;
}

void WebRequestDriver::Recycle(void* easy) {
  // Reused handles keep their receive buffer and TLS session cache; a handful covers the
  // concurrency the runtime uses.
  if (idle_.size() >= 16) {
    curl_easy_cleanup(static_cast<CURL*>(easy));
    return;
  }
  curl_easy_reset(static_cast<CURL*>(easy));
  idle_.push_back(easy);
}

void WebRequestDriver::Add(WebRequest& r) {
  CURL* easy = nullptr;
  if (!idle_.empty()) {
    easy = static_cast<CURL*>(idle_.back());
    idle_.pop_back();
  } else {
    easy = curl_easy_init();
  }
  if (!easy) throw IOError("libcurl could not create a request for " + r.url_);
  r.easy_ = easy;
  r.errorBuffer_.assign(CURL_ERROR_SIZE, '\0');

  curl_easy_setopt(easy, CURLOPT_URL, r.url_.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.errorBuffer_.data());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Content arrives in 64 KiB ranges: one read per range instead of four.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024L);
  // Content is code: TLS peers are always verified, and only web protocols are spoken.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never downgrades an https request to plain http.
  const bool secure = StartsWithNoCase(r.url_, "https:");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  if (r.timeoutSeconds_ > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(r.timeoutSeconds_ * 1000.0)));

  curl_slist* list = nullptr;
  for (const auto& [name, value] : r.requestHeaders_) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  r.headerList_ = list;
  if (list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  r.driver_ = this;
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
    r.Release();
    throw IOError("libcurl could not start the request for " + r.url_);
  }
  r.state_ = WebRequest::State::Running;
  running_.insert(&r);
}

void WebRequestDriver::Remove(WebRequest& r) {
  if (r.easy_) curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(r.easy_));
  running_.erase(&r);
}

void WebRequestDriver::Poll() {
  auto* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  curl_multi_perform(multi, &running);
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    WebRequest* r = nullptr;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &r);
    const int code = msg->data.result;
    if (!r) continue;
    Remove(*r);
    r->Finish(code);
    r->Release();
  }
}

void WebRequestDriver::Wait(int timeoutMs) {
  int fds = 0;
  curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, timeoutMs, &fds);
}

int PollWebRequestsEachFrame(Engine& engine, WebRequestDriver& driver) {
  return engine.AddHook(Phase::Update, [&driver] { driver.Poll(); });
}

}  // namespace engine
