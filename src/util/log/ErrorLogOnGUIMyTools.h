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

  // Beyond this the oldest entry goes: a repeating error must not grow the list without end.
  static constexpr size_t kMaxEntries = 200;
  static constexpr int kEntryMaxLength = 500;
  static constexpr float kEntryFontSize = 30;
  static constexpr float kButtonFontSize = 31;

  // The window is drawn when both switches are on.
  bool ShouldDraw() const { return m_IsEnableOn && m_IsVisible; }
  // The window's two working buttons.
  void Clear() { m_logEntries.clear(); }
  void Close() { m_IsVisible = false; }
  // Adds an entry, dropping the oldest past kMaxEntries. Entries that arrive while the window is
  // drawn wait until it is done, so the list being drawn never changes under it.
  void AddEntry(std::string entry);
  // One GUI pass: the window with its buttons and entries.
  void DrawGui();

  static inline engine::Ref<ErrorLogOnGUIMyTools> instance;

  std::vector<std::string> m_logEntries;
  bool m_IsVisible = false;
  bool m_IsEnableOn = false;
  bool m_IsReadDataOne = true;
  engine::Rect m_WindowRect = DefaultRect();
  engine::Vector2 m_scrollPositionText{0, 0};

 protected:
  // One entry of the list, in red.
  virtual void DrawEntry(const std::string& entry);

 private:
  static engine::Rect DefaultRect();
  void DrawWindow();
  int listener_ = 0;
  int drawer_ = 0;
  bool drawing_ = false;
  std::vector<std::string> pending_;
};
