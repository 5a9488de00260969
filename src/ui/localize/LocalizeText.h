// Fills the label on its object once, at start, through Lua DictManager.ParseText.
#pragma once

#include <string>

#include "engine/core/scene_object.h"

class LocalizeText : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "LocalizeText"; }
  std::string UIKey;
  void Start() override;
};
