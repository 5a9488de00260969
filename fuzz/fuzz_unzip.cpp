// The script archive unpacker over arbitrary bytes: it unpacks or throws UnZipError, and never
// writes outside its target folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "update/UnZip.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "pethost-fuzz-unzip-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  const fs::path zip = root / "in.zip";
  const fs::path out = root / "out" / "lua";
  fs::remove_all(root / "out");
  fs::create_directories(root / "out");
  if (std::FILE* f = std::fopen(zip.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  try {
    BundleSolutionSDK::UnZipDirectory(zip.string(), out.string(), "k7Pq9wLm");
  } catch (const BundleSolutionSDK::UnZipError&) {
  } catch (const fs::filesystem_error&) {  // entry names the file system refuses
  }
  // Only the target folder (under out/) may have been written.
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "in.zip" && e.path().filename() != "out") std::abort();
  for (const auto& e : fs::directory_iterator(root / "out"))
    if (e.path().filename() != "lua") std::abort();
  return 0;
}
