// The script archive unpacker over arbitrary bytes: it unpacks or throws UnZipError, and never
// writes outside its target folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "update/UnZip.h"

namespace fs = std::filesystem;

// Entry names reach 65535 bytes, and the names at and past 4096 bytes are the ones that matter;
// libFuzzer's own guess stays near 4 KiB, so the length is raised unless the run names one.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i)
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
  static std::vector<char*> args((*argv), (*argv) + *argc);
  static char maxLen[] = "-max_len=70000";
  args.insert(args.begin() + 1, maxLen);
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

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
  }
  // Only the target folder (under out/) may have been written.
  for (const auto& e : fs::directory_iterator(root))
    if (e.path().filename() != "in.zip" && e.path().filename() != "out") std::abort();
  for (const auto& e : fs::directory_iterator(root / "out"))
    if (e.path().filename() != "lua") std::abort();
  return 0;
}
