// Fit the UI to the phone's screen: move an element clear of a notch, and scale a 1920 x 1080
// design area to any aspect ratio.
#pragma once

#include "engine/core/math.h"
#include "engine/core/scene_object.h"

class UIPositionAdapter : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "UIPositionAdapter"; }
  enum class Anchor { Up = 0, Down = 1, Left = 2, Right = 3 };

  Anchor anchor = Anchor::Left;
  engine::Ref<engine::RectTransform> _rectTransform;
  float _offset = 0;
  bool _isiPhoneX = false;
  engine::Vector2 _notchSize{0, 0};
  engine::Vector2 _uiPos{0, 0};
  // Design size, kept with the adapter though it does not use them.
  static constexpr int _defaultScreenWidth = 1920;
  static constexpr int _defaultScreenHeight = 1080;
  static constexpr float _defaultAspectRatio = 1.7777778f;

  void Awake() override;
  void Start() override;
  void Update() override;
  // Moves the element by the notch when there is one.
  void Adapt();
  static engine::Vector2 Direction(Anchor a);

 private:
  void AskNotch();
};

class AspectRatioAdpater : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "AspectRatioAdpater"; }
  enum class StretchType { Scale = 0, Anchor = 1 };
  enum class AspectMode { All = 0, Height = 1, Width = 2 };

  engine::Ref<engine::RectTransform> _rectTransform;
  StretchType _stretchType = StretchType::Anchor;
  AspectMode _aspectMode = AspectMode::All;
  static constexpr int _defaultScreenWidth = 1920;
  static constexpr int _defaultScreenHeight = 1080;
  static constexpr float _defaultAspectRatio = 1.7777778f;

  void Awake() override;
  void Update() override;
  void Adapt();
  // The scale both axes get on a screen of that size (1 at 16:9).
  static float ScaleFor(float screenWidth, float screenHeight);
};
