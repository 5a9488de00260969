/*
 * Runs HTTP transfers through libcurl's multi interface on the thread that calls the driver. Send
 * leads to Add, which sets up a handle; Poll then moves data through the header and body callbacks
 * and ends each transfer with Remove, Finish and Release. In paced mode Poll only parks finished
 * requests, and HandOverDue completes them by frame number and sending order. The driver keeps
 * plain pointers to running requests, so a request has to leave through Remove before it goes
 * away, which its destructor takes care of.
 */
#include "engine/net/WebRequest.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <strings.h>

#include "engine/core/async_results.h"
#include "engine/core/engine.h"
#include "engine/core/stream.h"

namespace engine {

namespace {

// libcurl's global set-up has to come before its other calls and should happen once, however many
// drivers are created.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive with their line ending, so CR and LF are stripped at the back.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Bodies are reserved from Content-Length, but a lying server must not make us allocate gigabytes.
constexpr size_t kMaxReserve = size_t{8} << 20;
constexpr int64_t kMaxErrorBody = 64 * 1024;

}  // namespace

const char* ToString(NetworkErrorKind kind) {
  switch (kind) {
    case NetworkErrorKind::None: return "none";
    case NetworkErrorKind::Unreachable: return "server unreachable";
    case NetworkErrorKind::Certificate: return "certificate not accepted";
    case NetworkErrorKind::Stalled: return "transfer stalled";
    case NetworkErrorKind::TimedOut: return "timed out";
    case NetworkErrorKind::TooLarge: return "answer too large";
    case NetworkErrorKind::RedirectRefused: return "redirect refused";
    case NetworkErrorKind::Aborted: return "aborted";
    case NetworkErrorKind::Other: return "network error";
  }
  return "network error";
}

WebRequest::WebRequest(std::string url) : url_(std::move(url)), finalUrl_(url_) {}

WebRequest::~WebRequest() {
  // The transfer must leave the driver before Release hands its handle back, or the driver would
  // go on using a request that no longer exists.
  if (state_ == State::Running && driver_) driver_->Remove(*this);
  Release();
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
  return std::make_shared<WebRequest>(std::move(url));
}

void WebRequest::SetRequestHeader(std::string name, std::string value) {
  if (state_ != State::Created) throw InvalidOperationError("request headers are fixed once the request is sent");
  // Names are compared without case, so setting "range" after "Range" replaces the value instead
  // of sending two headers.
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
  // Has no effect before Send or after the end, so a finished result is not overwritten.
  if (state_ != State::Running) return;
  if (driver_) driver_->Remove(*this);
  Release();
  networkError_ = true;
  errorKind_ = NetworkErrorKind::Aborted;
  error_ = "Request aborted";
  state_ = State::Done;
}

std::string WebRequest::GetResponseHeader(std::string_view name) const {
  // Searched from the back, so the last of several equal names wins. A missing header and an empty
  // one both give "".
  for (auto it = responseHeaders_.rbegin(); it != responseHeaders_.rend(); ++it) {
    if (it->first.size() == name.size() && strncasecmp(it->first.data(), name.data(), name.size()) == 0)
      return it->second;
  }
  return {};
}

size_t WebRequest::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* r = static_cast<WebRequest*>(self);
  const size_t n = size * count;
  // Error pages may be longer than the content asked for; they are only ever shown in part.
  const int64_t limit = r->headerStatus_ >= 300 ? std::max(r->maxBodyBytes_, kMaxErrorBody) : r->maxBodyBytes_;
  // Checked before appending, so the body does not grow past the limit; a maximum of 0 turns the
  // check off. With a maximum of 1000, a 200 answer may hold 1000 bytes and a 404 answer 65536.
  if (r->maxBodyBytes_ > 0 && static_cast<int64_t>(r->body_.size() + n) > limit) {
    r->bodyTooLarge_ = true;
    return 0;  // libcurl ends the transfer with a write error
  }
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
    const auto space = line.find(' ');
    long status = 0;
    // "HTTP/1.1 206 Partial Content" yields 206, from the digits after the first space. Without
    // digits there the status stays 0.
    if (space != std::string_view::npos) std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    r->headerStatus_ = status;
    return n;
  }
  const auto colon = line.find(':');
  // The blank line that closes the headers ends up here too.
  if (colon == std::string_view::npos) return n;
  std::string_view key = Trim(line.substr(0, colon));
  std::string_view value = Trim(line.substr(colon + 1));
  // Prefix and length together make this an exact match without regard to case.
  if (StartsWithNoCase(key, "content-length") && key.size() == 14) {
    size_t length = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The length is only a hint for reserving memory, capped at 8 MiB; a value that is not a plain
    // number is skipped and the body simply grows as data arrives.
    if (ec == std::errc() && p == value.data() + value.size()) r->body_.reserve(std::min(length, kMaxReserve));
  }
  r->responseHeaders_.emplace_back(std::string(key), std::string(value));
  return n;
}

// Reads from the easy handle, so it must run before Release resets it. A 404 is no network error:
// the transfer succeeded, and only responseCode_ tells.
void WebRequest::Finish(int curlCode) {
  auto* easy = static_cast<CURL*>(easy_);
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  responseCode_ = code;
  if (curlCode != CURLE_OK) {
    networkError_ = true;
    // The request's error buffer holds more detail than the generic text for the code, but libcurl
    // may leave it empty.
    error_ = (!errorBuffer_.empty() && errorBuffer_[0]) ? std::string(errorBuffer_.data())
                                                        : curl_easy_strerror(static_cast<CURLcode>(curlCode));
    switch (curlCode) {
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT: errorKind_ = NetworkErrorKind::Unreachable; break;
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM: errorKind_ = NetworkErrorKind::Certificate; break;
      case CURLE_OPERATION_TIMEDOUT:
        // The low-speed limit and the overall time-out share one code; libcurl's text tells them apart.
        errorKind_ = error_.find("too slow") != std::string::npos ? NetworkErrorKind::Stalled : NetworkErrorKind::TimedOut;
        break;
      case CURLE_FILESIZE_EXCEEDED: errorKind_ = NetworkErrorKind::TooLarge; break;
      default: errorKind_ = NetworkErrorKind::Other; break;
    }
    // OnBody stops the transfer by returning 0, which arrives as a write error and falls under
    // Other above; the flag restores the real cause.
    if (bodyTooLarge_) {
      errorKind_ = NetworkErrorKind::TooLarge;
      error_ = "answer longer than the " + std::to_string(maxBodyBytes_) + " bytes accepted";
    }
  }
  state_ = State::Done;
}

// Has three outcomes: no value means there is no target and the answer stands as it is, an empty
// string means the handle is set for the next hop, and any other text is the reason for refusing.
std::optional<std::string> WebRequest::FollowRedirect() {
  auto* easy = static_cast<CURL*>(easy_);
  char* target = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) return std::nullopt;
  // Copied because the string belongs to the handle, which is given a new address below.
  const std::string next(target);
  // Counts over the life of the request, so the eleventh redirect is refused.
  if (++redirects_ > 10) return "more than 10 redirects";
  // A redirect never downgrades an https request to plain http.
  if (StartsWithNoCase(finalUrl_, "https:") && !StartsWithNoCase(next, "https:"))
    return "redirect from https to another scheme";
  if (redirectCheck_) {
    std::string refusal = redirectCheck_(next);
    if (!refusal.empty()) return refusal;
  }
  // Changed only once all checks have passed, so after a refusal it still names the hop that
  // answered. The scheme test compares against it, so http to https and back to http is refused at
  // the second step.
  finalUrl_ = next;
  curl_easy_setopt(easy, CURLOPT_URL, finalUrl_.c_str());
  body_.clear();
  responseHeaders_.clear();
  return std::string();  // follow it
}

void WebRequest::Release() {
  // The handle is reset or destroyed before the header list is freed, because its options point to
  // that list. driver_ is cleared last since recycling needs it, and the nulls make a second call
  // harmless.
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

// The loop runs over a copy because Abort erases from running_. It also returns handles to idle_,
// so those are freed after it, and the multi handle goes last, once no transfer is attached.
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
  // Clears the options, and with them the pointers to the request that used the handle before.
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
  // Sized before its address is passed on; libcurl writes into it during the transfer, so it must
  // not be resized until then.
  r.errorBuffer_.assign(CURL_ERROR_SIZE, '\0');

  curl_easy_setopt(easy, CURLOPT_URL, r.url_.c_str());
  // Lets Poll find the request that belongs to a finished handle.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &r);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, r.errorBuffer_.data());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &WebRequest::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &r);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &WebRequest::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &r);
  // Keeps libcurl from using signals for time-outs, which would affect the whole process.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // Content arrives in 64 KiB ranges: one read per range instead of four.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024L);
  // Content is code: TLS peers are always verified, and only web protocols are spoken.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 demands that the certificate matches the host name, beyond being issued by an
  // accepted authority.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caFile_.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one hop at a time, so every hop meets the request's own checks.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  if (r.lowSpeedBytes_ > 0 && r.lowSpeedSeconds_ > 0) {
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(r.lowSpeedBytes_));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(r.lowSpeedSeconds_));
  }
  // 1.5 seconds become 1500 ms. Anything below a millisecond is raised to 1, because libcurl reads
  // 0 as no time-out.
  if (r.timeoutSeconds_ > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(r.timeoutSeconds_ * 1000.0)));

  curl_slist* list = nullptr;
  for (const auto& [name, value] : r.requestHeaders_) {
    // libcurl takes "Name;" as a header with an empty value, whereas "Name:" would remove the
    // header.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    list = curl_slist_append(list, line.c_str());
  }
  // libcurl does not copy the list, so the request keeps it until Release.
  r.headerList_ = list;
  if (list) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  r.driver_ = this;
  // Due one frame after sending at the earliest: sent during frame 10, a paced request is handed
  // over in frame 11.
  r.dueFrame_ = frame_ + 1;
  r.sequence_ = nextSequence_++;
  // driver_ is already set, so on failure Release can return the handle to the idle list. The
  // request never entered running_ and stays in the Created state.
  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
    r.Release();
    throw IOError("libcurl could not start the request for " + r.url_);
  }
  r.state_ = WebRequest::State::Running;
  running_.insert(&r);
}

void WebRequestDriver::Remove(WebRequest& r) {
  // A held request has already left the multi handle, so only its list entry goes. The easy handle
  // itself stays with the request until Release.
  if (r.held_) {
    held_.erase(std::remove(held_.begin(), held_.end(), &r), held_.end());
    r.held_ = false;
  } else if (r.easy_) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(r.easy_));
  }
  running_.erase(&r);
}

void WebRequestDriver::Hold(WebRequest& r, int code) {
  // Out of the multi handle, but running until its frame comes.
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), static_cast<CURL*>(r.easy_));
  r.held_ = true;
  // The result is kept here because libcurl reports each finished transfer once.
  r.heldCode_ = code;
  held_.push_back(&r);
}

void WebRequestDriver::HandOverDue(int64_t frame, bool paced) {
  // Another engine took the driver over: what was sent before is due now.
  if (frame < frame_)
    for (WebRequest* r : running_) r->dueFrame_ = frame;
  frame_ = frame;
  paced_ = paced;
  if (paced_) {
    auto due = [this] {
      for (WebRequest* r : running_)
        if (!r->held_ && r->dueFrame_ <= frame_) return true;
      return false;
    };
    // Blocks the frame until every request due by now has finished, so results show up in the same
    // frame however fast the network is. Each wait lasts at most 50 ms and ends early when there
    // is traffic.
    for (Poll(); due(); Poll()) Wait(50);
  }
  // Collected first because Remove erases from held_. With pacing off, everything still held is
  // handed over at once.
  std::vector<WebRequest*> ready;
  for (WebRequest* r : held_)
    if (!paced_ || r->dueFrame_ <= frame_) ready.push_back(r);
  // Transfers finish in any order; sorting by sequence completes them in the order they were sent.
  std::sort(ready.begin(), ready.end(), [](const WebRequest* a, const WebRequest* b) { return a->sequence_ < b->sequence_; });
  for (WebRequest* r : ready) {
    const int code = r->heldCode_;
    Remove(*r);
    // Poll has already filled in the error of a refused redirect, and kRefused is no libcurl code
    // that Finish could explain.
    if (code == kRefused) {
      r->state_ = WebRequest::State::Done;
    } else {
      r->Finish(code);
    }
    r->Release();
  }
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
    // Copied out because the message is no longer valid once its handle is removed from the multi
    // handle.
    const int code = msg->data.result;
    if (!r) continue;
    long status = 0;
    curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK && (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)) {
      // Without a value there is no address to go to, and the 3xx answer is completed below like
      // any other.
      if (std::optional<std::string> refusal = r->FollowRedirect()) {
        if (refusal->empty()) {
          // The same handle asks the next hop: its options (range, limits) stay as they were.
          curl_multi_remove_handle(static_cast<CURLM*>(multi_), msg->easy_handle);
          curl_multi_add_handle(static_cast<CURLM*>(multi_), msg->easy_handle);
          continue;
        }
        r->responseCode_ = status;
        r->networkError_ = true;
        r->errorKind_ = NetworkErrorKind::RedirectRefused;
        r->error_ = "redirect not followed: " + *refusal;
        r->body_.clear();  // the redirect's own page is no answer
        // Refusals are paced as well, so they surface in the frame where a normal answer would
        // have.
        if (paced_) {
          Hold(*r, kRefused);
          continue;
        }
        Remove(*r);
        r->state_ = WebRequest::State::Done;
        r->Release();
        continue;
      }
    }
    if (paced_) {
      Hold(*r, code);
      continue;
    }
    // Finish still needs the handle, so Release comes last.
    Remove(*r);
    r->Finish(code);
    r->Release();
  }
}

// Returns before the time is up when a transfer has activity or Wakeup is called; it moves no data
// itself, so a Poll has to follow.
void WebRequestDriver::Wait(int timeoutMs) {
  int fds = 0;
  curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, timeoutMs, &fds);
}

// libcurl allows this call from another thread while Wait is blocking.
void WebRequestDriver::Wakeup() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

// Both hooks keep references, so engine and driver must outlive them. Handing over at the start of
// the frame puts paced results in place before Update polls; without pacing, that Poll completes
// requests directly.
int PollWebRequestsEachFrame(Engine& engine, WebRequestDriver& driver) {
  engine.AddHook(Phase::FrameStart,
                 [&engine, &driver] { driver.HandOverDue(engine.time().frameCount, DeterministicResults()); });
  return engine.AddHook(Phase::Update, [&driver] { driver.Poll(); });
}

}  // namespace engine
