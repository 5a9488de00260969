// A small tmpfs mounted over a folder for a test, unmounted at the end; mounted() is false where
// mounting is not allowed (no privilege, a sandbox), and such tests fall back or skip.
#pragma once

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <string>

#include "update_fixture.h"

namespace updatetest {

class SmallDevice {
 public:
  SmallDevice(std::filesystem::path mountPoint, int64_t size) : mountPoint_(std::move(mountPoint)) {
    std::filesystem::create_directories(mountPoint_);
    mounted_ = ::mount("pethost-test", mountPoint_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, Options(size).c_str()) == 0;
  }
  ~SmallDevice() {
    if (mounted_) ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::filesystem::path& mountPoint() const { return mountPoint_; }
  int64_t Free() const {
    struct statvfs st {};
    ::statvfs(mountPoint_.c_str(), &st);
    return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_bsize);
  }
  // Leaves about `bytes` free by writing a filler file.
  void LeaveFree(int64_t bytes) {
    const int64_t fill = Free() - bytes;
    if (fill > 0) WriteFile(mountPoint_ / "filler", std::string(static_cast<size_t>(fill), 'f'));
  }
  void FreeSpace() { std::filesystem::remove(mountPoint_ / "filler"); }
  // Grows (or shrinks) the device in place.
  bool Resize(int64_t size) {
    return ::mount("pethost-test", mountPoint_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, Options(size).c_str()) == 0;
  }

 private:
  static std::string Options(int64_t size) { return "size=" + std::to_string(size) + ",mode=0700"; }
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
};

}  // namespace updatetest
