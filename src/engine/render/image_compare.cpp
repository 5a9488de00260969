/*
 * Compares two RGBA8 images pixel by pixel, counts the pixels beyond the tolerance and paints a
 * difference picture; the result can also be put into words.
 */
#include "engine/render/image_compare.h"

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>

namespace engine {

std::string ImageComparison::Describe() const {
  if (!sameSize) return "the images differ in size";
  return fmt::format("{} pixels ({:.3f}%) differ by more than the slack; the worst channel difference is {}", differing,
                     share * 100, worstChannel);
}

ImageComparison CompareImages(std::span<const uint8_t> a, int aw, int ah, std::span<const uint8_t> e, int ew, int eh,
                              ImageTolerance tol) {
  ImageComparison r;
  // Negative sizes count as 0, so the cast to size_t cannot wrap to a huge count.
  size_t pixels = static_cast<size_t>(std::max(aw, 0)) * static_cast<size_t>(std::max(ah, 0));
  r.sameSize = aw == ew && ah == eh && a.size() == pixels * 4 && e.size() == pixels * 4;
  if (!r.sameSize) return r;
  r.diff.resize(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(a[i * 4 + c]) - int(e[i * 4 + c])));
    r.worstChannel = std::max(r.worstChannel, worst);
    bool over = worst > tol.channel;
    if (over) ++r.differing;
    // Dividing the sum by 12 gives the average at quarter brightness, at most 765 / 12 = 63, so
    // the red of at least 128 stands out.
    uint8_t grey = static_cast<uint8_t>((e[i * 4] + e[i * 4 + 1] + e[i * 4 + 2]) / 12);
    r.diff[i * 4 + 0] = over ? static_cast<uint8_t>(std::max(128, worst)) : grey;
    r.diff[i * 4 + 1] = over ? 0 : grey;
    r.diff[i * 4 + 2] = over ? 0 : grey;
    r.diff[i * 4 + 3] = 255;
  }
  // Two empty images have no pixels to divide by and get share 0.
  r.share = pixels ? static_cast<double>(r.differing) / static_cast<double>(pixels) : 0;
  r.matches = r.share <= tol.share;
  return r;
}

}  // namespace engine
