// A polyline chart rasterised on the CPU into a texture shown by a raw image: drawn at once, or
// revealed pixel by pixel over a set time.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "engine/assets/color.h"
#include "engine/core/rect.h"
#include "engine/core/scene_object.h"

namespace engine {
class RawImage;
class Texture2D;
namespace tween {
class Tween;
}
}  // namespace engine

enum class Draw2DUILineType { Immediate = 0, Anim = 1 };

// One pixel of a rasterised line: its place in a row-major pixel array from the lower left.
struct PixelInfo {
  int index = 0;
  engine::Color32 color;
  friend bool operator==(const PixelInfo&, const PixelInfo&) = default;
};

// The line rasteriser behind Draw2DUILine::DrawLine, for a width × height pixel array. It steps
// along the major axis from the start pixel up to, not including, the end pixel, rounds the
// minor coordinate half to even, and clamps each index into the array. Steps are taken only
// within one texture length beyond either edge of the major axis, so a far-off point costs no
// more than that; a segment with a NaN or infinite coordinate yields nothing and returns false.
bool AppendLinePixels(engine::Vector2 from, engine::Vector2 to, engine::Color32 color, int width, int height,
                      std::vector<PixelInfo>& out);

class Draw2DUILine : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "Draw2DUILine"; }

  std::vector<engine::Vector2> m_ListPoints;
  engine::Ref<engine::RawImage> m_BgImage;
  engine::Color MainLineColor{1, 1, 1, 1};
  engine::Color32 BgColor{255, 255, 255, 255};
  engine::Color32 BaseLineColor{0, 0, 0, 255};
  int widthPixels = 500;
  int heightPixels = 500;
  Draw2DUILineType DrawLineType = Draw2DUILineType::Anim;
  float AnimTime = 3;
  bool NeedBaseLine = false;
  std::shared_ptr<engine::Texture2D> m_BgTexture;
  std::vector<engine::Color32> m_PixelsBg;
  std::vector<engine::Color32> m_PixelsDrawLine;

  // Draws the point list with the current settings, creating the texture on first use.
  void ReStartToDraw();
  void ClearPointList() { m_ListPoints.clear(); }
  void SetListPoints(std::vector<engine::Vector2> points) { m_ListPoints = std::move(points); }
  // Appends the points to the list.
  void ListPointsArray(std::span<const engine::Vector2> points);
  void SetBgImage(engine::RawImage* image);

  // Creates the texture and the pixel arrays; false (logged) for a size no texture can have.
  bool Init(engine::Rect pixelSize);
  // The line that `data` describes, by `type`. The base-line argument is not used: the field
  // NeedBaseLine decides.
  void Draw2DLine(const std::vector<engine::Vector2>* data, Draw2DUILineType type, bool isNeedBaseLine);
  void ImmediaDraw(bool isNeedBaseLine);
  void AnimDraw(float time, bool isNeedBaseLine);
  std::vector<PixelInfo> DrawLine(engine::Vector2 from, engine::Vector2 to, engine::Color32 color) const;

  // The reveal running now, if any.
  bool IsAnimating() const;

  void OnDestroy() override;

 private:
  void StopAnimation();
  void Upload();
  // Appends the segment and its copies shifted in y by each of `shifts` pixels.
  void AppendBand(engine::Vector2 from, engine::Vector2 to, engine::Color32 color, std::span<const int> shifts,
                  std::vector<PixelInfo>& out);
  void AppendBaseLine(std::vector<PixelInfo>& out) const;
  void ReportSkipped();

  int texWidth_ = 0;
  int texHeight_ = 0;
  int skippedSegments_ = 0;
  std::shared_ptr<engine::tween::Tween> anim_;
  std::vector<PixelInfo> animPixels_;
  int lastPainted_ = 0;
};
