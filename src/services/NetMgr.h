// Today's date from a source the player cannot change: the "Date" header of ordinary HTTPS
// responses from several public sites asked at once. The first date wins; "Error" when all fail.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "services/LocalTime.h"
#include "services/ParallelGet.h"

namespace services {

class NetMgr : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "NetMgr"; }
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Ignored while a query runs; otherwise asks every time source at once.
  void StartGetTimers(std::function<void(const std::string&)> stnoFuns);
  void getServerTime();
  // A "Date" header value as the device's local date-time; the minimum date-time when it does not
  // parse.
  static DateTime GMT2Local(const std::string& gmt);

  // The time sources: the setting "NetMgr.Sites" (comma-separated), else five public sites.
  static std::vector<std::string> Sites();
  static constexpr const char* kDefaultSites =
      "https://www.baidu.com/,https://www.qq.com/,https://www.taobao.com/,https://www.jd.com/,https://www.163.com/";

  bool querying() const { return static_cast<bool>(strFuns); }
  int inFlight() const { return get_ ? get_->InFlight() : 0; }
  // Blocks until a time source's socket is ready or timeoutMs pass (tests and tools that have no
  // frame pacing).
  void WaitForNetwork(int timeoutMs) {
    if (get_) get_->Wait(timeoutMs);
  }

  static inline engine::Ref<NetMgr> instance;
  std::function<void(const std::string&)> strFuns;
  int autoIndexCounts = 0;

 private:
  void CountFailure();
  void Answer(const std::string& text);

  std::unique_ptr<ParallelGet> get_;
  int sites_ = 0;
};

// Polls a public time page, one request at a time (the setting "NetWorkTime.Url"; without it the
// component stays idle). A blank answer sets monthAndDay to the device's local "month_day".
class NetWorkTime : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "NetWorkTime"; }
  void Start() override;
  void Update() override;

  std::string monthAndDay;
  int requestsSent() const { return sent_; }

 private:
  std::unique_ptr<ParallelGet> get_;
  std::string url_;
  int sent_ = 0;
};

}  // namespace services
