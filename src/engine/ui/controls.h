// The basic UI controls as data with their events. Layout, text metrics and drawing come from the
// UI pass; these hold what scripts and the boot read and write.
#pragma once

#include <string>

#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/core/scene_object.h"
#include "engine/ui/graphic.h"
#include "engine/ui/text.h"

namespace engine {

// Anything the pointer can operate.
class Selectable : public Behaviour {
 public:
  bool interactable = true;
};

class Button : public Selectable {
 public:
  std::string_view TypeName() const override { return "Button"; }
  Event<> onClick;
  // A click as the event system delivers it: ignored when not interactable or inactive.
  void Press();
};

class Toggle : public Selectable {
 public:
  std::string_view TypeName() const override { return "Toggle"; }
  bool isOn() const { return is_on_; }
  void SetIsOn(bool on);                 // raises onValueChanged when the value changes
  void SetIsOnWithoutNotify(bool on) { is_on_ = on; }
  void Press() { if (interactable && isActiveAndEnabled()) SetIsOn(!is_on_); }
  Event<bool> onValueChanged;

 private:
  bool is_on_ = true;
};

class Slider : public Selectable {
 public:
  std::string_view TypeName() const override { return "Slider"; }
  float minValue = 0.0f;
  float maxValue = 1.0f;
  bool wholeNumbers = false;
  float value() const { return value_; }
  // Clamped to [minValue, maxValue]; raises onValueChanged when the value changes.
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  float normalizedValue() const;
  Event<float> onValueChanged;

 private:
  float Clamp(float v) const;
  float value_ = 0.0f;
};

// Registers the controls with the component registry (idempotent).
void RegisterUiComponents();

}  // namespace engine
