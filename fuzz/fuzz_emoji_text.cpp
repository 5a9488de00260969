// Chat lines from other players through a rich-text label: any bytes must either show or fail
// with std::invalid_argument, never crash, and what shows must keep the vertex rule and keep its
// placeholders and link rectangles inside the laid-out string.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/text/utf.h"
#include "ui/emoji/EmojiText.h"

namespace {

struct World {
  std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
  engine::Engine engine{clock};
  engine::SceneObjectPtr pool, object;
  EmojiText::EmojiText* label = nullptr;
  engine::VertexHelper vh;
  World() {
    engine::Console::SetEnabled(false);
    EmojiText::RegisterEmojiComponents();
    pool = engine::SceneObject::Create("EmojiTextPool", true);
    for (const char* kind : {"Image", "Button", "DummyImage", "Emoji"})
      engine::SceneObject::Create(kind, true)->SetParent(pool.get(), false);
    object = engine::SceneObject::Create("Chat", true);
    object->rectTransform()->sizeDelta = {300, 200};
    label = object->AddComponent<EmojiText::EmojiText>();
    label->fontSize = 20;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  std::string text(reinterpret_cast<const char*>(data), size);
  try {
    w.label->SetText(text);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  w.label->OnPopulateMesh(w.vh, w.object->rectTransform()->rect());
  size_t units = engine::Utf8ToUtf16(w.label->text()).size();
  if (w.vh.vertices().size() != 4 * (units + 1)) __builtin_trap();
  if (w.label->tags().size() > static_cast<size_t>(EmojiText::EmojiText::kMaxTags)) __builtin_trap();
  for (const auto& [index, tag] : w.label->tags()) {
    if (index != tag._startIndex || index < 0 || static_cast<size_t>(index + tag.Length) > units) __builtin_trap();
    for (const auto& r : tag._boundList)
      if (!std::isfinite(r.x) || !std::isfinite(r.w) || r.z < r.x || r.w < r.y) __builtin_trap();
  }
  w.label->Update();  // places the objects (no templates arrive here)
  return 0;
}
