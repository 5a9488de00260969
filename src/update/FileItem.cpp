/*
 * Folds text into 32 bits, taking bytes as unsigned so none sign-extends.
 */
#include "update/FileItem.h"

namespace BundleSolution {

int32_t StableStringHash(std::string_view text) {
  uint32_t h = 2166136261u;
  for (unsigned char c : text) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<int32_t>(h);
}

}  // namespace BundleSolution
