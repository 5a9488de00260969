// A headless UI with the widget components registered, the console captured and the platform
// profile restored after each test.
#pragma once

#include <string>
#include <vector>

#include "engine/core/console.h"
#include "engine/platform/platform.h"
#include "engine/ui/ui_fixture.h"
#include "ui/widgets/UiWidgetsComponents.h"

namespace widgetstest {

class WidgetFixture : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    RegisterUiWidgetsComponents();
    saved = engine::Platform::Current();
    engine::Console::SetSink([this](engine::LogType t, std::string_view m) { logs.push_back({t, std::string(m)}); });
  }
  void TearDown() override {
    engine::Console::SetSink(nullptr);
    SetUiWidgetsScriptCall({});
    engine::Platform::Set(saved);
    UiFixture::TearDown();
  }
  int Count(std::string_view part, engine::LogType type) const {
    int n = 0;
    for (auto& [t, m] : logs) n += t == type && m.find(part) != std::string::npos;
    return n;
  }
  void SetPlatform(engine::RuntimePlatform p) {
    auto profile = engine::Platform::Current();
    profile.platform = p;
    engine::Platform::Set(profile);
  }
  // An inactive node, so a component added to it wakes only when the test activates it.
  engine::SceneObject* Sleeping(const std::string& name, engine::Vector2 size, engine::Vector2 pos = {0, 0}) {
    auto* o = Node(name, nullptr, size, pos);
    o->SetActive(false);
    return o;
  }

  struct Line {
    engine::LogType type;
    std::string text;
  };
  std::vector<Line> logs;
  engine::PlatformProfile saved;
};

}  // namespace widgetstest
