#include "update/MyHttp.h"

#include <charconv>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "engine/core/engine.h"
#include "engine/net/UrlPolicy.h"
#include "shell/AppConst.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

using com::Log::plugin::log::LogSystem;

MyHttpRequest::MyHttpRequest(std::string url, bool range, int64_t offset, int32_t length,
                             engine::WebRequestDriver& driver, std::optional<std::string> refusal)
    : web_(engine::WebRequest::Get(std::move(url))),
      range_(range),
      offset_(offset),
      length_(length),
      driver_(&driver),
      refusal_(std::move(refusal)) {
  if (range_)
    web_->SetRequestHeader("Range", "bytes=" + std::to_string(offset) + "-" + std::to_string(offset + length - 1));
}

engine::Routine MyHttpRequest::Send() {
  // Always waits at least one frame: a refused or failed start must not make a retrying caller
  // spin, and an awaiting routine always finds the request still running.
  if (!refusal_) {
    try {
      web_->Send(*driver_);
      MyHttp::EnsurePolling(*driver_);
      // Puts the request on the wire now instead of at the next frame's poll.
      driver_->Poll();
    } catch (const std::exception& e) {
      refusal_ = std::string("request not sent: ") + e.what();
    }
  }
  if (refusal_) {
    co_await engine::NextFrame();
    co_return;
  }
  engine::WebRequestPtr web = web_;
  engine::Until done([web] { return web->IsDone(); });
  co_await done;
}

std::string MyHttpRequest::RangeMismatch() const {
  const auto body = static_cast<int64_t>(web_->Data().size());
  if (body != length_)
    return "range answer of " + std::to_string(body) + " bytes for " + std::to_string(length_) + " asked at " +
           std::to_string(offset_);
  // "bytes first-last/size"
  std::string cr = web_->GetResponseHeader("Content-Range");
  if (cr.empty()) return {};
  auto space = cr.find(' ');
  auto dash = cr.find('-');
  if (space == std::string::npos || dash == std::string::npos || dash < space) return "malformed Content-Range '" + cr + "'";
  int64_t first = -1, last = -1;
  const char* b = cr.data();
  auto r1 = std::from_chars(b + space + 1, b + dash, first);
  auto slash = cr.find('/', dash);
  auto r2 = std::from_chars(b + dash + 1, b + (slash == std::string::npos ? cr.size() : slash), last);
  if (r1.ec != std::errc() || r2.ec != std::errc()) return "malformed Content-Range '" + cr + "'";
  if (first != offset_ || last != offset_ + length_ - 1)
    return "Content-Range '" + cr + "' for bytes " + std::to_string(offset_) + "-" + std::to_string(offset_ + length_ - 1);
  return {};
}

bool MyHttpRequest::IsError() const {
  if (refusal_) return true;
  if (!web_->IsDone() || web_->IsNetworkError()) return true;
  if (web_->ResponseCode() != (range_ ? 206 : 200)) return true;
  return range_ && !RangeMismatch().empty();
}

std::string MyHttpRequest::ErrorMessage() const {
  if (refusal_) return *refusal_;
  if (!web_->IsDone()) return "request not finished";
  if (web_->IsNetworkError()) return web_->Error();
  if (web_->ResponseCode() == 206 && range_) {
    std::string mismatch = RangeMismatch();
    if (!mismatch.empty()) return mismatch;
  }
  return web_->Text();
}

MyHttp::MyHttp(engine::WebRequestDriver* driver, bool allowPlainHttp)
    : driver_(driver ? driver : &engine::WebRequestDriver::Default()), allowPlainHttp_(allowPlainHttp) {}

bool MyHttp::AllowPlainHttpSetting() { return LuaFramework::RunSettings::GetBool("allowInsecureHttp", false); }

std::optional<std::string> MyHttp::Refusal(const std::string& url) const {
  engine::UrlVerdict verdict = engine::CheckContentUrl(url, allowPlainHttp_);
  if (verdict.allowed) return std::nullopt;
  // One line per refused address, not one per retry.
  static std::mutex mutex;
  static std::set<std::string> logged;
  std::lock_guard lock(mutex);
  if (logged.insert(url).second) LogSystem::ErrorT("", "Refused content address {0}: {1}", url, verdict.reason);
  return "refused address: " + verdict.reason;
}

HttpRequestPtr MyHttp::Get(const std::string& url) {
  return std::make_shared<MyHttpRequest>(url, false, 0, 0, *driver_, Refusal(url));
}

HttpRequestPtr MyHttp::Get(const std::string& url, int64_t offset, int32_t length) {
  return std::make_shared<MyHttpRequest>(url, true, offset, length, *driver_, Refusal(url));
}

void MyHttp::EnsurePolling(engine::WebRequestDriver& driver) {
  engine::Engine* e = engine::Engine::Current();
  if (!e) return;
  static std::vector<std::pair<uint64_t, engine::WebRequestDriver*>> polled;
  for (const auto& [serial, d] : polled)
    if (serial == e->serial() && d == &driver) return;
  polled.emplace_back(e->serial(), &driver);
  engine::PollWebRequestsEachFrame(*e, driver);
}

}  // namespace BundleSolutionSDK
