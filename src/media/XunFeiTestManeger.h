// The hook that asks the Android activity to start iFlytek speech recognition.
#pragma once

#include <string>

#include "shell/Base.h"

class XunFeiTestManeger final : public LuaFramework::Manager {
 public:
  // Our engine's player class on Android, whose static field holds the running activity.
  static constexpr const char* kPlayerClass = "com.corvel.pethost.EnginePlayer";
  static constexpr const char* kActivityField = "currentActivity";

  std::string_view TypeName() const override { return "XunFeiTestManeger"; }

  // The activity: the class and static member the bridge reaches it through; empty before Init.
  struct ActivityRef {
    std::string className;
    std::string field;
    explicit operator bool() const { return !className.empty(); }
  } jo;

  void Init();
  void StartListener();
  // Called from the Android side with the recognised text; nothing is done with it.
  void Result(const std::string& recognizerResult);
};
