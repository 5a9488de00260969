// Keeps the text of the last update notification.
#pragma once

#include "engine/ui/controls.h"
#include "shell/Base.h"

namespace LuaFramework {

class AppView : public View {
 public:
  std::string_view TypeName() const override { return "AppView"; }
  static const std::vector<std::string>& MessageList();
  void Awake() override;
  void OnMessage(const IMessage& message) override;

  std::string message;
  engine::Ref<engine::Text> mupdateText;  // nothing assigns it
};

}  // namespace LuaFramework
