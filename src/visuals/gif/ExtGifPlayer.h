// Plays a GIF stored as a text asset in the UniGifImage of the same object, from its start.
#pragma once

#include <memory>

#include "engine/assets/text_asset.h"
#include "engine/core/scene_object.h"

class ExtGifPlayer : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "ExtGifPlayer"; }

  std::shared_ptr<engine::TextAsset> gif;

  void Start() override;
};
