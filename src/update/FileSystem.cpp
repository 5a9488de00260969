/*
 * Holds the file-system code that is independent of any one implementation: a Copy built on the
 * virtual Open, a Rename that declines, and helpers that move a path or list names. A false from
 * either rename function is an answer, not an error, and tells the caller to copy instead.
 */
#include "update/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace BundleSolutionSDK {

const char* ToString(Location location) {
  switch (location) {
    case Location::Initial: return "Initial";
    case Location::Download: return "Download";
    case Location::Update: return "Update";
  }
  // Reached only by a value outside the enum, such as one cast from an integer.
  return "?";
}

void FileSystem::Copy(Location location, const std::string& filename, Location location2, const std::string& filename2) {
  // The source is opened first, so if that throws, the target has not been touched.
  engine::StreamPtr source = Open(location, filename, engine::FileMode::Open, engine::FileAccess::Read);
  engine::StreamPtr target = Open(location2, filename2, engine::FileMode::Create, engine::FileAccess::Write);
  std::vector<uint8_t> buffer(65536);
  // Writes just the n bytes read, so short reads are fine: 150000 bytes may go as 65536, 65536 and
  // 18928.
  for (int n; (n = source->Read(buffer.data(), 0, static_cast<int>(buffer.size()))) > 0;) target->Write(buffer.data(), 0, n);
  target->Close();
  source->Close();
}

bool FileSystem::Rename(Location, const std::string&, Location, const std::string&) { return false; }

bool RenamePath(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (errno == EXDEV) return false;
  throw engine::IOError("cannot move '" + from + "' to '" + to + "': " + std::strerror(errno));
}

std::vector<std::string> FilesInFolder(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code overload, a folder that cannot be opened gives an empty range instead of
  // an exception.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::error_code ec2;
    if (entry.is_regular_file(ec2)) names.push_back(entry.path().filename().string());
  }
  return names;
}

std::vector<std::string> TopLevelNames(std::vector<std::string> names) {
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n.find('/') != std::string::npos; }),
              names.end());
  return names;
}

}  // namespace BundleSolutionSDK
