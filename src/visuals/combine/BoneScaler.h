// Scales single bones after animation has run, so the scale overrides what the animation set.
#pragma once

#include <map>
#include <string>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"

struct BoneInfo {
  engine::Ref<engine::Transform> bone;
  float scale = 1.0f;
};

class BoneScaler final : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "BoneScaler"; }

  std::map<std::string, BoneInfo> dictBone;

  // Ignored for a registered name; a name not found below this object is logged.
  void AddSacleBone(const std::string& boneName, float scale);
  // Back to scale 1 and unregistered.
  void DelScaleBone(const std::string& boneName);
  void Clear();

  void LateUpdate() override;
};
