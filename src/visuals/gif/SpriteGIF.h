// Plays a sequence of sprites prepared in the scene in the image of the same object.
#pragma once

#include <memory>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"

class SpriteGIF : public engine::Behaviour {
 public:
  struct Frame {
    std::shared_ptr<engine::Sprite> sprite;
    float time = 0;  // seconds
  };

  std::string_view TypeName() const override { return "SpriteGIF"; }

  bool UseSpriteSize = true;
  bool UseSpritePivot = false;
  bool Loop = true;
  bool AutoPlay = true;
  std::vector<Frame> frames;

  int index = 0;
  float time = 0;
  float total = 0;
  bool playing = false;

  void Play();
  void Stop();
  void SetFrame(int frame);

  void Awake() override;
  void Update() override;

 private:
  void Show(int frame);

  engine::Ref<engine::Image> image_;
  engine::Ref<engine::RectTransform> rect_;
};
