// Collects engine errors and exceptions for an on-screen window shown to testers.
#pragma once

#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/platform/platform.h"

class ErrorLogOnGUIMyTools : public engine::Behaviour {
 public:
  static constexpr const char* kTitle = "Console";
  static constexpr const char* kClearLabel = "清除";
  static constexpr const char* kCloseLabel = "关闭";
  static constexpr const char* kNoticeLabel = "程序出现了BUG，请将该界面截图给程序员进行修复！";

  std::string_view TypeName() const override { return "ErrorLogOnGUIMyTools"; }
  void Start() override;
  void OnDestroy() override;

  // The window is drawn when both switches are on.
  bool ShouldDraw() const { return m_IsEnableOn && m_IsVisible; }
  // The window's two working buttons.
  void Clear() { m_logEntries.clear(); }
  void Close() { m_IsVisible = false; }

  static inline engine::Ref<ErrorLogOnGUIMyTools> instance;

  std::vector<std::string> m_logEntries;
  bool m_IsVisible = false;
  bool m_IsEnableOn = false;
  bool m_IsReadDataOne = true;
  engine::Rect m_WindowRect = DefaultRect();
  engine::Vector2 m_scrollPositionText{0, 0};

 private:
  static engine::Rect DefaultRect();
  int listener_ = 0;
};
