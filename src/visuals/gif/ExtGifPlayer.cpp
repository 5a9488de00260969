#include "visuals/gif/ExtGifPlayer.h"

#include "engine/core/console.h"
#include "engine/ui/graphic.h"
#include "visuals/gif/UniGifImage.h"

void ExtGifPlayer::Start() {
  auto* raw = GetComponent<engine::RawImage>();
  // Hidden until the first frame shows: Play() makes it opaque white.
  if (raw) {
    raw->color.a = 0;
    raw->SetVerticesDirty();
  }
  auto* player = GetComponent<UniGifImage>();
  if (!player) {
    engine::Console::Error("ExtGifPlayer on '" + sceneObject()->Name() + "' needs a UniGifImage on the same object.");
    return;
  }
  if (!gif) {
    engine::Console::Error("ExtGifPlayer on '" + sceneObject()->Name() + "' has no gif text asset.");
    return;
  }
  // The player may not have started yet; it would take this same raw image when it does.
  if (!player->m_rawImage && raw) player->m_rawImage = engine::Ref<engine::RawImage>(raw);
  player->SetGifBytes(gif->bytes(), true);
}
