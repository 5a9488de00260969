// The scrolling announcement banner: messages queue up and cross the banner one after the other,
// right to left at a fixed speed; the banner hides itself after the last one.
#pragma once

#include <queue>
#include <string>

#include "engine/core/scene_object.h"
#include "engine/ui/text.h"

class NoticeController : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "NoticeController"; }
  // Where a message starts and how fast it moves (local x, units per second); it runs until its
  // right end has passed kEndX.
  static constexpr float kStartX = 780;
  static constexpr float kEndX = -400;
  static constexpr float kSpeed = 200;

  engine::Ref<engine::Text> m_TxtMsg;
  std::queue<std::string> m_MsgQueue;
  bool isScrolling = false;

  void Init();
  void AddMessage(const std::string& msg);

  void Start() override;

 private:
  engine::Routine Scroll();
};
