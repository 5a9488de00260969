// Comparing a rendered image with an expected one: a per-channel slack and a share of pixels
// allowed to exceed it, with a difference picture for a person to look at.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

struct ImageTolerance {
  int channel = 0;     // largest difference of any channel (0..255) that still counts as equal
  double share = 0.0;  // share of pixels (0..1) allowed to differ by more than that
};

struct ImageComparison {
  bool sameSize = false;
  int64_t differing = 0;  // pixels over the channel slack
  int worstChannel = 0;   // largest channel difference seen
  double share = 0;       // differing / pixels
  bool matches = false;
  // Where they differ: red with the difference's strength over a faded copy of the expected image.
  std::vector<uint8_t> diff;
  std::string Describe() const;
};

// Both RGBA8, same row order; sizes differ → no match.
ImageComparison CompareImages(std::span<const uint8_t> actual, int actualW, int actualH,
                              std::span<const uint8_t> expected, int expectedW, int expectedH, ImageTolerance tol);

}  // namespace engine
