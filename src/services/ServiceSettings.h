// Run settings (--settings) read by the services and their simulations.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace services {

std::string Setting(const std::string& key, const std::string& defaultValue);
double SettingNumber(const std::string& key, double defaultValue);
// A comma-separated list, items trimmed, empty items dropped.
std::vector<std::string> SettingList(const std::string& key, const std::string& defaultValue);

// What a simulation answers, attempt after attempt: "error,error,ok" fails twice, then succeeds;
// the last item repeats for ever. Read from the settings when first used.
class OutcomeSequence {
 public:
  OutcomeSequence(std::string key, std::string defaultValue) : key_(std::move(key)), default_(std::move(defaultValue)) {}
  std::string Next();
  // Forgets the position and rereads the setting on the next use.
  void Reset();

 private:
  std::string key_, default_;
  std::mutex mutex_;
  std::vector<std::string> items_;
  size_t next_ = 0;
  bool loaded_ = false;
};

}  // namespace services
