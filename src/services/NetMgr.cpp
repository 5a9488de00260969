#include "services/NetMgr.h"

#include <cctype>

#include "engine/core/console.h"
#include "engine/platform/platform.h"
#include "services/ServiceSettings.h"

namespace services {

namespace {

ParallelGet::Options RequestOptions(const std::string& prefix) {
  ParallelGet::Options o;
  o.caFile = Setting(prefix + ".CaFile", "");
  o.timeoutSeconds = SettingNumber(prefix + ".Timeout", 10);
  return o;
}

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

}  // namespace

std::vector<std::string> NetMgr::Sites() { return SettingList("NetMgr.Sites", kDefaultSites); }

void NetMgr::Start() { instance = engine::Ref<NetMgr>(this); }

void NetMgr::OnDestroy() {
  get_.reset();
  strFuns = nullptr;
}

void NetMgr::StartGetTimers(std::function<void(const std::string&)> stnoFuns) {
  if (strFuns) return;  // a query is running: its answer is the one the scripts get
  strFuns = std::move(stnoFuns);
  autoIndexCounts = 0;
  getServerTime();
}

void NetMgr::getServerTime() {
  const auto sites = Sites();
  if (!get_) get_ = std::make_unique<ParallelGet>();
  get_->CancelAll();  // answers to an earlier query must not count in this one
  sites_ = static_cast<int>(sites.size());
  const auto options = RequestOptions("NetMgr");
  for (const auto& url : sites) {
    engine::Console::Log("getServerTime " + url);
    get_->Start(url, options);
  }
  if (sites_ == 0) Answer("Error");
}

void NetMgr::Update() {
  if (!get_ || get_->InFlight() == 0) return;
  for (const auto& r : get_->PollDue()) {
    if (r.transportError) {
      engine::Console::Warning("getServerTime " + r.url + ": " + r.error);
      CountFailure();
      continue;
    }
    const std::string date = r.Header("DATE");
    if (date.empty()) {
      CountFailure();
      continue;
    }
    const DateTime local = GMT2Local(date);
    // A header that does not parse is a failed source, not the first day of year 1.
    if (local.IsMinValue()) {
      CountFailure();
      continue;
    }
    const std::string text = DefaultText(local, engine::Platform::Current().locale);
    if (strFuns) Answer(text.substr(0, text.find(' ')));
  }
}

void NetMgr::CountFailure() {
  ++autoIndexCounts;
  engine::Console::Log("DATE is null [" + std::to_string(autoIndexCounts) + "]");
  if (autoIndexCounts >= sites_ && strFuns) Answer("Error");
}

void NetMgr::Answer(const std::string& text) {
  auto callback = std::move(strFuns);
  strFuns = nullptr;  // cleared before the call: a callback may start the next query
  if (callback) callback(text);
}

DateTime NetMgr::GMT2Local(const std::string& gmt) {
  engine::Console::Log("gmt " + gmt);
  std::string upper = gmt;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::optional<int64_t> utc;
  if (Contains(upper, "GMT")) {
    // Exactly "ddd, dd MMM yyyy HH:mm:ss GMT".
    if (gmt.size() > 4 && gmt.compare(gmt.size() - 4, 4, " GMT") == 0) utc = ParseHttpDate(gmt);
  } else if (Contains(gmt, "+0")) {
    // A numeric offset ("+08:00" or "+0800").
    const auto sign = gmt.find_last_of("+-");
    if (sign != std::string::npos && sign > 0 && gmt[sign - 1] == ' ') utc = ParseHttpDate(gmt);
  } else {
    utc = ParseHttpDate(gmt);  // the lenient path: any zone the parser knows
  }
  if (!utc) return DateTime::MinValue();
  const DateTime local = ToLocal(*utc);
  if (local.year < 1 || local.year > 9999) return DateTime::MinValue();
  return local;
}

void NetWorkTime::Start() { url_ = Setting("NetWorkTime.Url", ""); }

void NetWorkTime::Update() {
  if (url_.empty()) return;
  if (!get_) get_ = std::make_unique<ParallelGet>();
  for (const auto& r : get_->Poll()) {
    const bool blank = r.body.find_first_not_of(" \t\r\n") == std::string::npos;
    if (blank) {
      const DateTime now = LocalNow();
      monthAndDay = std::to_string(now.month) + "_" + std::to_string(now.day);
    } else {
      engine::Console::Log(r.body.substr(std::min<size_t>(2, r.body.size()), 10));
    }
  }
  // One request in flight: the next starts once the last has answered.
  if (get_->InFlight() == 0) {
    auto options = RequestOptions("NetWorkTime");
    options.keepBody = true;
    get_->Start(url_, options);
    ++sent_;
  }
}

}  // namespace services
