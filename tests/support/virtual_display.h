// A virtual X server (Xvfb) for window tests, on a display number it picks itself; stopped when
// the object goes.
#pragma once

#include <string>
#include <sys/types.h>

namespace testing_support {

class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  // ":N", or empty when Xvfb did not start (not installed: scripts/setup installs xvfb).
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace testing_support
