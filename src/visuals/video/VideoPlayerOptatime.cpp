/*
 * Plays a video while its renderer is visible and pauses it when it is not. Start picks the
 * player, then subscribes to the renderer's two visibility events, which drive Play and Pause from
 * then on. OnDestroy removes the subscriptions using the listener handles kept from Start.
 */
#include "visuals/video/VideoPlayerOptatime.h"

#include "engine/core/console.h"
#include "engine/core/engine.h"

namespace {

// An active video player on any loaded scene's objects, or null.
engine::VideoPlayer* AnyVideoPlayer() {
  // With no running engine there are no scenes to search.
  engine::Engine* e = engine::Engine::Current();
  if (!e) return nullptr;
  for (engine::Scene* scene : e->loadedScenes())
    for (const auto& root : scene->roots())
      for (engine::VideoPlayer* p : root->GetComponentsInChildren<engine::VideoPlayer>())
        if (p->isActiveAndEnabled()) return p;
  return nullptr;
}

}  // namespace

void VideoPlayerOptatime::Start() {
  videoPlayer = engine::Ref<engine::VideoPlayer>(GetComponent<engine::VideoPlayer>());
  if (!videoPlayer) {
    // Without a player of its own it adds one beside another player of the scene.
    if (engine::VideoPlayer* other = AnyVideoPlayer())
      videoPlayer = engine::Ref<engine::VideoPlayer>(other->sceneObject()->AddComponent<engine::VideoPlayer>());
    else
      engine::Console::Warning("VideoPlayerOptatime on '" + sceneObject()->Name() + "': no video player in the scene");
  }
  engine::Renderer* renderer = GetComponent<engine::Renderer>();
  if (!renderer) {
    engine::Console::Warning("VideoPlayerOptatime on '" + sceneObject()->Name() + "': no renderer tells it when it is seen");
    return;
  }
  // Kept so that OnDestroy can unsubscribe; it stays empty when Start returns early.
  renderer_ = engine::Ref<engine::Renderer>(renderer);
  // The listeners hold a Ref instead of this, so a call arriving after the component is gone does
  // nothing.
  engine::Ref<VideoPlayerOptatime> self(this);
  visibleListener_ = renderer->becameVisible.AddListener([self] {
    if (auto* s = self.get()) s->OnBecameVisible();
  });
  invisibleListener_ = renderer->becameInvisible.AddListener([self] {
    if (auto* s = self.get()) s->OnBecameInvisible();
  });
  // Already on screen when it starts: no change will be reported.
  if (renderer->isVisible()) OnBecameVisible();
}

void VideoPlayerOptatime::OnBecameVisible() {
  // The events come from the renderer, so a disabled component has to filter them itself.
  if (isActiveAndEnabled())
    if (auto* p = videoPlayer.get()) p->Play();
}

void VideoPlayerOptatime::OnBecameInvisible() {
  if (isActiveAndEnabled())
    if (auto* p = videoPlayer.get()) p->Pause();
}

void VideoPlayerOptatime::OnDestroy() {
  // The renderer may have gone first, and then there is nothing to unsubscribe from.
  if (auto* r = renderer_.get()) {
    r->becameVisible.RemoveListener(visibleListener_);
    r->becameInvisible.RemoveListener(invisibleListener_);
  }
}
