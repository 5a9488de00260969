// Plays the video player of its object while the object's renderer is seen by a camera and
// pauses it while it is not, so clips off screen cost no decoding.
#pragma once

#include "engine/core/scene_object.h"
#include "engine/render/renderer.h"
#include "engine/video/video_player.h"

class VideoPlayerOptatime : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "VideoPlayerOptatime"; }

  engine::Ref<engine::VideoPlayer> videoPlayer;

  void Start() override;
  void OnDestroy() override;

 private:
  void OnBecameVisible();
  void OnBecameInvisible();

  engine::Ref<engine::Renderer> renderer_;
  int visibleListener_ = 0;
  int invisibleListener_ = 0;
};
