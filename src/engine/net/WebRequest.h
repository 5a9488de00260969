// The engine's web requests: HTTP(S) GETs run by libcurl's multi interface and advanced by one
// non-blocking Poll() per frame on the main thread. A routine waits for one like this:
//
//   engine::Until done([req] { return req->IsDone(); });  // named: GCC 12 destroys a lambda
//   co_await done;                                         // temporary inside co_await twice
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace engine {

class Engine;
class WebRequestDriver;

// What kind of network error ended a request, for messages that say what to do.
enum class NetworkErrorKind {
  None,
  Unreachable,      // name lookup or connection failed
  Certificate,      // the TLS peer was not accepted
  Stalled,          // slower than the low-speed limit
  TimedOut,         // the request's own time-out
  TooLarge,         // the body is longer than the limit
  RedirectRefused,  // a redirect led to an address the request may not visit
  Aborted,
  Other,
};
const char* ToString(NetworkErrorKind kind);

class WebRequest {
 public:
  explicit WebRequest(std::string url);
  ~WebRequest();
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  // A GET request for url, not yet sent.
  static std::shared_ptr<WebRequest> Get(std::string url);

  const std::string& Url() const { return url_; }

  // Before Send(): adds or replaces a request header.
  void SetRequestHeader(std::string name, std::string value);
  // Before Send(): a limit for the whole request in seconds; 0 (the default) means none.
  void SetTimeout(double seconds) { timeoutSeconds_ = seconds; }
  // Before Send(): fail when fewer than bytesPerSecond arrive for `seconds` in a row; a stalled
  // server then ends as a network error instead of holding the request forever. 0 means none.
  void SetLowSpeedLimit(int bytesPerSecond, int seconds) {
    lowSpeedBytes_ = bytesPerSecond;
    lowSpeedSeconds_ = seconds;
  }
  // Before Send(): a body longer than this fails the request as soon as the excess arrives
  // (0: no limit), so an endless answer is never buffered.
  void SetMaxBodyBytes(int64_t bytes) { maxBodyBytes_ = bytes; }
  // Before Send(): every redirect target is handed to check, which returns why it is refused
  // ("" to follow). Without a check, redirects are followed except from https to plain http.
  void SetRedirectCheck(std::function<std::string(const std::string& url)> check) { redirectCheck_ = std::move(check); }

  // Starts the request on the default driver (or the one given). Sending twice is an error.
  void Send();
  void Send(WebRequestDriver& driver);
  // Stops a request in flight; it ends as a network error "Request aborted".
  void Abort();

  bool IsDone() const { return state_ == State::Done; }
  bool IsSent() const { return state_ != State::Created; }
  // No complete HTTP response: connection, TLS, time-out, truncated body, abort.
  bool IsNetworkError() const { return networkError_; }
  NetworkErrorKind ErrorKind() const { return errorKind_; }
  // The transport's error text on a network error; "" otherwise.
  const std::string& Error() const { return error_; }
  // Status code of the last response received (after redirects); 0 when none arrived.
  long ResponseCode() const { return responseCode_; }
  // Value of a response header (case-insensitive name, last one wins); "" when missing.
  std::string GetResponseHeader(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& ResponseHeaders() const { return responseHeaders_; }

  std::string Text() const { return std::string(body_.begin(), body_.end()); }
  std::span<const uint8_t> Data() const { return body_; }
  int64_t DownloadedBytes() const { return static_cast<int64_t>(body_.size()); }
  // Before Send(): the body is received into this buffer's storage (its contents are dropped), so
  // a caller that fetches many ranges can reuse a few buffers instead of allocating new ones.
  void SetBodyBuffer(std::vector<uint8_t> buffer) {
    body_ = std::move(buffer);
    body_.clear();
  }
  // Moves the body out of a finished request (Data() is empty afterwards).
  std::vector<uint8_t> TakeBody() { return std::move(body_); }
  // The address the last response came from (after redirects).
  const std::string& FinalUrl() const { return finalUrl_; }

 private:
  friend class WebRequestDriver;
  enum class State { Created, Running, Done };

  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  void Finish(int curlCode);
  void Release();
  // After a complete 3xx answer: nothing when it names no target, "" when the request follows it,
  // otherwise why it does not.
  std::optional<std::string> FollowRedirect();

  std::string url_;
  std::vector<std::pair<std::string, std::string>> requestHeaders_;
  double timeoutSeconds_ = 0;
  int lowSpeedBytes_ = 0;
  int lowSpeedSeconds_ = 0;
  int64_t maxBodyBytes_ = 0;
  std::function<std::string(const std::string&)> redirectCheck_;
  std::string finalUrl_;
  int redirects_ = 0;
  bool bodyTooLarge_ = false;
  long headerStatus_ = 0;  // of the response being received

  State state_ = State::Created;
  WebRequestDriver* driver_ = nullptr;
  // Under a virtual clock: the frame whose start hands the result over, the order among results
  // of one frame, and the finished transfer's code while it waits for that frame.
  int64_t dueFrame_ = 0;
  uint64_t sequence_ = 0;
  bool held_ = false;
  int heldCode_ = 0;
  void* easy_ = nullptr;     // CURL*
  void* headerList_ = nullptr;  // curl_slist*
  std::vector<char> errorBuffer_;

  bool networkError_ = false;
  NetworkErrorKind errorKind_ = NetworkErrorKind::None;
  std::string error_;
  long responseCode_ = 0;
  std::vector<std::pair<std::string, std::string>> responseHeaders_;
  std::vector<uint8_t> body_;
};

using WebRequestPtr = std::shared_ptr<WebRequest>;

// One libcurl multi handle: its connection cache is shared by every request sent through it.
// Used by one thread (the frame thread, or a worker that owns it); only Wakeup() may come from
// another.
class WebRequestDriver {
 public:
  WebRequestDriver();
  ~WebRequestDriver();
  WebRequestDriver(const WebRequestDriver&) = delete;
  WebRequestDriver& operator=(const WebRequestDriver&) = delete;

  // The driver the frame loop polls and Send() uses.
  static WebRequestDriver& Default();

  // Advances every request without blocking; finished ones turn IsDone(). Once per frame.
  // Paced, a finished request is held until HandOverDue() reaches its frame.
  void Poll();
  // The frame rule of a virtual clock (engine/core/async_results.h): a request sent in frame N is
  // done in frame N + 1, whatever the network's speed. At the start of each frame the loop names
  // it and paced; every request due by then is awaited and handed over in the order sent. Not
  // paced, held requests are handed over at once and Poll() finishes requests as they end.
  void HandOverDue(int64_t frame, bool paced);
  // Blocks until a socket is ready or timeoutMs pass; for headless tools and tests that have no
  // frame pacing.
  void Wait(int timeoutMs);
  // Ends a Wait() in progress early; the one call that is safe from another thread.
  void Wakeup();
  int InFlight() const { return static_cast<int>(running_.size()); }

  // Replaces the trusted certificate authorities for requests sent later (a PEM file; "" for the
  // system's). Certificate and host name verification stay on either way.
  void SetCertificateAuthorities(std::string pemFile) { caFile_ = std::move(pemFile); }
  const std::string& CertificateAuthorities() const { return caFile_; }

 private:
  friend class WebRequest;
  void Add(WebRequest& request);
  void Remove(WebRequest& request);
  void Recycle(void* easy);
  static constexpr int kRefused = -1;  // held code of a refused redirect: its error is already set
  void Hold(WebRequest& request, int code);

  void* multi_ = nullptr;  // CURLM*
  std::unordered_set<WebRequest*> running_;
  std::vector<WebRequest*> held_;  // finished, waiting for their frame (still in running_)
  bool paced_ = false;
  int64_t frame_ = 0;
  uint64_t nextSequence_ = 0;
  std::vector<void*> idle_;  // CURL* handles ready for reuse
  std::string caFile_;
};

// Polls the driver in the engine's update phase (before routines resume), so a routine waiting
// Until(request->IsDone()) sees the result in the frame it arrived, and hands results over at
// frame start as the frame rule has it. Returns the update hook's id.
int PollWebRequestsEachFrame(Engine& engine, WebRequestDriver& driver = WebRequestDriver::Default());

}  // namespace engine
