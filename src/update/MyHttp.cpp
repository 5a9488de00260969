/*
 * Builds web requests for content and judges their answers. MyHttp checks each address and hands
 * the verdict and its limits to a MyHttpRequest; a refused one is still returned, but is not sent
 * and reports an error. The caller awaits Send before asking for the outcome, since an unfinished
 * request also counts as an error. A range request succeeds only with status 206 and exactly the
 * bytes asked for, a plain one only with 200. The driver is held by pointer, so it must still
 * exist when a request is sent.
 */
#include "update/MyHttp.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "shell/AppConst.h"
#include "update/MyHttpTransfer.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

using com::Log::plugin::log::LogSystem;

namespace {

// The first bytes of a body, printable: enough to tell an error page from binary data.
std::string BodyPreview(std::span<const uint8_t> body) {
  constexpr size_t kShown = 32;
  std::string out;
  for (size_t i = 0; i < body.size() && i < kShown; ++i) {
    const uint8_t c = body[i];
    // The backslash and the quote are escaped as well because ErrorMessage puts the preview in
    // quotes. A line feed comes out as \x0a, which keeps the message on one line.
    if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  if (body.size() > kShown) out += "...";
  return out;
}

// Retry-After as seconds: a number of seconds or an HTTP date; 0 when absent or unreadable.
double ParseRetryAfter(const std::string& value) {
  if (value.empty()) return 0;
  int64_t seconds = 0;
  auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // The whole value must be a number: "120" gives 120 and "-5" gives 0, while "12abc" goes on to
  // the date form and ends as 0.
  if (ec == std::errc() && p == value.data() + value.size()) return seconds > 0 ? static_cast<double>(seconds) : 0;
  std::tm tm{};
  if (!strptime(value.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm)) return 0;
  // The date is in GMT, so timegm is needed; mktime would read it as local time. A date already
  // past means no wait.
  const double delta = std::difftime(timegm(&tm), std::time(nullptr));
  return delta > 0 ? delta : 0;
}

}  // namespace

MyHttpRequest::MyHttpRequest(std::string url, bool range, int64_t offset, int32_t length,
                             engine::WebRequestDriver& driver, const HttpLimits& limits,
                             std::optional<std::string> refusal)
    : web_(engine::WebRequest::Get(std::move(url))),
      range_(range),
      offset_(offset),
      length_(length),
      driver_(&driver),
      refusal_(std::move(refusal)) {
  // Both ends of an HTTP range are included, hence the - 1: offset 100 and length 50 ask for
  // bytes=100-149.
  if (range_)
    web_->SetRequestHeader("Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
  web_->SetLowSpeedLimit(limits.lowSpeedBytesPerSecond, limits.lowSpeedSeconds);
  // A range answer is never longer than the range: a server that sends more is cut off at once.
  web_->SetMaxBodyBytes(range_ ? std::max<int64_t>(length_, 1) : limits.maxPlainBodyBytes);
  // The check runs later, during the transfer, so it keeps its own copy of the rule instead of a
  // reference to limits. Each redirect target faces the same test as the first address; an empty
  // string lets it pass.
  engine::PlainHttpRule rule = limits.plainHttp;
  web_->SetRedirectCheck([rule](const std::string& next) {
    engine::UrlVerdict verdict = engine::CheckContentUrl(next, rule);
    return verdict.allowed ? std::string() : verdict.reason;
  });
}

// A failed start is stored as a refusal, so afterwards it takes the same path through every query
// as an address refused beforehand.
bool MyHttpRequest::Start() {
  if (refusal_) return false;
  try {
    web_->Send(*driver_);
    return true;
  } catch (const std::exception& e) {
    refusal_ = std::string("request not sent: ") + e.what();
    return false;
  }
}

engine::Routine MyHttpRequest::Send() {
  // Always waits at least one frame: a refused or failed start must not make a retrying caller
  // spin, and an awaiting routine always finds the request still running.
  if (Start()) {
    // Registers the driver for polling in each frame, because the single Poll below only gets the
    // transfer going.
    MyHttp::EnsurePolling(*driver_);
    // Puts the request on the wire now instead of at the next frame's poll.
    driver_->Poll();
  }
  // Tests the stored refusal, which covers both an address refused earlier and a start that has
  // just failed.
  if (refusal_) {
    co_await engine::NextFrame();
    co_return;
  }
  // The wait uses its own copy of the pointer, so it does not touch this object's members after
  // the routine is suspended.
  engine::WebRequestPtr web = web_;
  engine::Until done([web] { return web->IsDone(); });
  co_await done;
}

// Returns the reason why the answer is not the range asked for, or an empty string when it fits.
// The byte count is compared first, then the Content-Range header.
std::string MyHttpRequest::RangeMismatch() const {
  const auto body = static_cast<int64_t>(web_->Data().size());
  if (body != length_)
    return "range answer of " + std::to_string(body) + " bytes for " + std::to_string(length_) + " asked at " +
           std::to_string(offset_);
  // "bytes first-last/size"
  std::string cr = web_->GetResponseHeader("Content-Range");
  // Without the header, the matching byte count is enough.
  if (cr.empty()) return {};
  // Keeps an overlong header from flooding the error message.
  if (cr.size() > 100) cr.resize(100), cr.append("...");
  auto space = cr.find(' ');
  auto dash = cr.find('-');
  if (space == std::string::npos || dash == std::string::npos || dash < space) return "malformed Content-Range '" + cr + "'";
  int64_t first = -1, last = -1;
  const char* b = cr.data();
  auto r1 = std::from_chars(b + space + 1, b + dash, first);
  auto slash = cr.find('/', dash);
  // The total after the slash is not compared, and a header without a slash is read to its end.
  auto r2 = std::from_chars(b + dash + 1, b + (slash == std::string::npos ? cr.size() : slash), last);
  if (r1.ec != std::errc() || r2.ec != std::errc()) return "malformed Content-Range '" + cr + "'";
  if (first != offset_ || last != offset_ + length_ - 1)
    return "Content-Range '" + cr + "' for bytes " + std::to_string(offset_) + "-" + std::to_string(offset_ + length_ - 1);
  return {};
}

// The tests run from the outside in: sent, finished, no network error, right status, and only then
// the content of a range answer.
bool MyHttpRequest::IsError() const {
  if (refusal_) return true;
  if (!web_->IsDone() || web_->IsNetworkError()) return true;
  if (web_->ResponseCode() != (range_ ? 206 : 200)) return true;
  return range_ && !RangeMismatch().empty();
}

// Must follow the same conditions as IsError: a good answer gives an empty text, and each error
// gives a reason. Addresses are passed through RedactUrl before they enter the message.
std::string MyHttpRequest::ErrorMessage() const {
  if (refusal_) return *refusal_;
  const std::string where = engine::RedactUrl(web_->FinalUrl()) +
                            (range_ ? " bytes=" + std::to_string(offset_) + "-" + std::to_string(offset_ + length_ - 1)
                                    : std::string());
  if (!web_->IsDone()) return "request not finished: " + where;
  const long code = web_->ResponseCode();
  // A server that ignores the range sends the whole file, which the body limit cuts off.
  if (web_->ErrorKind() == engine::NetworkErrorKind::TooLarge && range_ && code == 200)
    return "HTTP 200 instead of 206 (the server ignored the range) for " + where + "; cut off after " +
           std::to_string(length_) + " bytes";
  // Comes before the status checks because a transfer can break off after a good status has
  // arrived.
  if (web_->IsNetworkError())
    return std::string(engine::ToString(web_->ErrorKind())) + ": " + engine::RedactUrl(web_->Error()) + " (" + where + ")";
  if (code == 206 && range_) {
    std::string mismatch = RangeMismatch();
    if (!mismatch.empty()) return mismatch + " (" + where + ")";
    return {};
  }
  if (code == (range_ ? 206 : 200)) return {};
  std::string what = "HTTP " + std::to_string(code);
  if (range_ && code == 200) what += " instead of 206 (the server ignored the range)";
  if (code == 416) what += " (range not satisfiable: the file on the server is shorter than its list says)";
  const auto body = web_->Data();
  what += " for " + where + ", " + std::to_string(body.size()) + " bytes";
  if (!body.empty()) what += ": \"" + BodyPreview(body) + "\"";
  return what;
}

// Zero stands for no known wait: not sent, not finished, no header, or a time already past.
double MyHttpRequest::RetryAfter() const {
  if (refusal_ || !web_->IsDone()) return 0;
  return ParseRetryAfter(web_->GetResponseHeader("Retry-After"));
}

// Zero means the request was refused or could not be started, so there is no HTTP status.
int MyHttpRequest::StatusCode() const { return refusal_ ? 0 : static_cast<int>(web_->ResponseCode()); }

bool MyHttpRequest::TooLarge() const {
  return !refusal_ && web_->IsDone() && web_->ErrorKind() == engine::NetworkErrorKind::TooLarge;
}

// A null driver selects the shared default one. The driver is not owned here.
MyHttp::MyHttp(engine::WebRequestDriver* driver, engine::PlainHttpRule plainHttp)
    : driver_(driver ? driver : &engine::WebRequestDriver::Default()) {
  limits.plainHttp = std::move(plainHttp);
}

MyHttp::MyHttp(engine::WebRequestDriver* driver, bool allowPlainHttp)
    : driver_(driver ? driver : &engine::WebRequestDriver::Default()) {
  // The short form of the rule: true allows plain http to any host.
  limits.plainHttp.anyHost = allowPlainHttp;
}

engine::PlainHttpRule MyHttp::PlainHttpSetting() {
  const std::string value = LuaFramework::RunSettings::Get("allowInsecureHttp", "");
  engine::PlainHttpRule rule = engine::PlainHttpRule::Parse(value);
  if (rule.On()) {
    // One warning per value, not one per request.
    static std::mutex mutex;
    // Shared by all callers and guarded by the mutex; insert reports true only the first time a
    // value is seen, and that is when the warning is written.
    static std::set<std::string> warned;
    std::lock_guard lock(mutex);
    if (warned.insert(value).second)
      LogSystem::WarnT("", "Insecure http is on (setting allowInsecureHttp): content and version checks are accepted "
                           "over plain http:// from {0}, besides this machine. Use it for development only.",
                       rule.Describe());
  }
  return rule;
}

// Gives the reason an address may not be used, or nothing when it may. The reason is returned on
// each call, though it is logged once.
std::optional<std::string> MyHttp::Refusal(const std::string& url) const {
  engine::UrlVerdict verdict = engine::CheckContentUrl(url, limits.plainHttp);
  if (verdict.allowed) return std::nullopt;
  // One line per refused address, not one per retry.
  static std::mutex mutex;
  // Holds the full addresses, so two that look alike once redacted are still logged separately.
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  if (logged.insert(url).second)
    LogSystem::ErrorT("", "Refused content address {0}: {1}", engine::RedactUrl(url), verdict.reason);
  return "refused address: " + verdict.reason;
}

std::shared_ptr<MyHttpRequest> MyHttp::MakeRequest(const std::string& url, bool range, int64_t offset, int32_t length,
                                                   engine::WebRequestDriver& driver) const {
  // The verdict is fixed when the request is made, so a refusal reaches the caller through IsError
  // and ErrorMessage, not as a null pointer.
  return std::make_shared<MyHttpRequest>(url, range, offset, length, driver, limits, Refusal(url));
}

HttpRequestPtr MyHttp::Get(const std::string& url) { return MakeRequest(url, false, 0, 0, *driver_); }

HttpRequestPtr MyHttp::Get(const std::string& url, int64_t offset, int32_t length) {
  return MakeRequest(url, true, offset, length, *driver_);
}

HttpRequestPtr MyHttp::GetCapped(const std::string& url, int64_t maxBodyBytes) {
  auto request = MakeRequest(url, false, 0, 0, *driver_);
  // Replaces the limit set in the constructor. Taking the smaller value means a caller can tighten
  // the general limit but not raise it.
  request->SetMaxBodyBytes(std::min(maxBodyBytes, limits.maxPlainBodyBytes));
  return request;
}

std::unique_ptr<RangeTransfer> MyHttp::StartTransfer(std::shared_ptr<FileSystem> fileSystem,
                                                     std::vector<RangeTransfer::File> files, int concurrent,
                                                     bool paced) {
  // Null tells the caller that no worker transfer is available.
  if (!useWorker) return nullptr;
  return std::make_unique<MyHttpTransfer>(*this, std::move(fileSystem), std::move(files), concurrent, paced);
}

// Hooks a driver into the current engine's frames once, however many requests are sent; a second
// hook would poll it twice a frame.
void MyHttp::EnsurePolling(engine::WebRequestDriver& driver) {
  engine::Engine* e = engine::Engine::Current();
  // Without an engine there are no frames to hook into, so the driver has to be polled by other
  // means.
  if (!e) return;
  // Pairs are kept by the engine's serial and not its address, since a later engine could lie at
  // the same address and would then be left without polling.
  static std::vector<std::pair<uint64_t, engine::WebRequestDriver*>> polled;
  for (const auto& [serial, d] : polled)
    if (serial == e->serial() && d == &driver) return;
  polled.emplace_back(e->serial(), &driver);
  engine::PollWebRequestsEachFrame(*e, driver);
}

}  // namespace BundleSolutionSDK
