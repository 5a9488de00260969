#include "visuals/lines/Draw2DUILine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/assets/image_codec.h"
#include "engine/assets/texture.h"
#include "engine/tween/tween.h"
#include "engine/ui/graphic.h"
#include "util/log/LogSystem.h"

using com::Log::plugin::log::LogSystem;
using engine::Color32;
using engine::Vector2;

namespace {

// Halves to even, as the default rounding mode does. On x86 one conversion instruction does it;
// nearbyint is a library call there without SSE4.1. |v| stays below 2^31 (the caller clamps).
inline int64_t RoundHalfEven(float v) {
#if defined(__SSE2__)
  return _mm_cvtss_si32(_mm_set_ss(v));
#else
  return static_cast<int64_t>(std::nearbyint(v));
#endif
}

// A colour a script may have filled with NaN; such channels count as 0.
Color32 ToBytes(const engine::Color& c) {
  auto q = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f)); };
  return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

}  // namespace

bool AppendLinePixels(Vector2 from, Vector2 to, Color32 color, int width, int height, std::vector<PixelInfo>& out) {
  if (!std::isfinite(from.x) || !std::isfinite(from.y) || !std::isfinite(to.x) || !std::isfinite(to.y)) return false;
  if (width < 1 || height < 1) return true;
  const bool xMajor = std::abs(to.x - from.x) > std::abs(to.y - from.y);
  const float fromMajor = xMajor ? from.x : from.y, toMajor = xMajor ? to.x : to.y;
  const float fromMinor = xMajor ? from.y : from.x, toMinor = xMajor ? to.y : to.x;
  const float spanMajor = toMajor - fromMajor, spanMinor = toMinor - fromMinor;
  const int step = spanMajor >= 0 ? 1 : -1;

  // Work in doubles until the window has bounded the steps: the points may be anywhere.
  const double size = xMajor ? width : height;
  const double lo = -size, hi = 2 * size;  // steps are taken for major coordinates in [lo, hi)
  double first = std::trunc(static_cast<double>(fromMajor));
  double end = std::trunc(static_cast<double>(toMajor));  // not drawn
  if (step > 0) {
    first = std::max(first, lo);
    end = std::min(end, hi);
    if (first >= end) return true;
  } else {
    first = std::min(first, hi - 1);
    end = std::max(end, lo - 1);
    if (first <= end) return true;
  }
  const auto m0 = static_cast<int64_t>(first), m1 = static_cast<int64_t>(end);
  const int64_t last = static_cast<int64_t>(width) * height - 1;
  // Index strides: x + width * y.
  const int64_t stepMajor = xMajor ? 1 : width, stepMinor = xMajor ? width : 1;
  // Beyond this the index clamps whatever the major coordinate is; it keeps the products in range.
  const float minorLimit = static_cast<float>(last + 2 * static_cast<int64_t>(size) + 1);
  const size_t base = out.size();
  out.resize(base + static_cast<size_t>(m0 < m1 ? m1 - m0 : m0 - m1));
  PixelInfo* dst = out.data() + base;
  for (int64_t m = m0; m != m1; m += step) {
    // The same float expression, in the same order, for every step: pixels must not depend on
    // where a segment was clipped.
    float minor = fromMinor + (static_cast<float>(m) - fromMajor) * spanMinor / spanMajor;
    // Spans past the float range (points near ±3e38) give inf / inf; doubles still hold them.
    if (std::isnan(minor))
      minor = static_cast<float>(fromMinor + (static_cast<double>(m) - fromMajor) *
                                                 (static_cast<double>(toMinor) - fromMinor) /
                                                 (static_cast<double>(toMajor) - fromMajor));
    const int64_t n = RoundHalfEven(std::clamp(minor, -minorLimit, minorLimit));
    const int64_t index = m * stepMajor + n * stepMinor;
    *dst++ = {static_cast<int>(std::min(std::max(index, int64_t{0}), last)), color};
  }
  return true;
}

// ---- Draw2DUILine

void Draw2DUILine::ListPointsArray(std::span<const Vector2> points) {
  m_ListPoints.insert(m_ListPoints.end(), points.begin(), points.end());
}

void Draw2DUILine::SetBgImage(engine::RawImage* image) { m_BgImage = engine::Ref<engine::RawImage>(image); }

void Draw2DUILine::ReStartToDraw() {
  if (!m_BgTexture && !Init({0, 0, static_cast<float>(widthPixels), static_cast<float>(heightPixels)})) return;
  Draw2DLine(&m_ListPoints, DrawLineType, false);
}

bool Draw2DUILine::Init(engine::Rect pixelSize) {
  const float fw = pixelSize.width, fh = pixelSize.height;
  if (!(fw >= 1 && fh >= 1 && fw <= engine::kMaxImageSide && fh <= engine::kMaxImageSide)) {
    LogSystem::ErrorT("", "{0}", "Draw2DUILine '" + (sceneObject() ? sceneObject()->Name() : std::string("?")) +
                                     "': a line texture of " + std::to_string(fw) + " x " + std::to_string(fh) +
                                     " pixels cannot be made; widthPixels and heightPixels must be 1.." +
                                     std::to_string(engine::kMaxImageSide));
    return false;
  }
  texWidth_ = static_cast<int>(fw);
  texHeight_ = static_cast<int>(fh);
  m_BgTexture = std::make_shared<engine::Texture2D>(texWidth_, texHeight_, engine::TextureFormat::RGBA32, "Draw2DUILine");
  engine::RawImage* image = m_BgImage.get();
  if (!image) image = GetComponent<engine::RawImage>();
  if (!image) {
    auto child = engine::SceneObject::Create("Draw Line", true);
    child->transform()->SetParent(transform(), false);
    child->transform()->localPosition = {0, 0, 0};
    image = child->AddComponent<engine::RawImage>();
  }
  image->SetTexture(m_BgTexture);
  image->SetNativeSize();
  m_BgImage = engine::Ref<engine::RawImage>(image);
  const size_t n = static_cast<size_t>(texWidth_) * static_cast<size_t>(texHeight_);
  m_PixelsBg.assign(n, BgColor);
  m_PixelsDrawLine.assign(n, BgColor);
  return true;
}

void Draw2DUILine::Draw2DLine(const std::vector<Vector2>* data, Draw2DUILineType type, bool /*isNeedBaseLine*/) {
  if (!m_BgTexture) return;
  if (!data || data->size() <= 1) {
    m_BgTexture->SetPixels32(m_PixelsBg);
    m_BgTexture->Apply();
  }
  if (type == Draw2DUILineType::Immediate)
    ImmediaDraw(NeedBaseLine);
  else
    AnimDraw(AnimTime, NeedBaseLine);
}

std::vector<PixelInfo> Draw2DUILine::DrawLine(Vector2 from, Vector2 to, Color32 color) const {
  std::vector<PixelInfo> out;
  AppendLinePixels(from, to, color, texWidth_, texHeight_, out);
  return out;
}

void Draw2DUILine::AppendBand(Vector2 from, Vector2 to, Color32 color, std::span<const int> shifts,
                              std::vector<PixelInfo>& out) {
  if (!AppendLinePixels(from, to, color, texWidth_, texHeight_, out)) {
    ++skippedSegments_;
    return;
  }
  for (int s : shifts) {
    const Vector2 d{0, static_cast<float>(s)};
    AppendLinePixels(from + d, to + d, color, texWidth_, texHeight_, out);
  }
}

void Draw2DUILine::AppendBaseLine(std::vector<PixelInfo>& out) const {
  const float mid = static_cast<float>(texHeight_) * 0.5f;
  AppendLinePixels({0, mid}, {static_cast<float>(texWidth_), mid}, BaseLineColor, texWidth_, texHeight_, out);
}

void Draw2DUILine::ReportSkipped() {
  if (skippedSegments_ > 0)
    LogSystem::WarnT("", "{0}", "Draw2DUILine '" + (sceneObject() ? sceneObject()->Name() : std::string("?")) + "': " +
                                    std::to_string(skippedSegments_) +
                                    " segment(s) with a NaN or infinite point were left out");
  skippedSegments_ = 0;
}

void Draw2DUILine::Upload() {
  m_BgTexture->SetPixels32(m_PixelsDrawLine);
  m_BgTexture->Apply();
}

void Draw2DUILine::ImmediaDraw(bool isNeedBaseLine) {
  if (!m_BgTexture) return;
  StopAnimation();
  m_PixelsDrawLine = m_PixelsBg;
  std::vector<PixelInfo> pixels;
  if (isNeedBaseLine) AppendBaseLine(pixels);
  static constexpr int kShifts[] = {2, 1, -1};
  const Color32 main = ToBytes(MainLineColor);
  for (size_t i = 0; i + 1 < m_ListPoints.size(); ++i) AppendBand(m_ListPoints[i], m_ListPoints[i + 1], main, kShifts, pixels);
  ReportSkipped();
  for (const PixelInfo& p : pixels) m_PixelsDrawLine[static_cast<size_t>(p.index)] = p.color;
  Upload();
}

void Draw2DUILine::AnimDraw(float time, bool isNeedBaseLine) {
  if (!m_BgTexture) return;
  StopAnimation();
  m_PixelsDrawLine = m_PixelsBg;
  animPixels_.clear();
  if (isNeedBaseLine) AppendBaseLine(animPixels_);
  static constexpr int kLevel[] = {2, 1};
  static constexpr int kSloped[] = {2, 1, -1, -2, 3, -3};
  const Color32 main = ToBytes(MainLineColor);
  for (size_t i = 0; i + 1 < m_ListPoints.size(); ++i) {
    const Vector2 a = m_ListPoints[i], b = m_ListPoints[i + 1];
    if (a.y != b.y)
      AppendBand(a, b, main, kSloped, animPixels_);
    else
      AppendBand(a, b, main, kLevel, animPixels_);
  }
  ReportSkipped();
  if (animPixels_.empty()) {
    Upload();
    return;
  }
  lastPainted_ = 0;
  // A NaN or negative time has no pace to reveal at: the line appears at once.
  if (!(time >= 0)) time = 0;
  const int lastIndex = static_cast<int>(animPixels_.size()) - 1;
  anim_ = engine::tween::IntTo(0, lastIndex, time, [this, lastIndex](int v) {
            v = std::clamp(v, 0, lastIndex);
            // The entry painted last time is painted again: the range is inclusive at both ends.
            for (int i = std::min(lastPainted_, v); i <= v; ++i) {
              const PixelInfo& p = animPixels_[static_cast<size_t>(i)];
              m_PixelsDrawLine[static_cast<size_t>(p.index)] = p.color;
            }
            Upload();
            lastPainted_ = v;
          })
              ->SetEase(engine::tween::Ease::Linear)
              ->SetTarget(engine::Ref<engine::Object>(this));
}

bool Draw2DUILine::IsAnimating() const { return anim_ && anim_->IsActive() && !anim_->IsComplete(); }

void Draw2DUILine::StopAnimation() {
  // A reveal still running would go on painting its old pixels into the new picture.
  if (anim_) anim_->Kill();
  anim_.reset();
}

void Draw2DUILine::OnDestroy() { StopAnimation(); }
