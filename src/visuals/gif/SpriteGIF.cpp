/*
 * Plays a list of timed sprites in the image on its own object. Awake looks up the image and
 * rectangle and sums the frame times; Update adds up elapsed time, moves index on and calls Show
 * only when the index has changed.
 */
#include "visuals/gif/SpriteGIF.h"

#include "engine/core/engine.h"

void SpriteGIF::Awake() {
  image_ = engine::Ref<engine::Image>(GetComponent<engine::Image>());
  rect_ = engine::Ref<engine::RectTransform>(sceneObject()->rectTransform());
  total = 0;
  for (const auto& f : frames) total += f.time;
  Show(0);
  playing = AutoPlay;
}

void SpriteGIF::Show(int frame) {
  if (frame < 0 || frame >= static_cast<int>(frames.size()) || !image_) return;
  const auto& sprite = frames[static_cast<size_t>(frame)].sprite;
  image_->SetSprite(sprite);
  if (!UseSpriteSize || !sprite || !rect_) return;
  rect_->SetSizeWithCurrentAnchors(0, sprite->rect().width);
  rect_->SetSizeWithCurrentAnchors(1, sprite->rect().height);
  // Our sprites keep their pivot normalised: the pixel pivot over the pixel size already.
  if (UseSpritePivot) rect_->pivot = sprite->pivot();
}

void SpriteGIF::Update() {
  if (!playing) return;
  engine::Engine* e = engine::Engine::Current();
  time += static_cast<float>(e ? e->time().deltaTime : 0.0);
  const int n = static_cast<int>(frames.size());
  // With all times zero, the loop below would never end when Loop is set.
  if (n < 2 || total <= 0) return;
  const int before = index;
  int i = (index < 0 || index >= n) ? 0 : index;
  // One long update can pass several frames: with times of 0.1 and 0.25 elapsed, index goes from 0
  // to 2 and 0.05 is carried over.
  while (time > frames[static_cast<size_t>(i)].time) {
    time -= frames[static_cast<size_t>(i)].time;
    if (++i >= n) {
      playing = Loop;
      if (!Loop) {
        i = n - 1;
        break;
      }
      i = 0;
    }
  }
  index = i;
  if (index != before) Show(index);
}

void SpriteGIF::Play() {
  index = 0;
  playing = true;
}

void SpriteGIF::Stop() { playing = false; }

void SpriteGIF::SetFrame(int frame) {
  Stop();
  if (frame >= 0 && frame < static_cast<int>(frames.size())) index = frame;
  Show(frame);
}
