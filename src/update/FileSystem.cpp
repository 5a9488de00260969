#include "update/FileSystem.h"

namespace BundleSolutionSDK {

const char* ToString(Location location) {
  switch (location) {
    case Location::Initial: return "Initial";
    case Location::Download: return "Download";
    case Location::Update: return "Update";
  }
  return "?";
}

}  // namespace BundleSolutionSDK
