// Writes ZIP archives through minizip: stored or deflated entries, optionally encrypted with the
// traditional PKWARE password scheme. Entries get a fixed time stamp so builds are repeatable.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace app::build {

class ZipWriter {
 public:
  // Creates path (replacing it); throws std::runtime_error on failure.
  explicit ZipWriter(const std::string& path);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  void Add(const std::string& name, std::span<const uint8_t> data, bool deflate, const std::string& password = {});
  void AddFile(const std::string& name, const std::string& sourcePath, bool deflate);
  // Finishes the central directory; the destructor closes without finishing on error paths.
  void Close();

 private:
  void* zf_ = nullptr;
  std::string path_;
};

}  // namespace app::build
