// A fresh folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes text or bytes into a file, creating folders on the way.
void WriteFile(const std::filesystem::path& path, const std::string& content);
std::string ReadFile(const std::filesystem::path& path);
// Folder of checked-in fixtures (tests/data).
std::filesystem::path DataDir();
// A path inside the source tree, e.g. SourcePath("examples/boot").
std::string SourcePath(const std::string& relative);

}  // namespace testing_support
