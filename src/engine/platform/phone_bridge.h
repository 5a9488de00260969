// The bridge to the phone's own classes (the app's Android classes, permissions). Desktop runs
// and tests use the simulated bridge, which records every call and can be told how to answer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace engine {

class PhoneBridge {
 public:
  virtual ~PhoneBridge() = default;
  virtual bool HasPermission(const std::string& permission) = 0;
  virtual void RequestPermission(const std::string& permission) = 0;
  // Calls a static method of a class of the app ("com.corvel.kelp.lib.Restart", "getInstance"),
  // then optionally a method on its result; returns the result's text form ("" for none).
  virtual std::string Call(const std::string& className, const std::string& staticMethod,
                           const std::vector<std::string>& args, const std::string& thenMethod = {}) = 0;

  static PhoneBridge& Current();
  static void Set(std::unique_ptr<PhoneBridge> bridge);
};

class SimulatedPhoneBridge final : public PhoneBridge {
 public:
  struct CallRecord {
    std::string className, staticMethod, thenMethod;
    std::vector<std::string> args;
  };
  bool HasPermission(const std::string& permission) override { return granted.count(permission) > 0; }
  void RequestPermission(const std::string& permission) override {
    requested.push_back(permission);
    if (grantOnRequest) granted.insert(permission);
  }
  std::string Call(const std::string& className, const std::string& staticMethod, const std::vector<std::string>& args,
                   const std::string& thenMethod) override;

  std::set<std::string> granted;
  std::vector<std::string> requested;
  bool grantOnRequest = true;
  std::vector<CallRecord> calls;
  // Answers by "Class.method"; unanswered calls return "".
  std::map<std::string, std::function<std::string(const std::vector<std::string>&)>> answers;
};

}  // namespace engine
