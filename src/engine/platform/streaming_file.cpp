/*
 * Turns a relative asset name into a place to read from, and reads entries out of ZIP packages.
 * ResolveStreamingFile first refuses names that could climb out of the folder, then either splits
 * a package address into package and entry or resolves a plain path on disk. A package result
 * carries the two names that ReadPackageEntry takes. Both report failure through an error text
 * instead of throwing one of their own.
 */
#include "engine/platform/streaming_file.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/platform/platform.h"

namespace fs = std::filesystem;

namespace engine {

namespace {

// Works on the text of the path alone, without touching the disk; an empty name is refused too.
bool StaysInside(const fs::path& rel) {
  if (rel.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) return false;
  for (const auto& part : rel)
    if (part == "..") return false;
  return true;
}

}  // namespace

StreamingFile ResolveStreamingFile(const std::string& name) {
  StreamingFile s;
  const std::string& root = Platform::Current().streamingAssetsPath;
  const fs::path rel = fs::path(name).lexically_normal();
  // The raw name is checked as well because normalizing hides "..": "a/../b.txt" becomes "b.txt"
  // but is still refused.
  if (!StaysInside(fs::path(name)) || !StaysInside(rel)) {
    s.error = "'" + name + "' leaves the streaming assets folder";
    return s;
  }
  static constexpr std::string_view kJar = "jar:file://";
  if (root.rfind(kJar, 0) == 0) {
    const size_t bang = root.find("!/");
    if (bang == std::string::npos) {
      s.error = "the streaming assets path " + root + " names no folder inside its package";
      return s;
    }
    s.path = root.substr(kJar.size(), bang - kJar.size());
    std::string folder = root.substr(bang + 2);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    s.entry = (folder.empty() ? "" : folder + "/") + rel.generic_string();
    return s;
  }
  // Links inside the folder may not lead out of it either.
  std::error_code ec;
  fs::path base = fs::weakly_canonical(fs::path(root), ec);
  // The weak form accepts a file that does not exist yet, so a missing file is not an error here.
  fs::path full = fs::weakly_canonical(fs::path(root) / rel, ec);
  if (ec) {
    s.error = "cannot resolve '" + name + "' in the streaming assets folder";
    return s;
  }
  // Compares whole path components, so "/x/assets2/f" does not pass as lying inside "/x/assets",
  // as a plain string prefix would.
  auto [b, f] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (b != base.end()) {
    s.error = "'" + name + "' leaves the streaming assets folder";
    return s;
  }
  s.path = full.string();
  return s;
}

bool ReadPackageEntry(const std::string& package, const std::string& entry, int64_t maxBytes, std::vector<uint8_t>& out,
                      std::string& error) {
  unzFile zip = unzOpen64(package.c_str());
  if (!zip) {
    error = "cannot open the package " + package;
    return false;
  }
  bool ok = false;
  unz_file_info64 info{};
  // The 1 asks for a case-sensitive match of the entry name.
  if (unzLocateFile(zip, entry.c_str(), 1) != UNZ_OK) {
    error = "no " + entry + " in " + package;
  } else if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    error = "cannot read " + entry + " in " + package;
  } else if (static_cast<int64_t>(info.uncompressed_size) > maxBytes) {
    error = entry + " in " + package + " is larger than " + std::to_string(maxBytes) + " bytes";
  } else if (unzOpenCurrentFile(zip) != UNZ_OK) {
    error = "cannot read " + entry + " in " + package;
  } else {
    // Sized from the package's directory, which is why the limit is tested before this allocation.
    out.resize(static_cast<size_t>(info.uncompressed_size));
    size_t got = 0;
    for (;;) {
      // Reads at most 1 MiB per call, so 2.5 MiB takes at least three; an empty entry ends the
      // loop at once.
      const size_t want = std::min<size_t>(out.size() - got, 1 << 20);
      if (want == 0) break;
      int n = unzReadCurrentFile(zip, out.data() + got, static_cast<unsigned>(want));
      // Zero is an early end and a negative value an error; both leave got short of the size,
      // which is reported below as damage.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    // The CRC is checked when the entry is closed after reading it to its end.
    ok = got == out.size() && unzCloseCurrentFile(zip) == UNZ_OK;
    if (!ok) error = "cannot read " + entry + " in " + package + " (damaged entry)";
  }
  unzClose(zip);
  return ok;
}

}  // namespace engine
