// Unpacking the password-protected script archive.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace BundleSolutionSDK {

// The archive cannot be read, an entry is damaged or the password is wrong, or a file cannot be
// written. The message names the archive and the entry.
class UnZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file of the archive could not be written (a full disk, most often): the archive itself may
// be sound.
class UnZipWriteError : public UnZipError {
 public:
  using UnZipError::UnZipError;
};

// The bytes the archive's entries hold once unpacked. Throws UnZipError when it cannot be read.
uint64_t UnZipTotalSize(const std::string& zipPath);

// Unpacks every entry of zipPath into targetDir (trailing "\\" stripped), in archive order.
// Entries with an absolute name, a ".." segment or a NUL byte are passed over; an entry whose
// compressed size is 0 becomes an empty file; a name over 4095 bytes is an error. The password is used when not empty and never appears in an
// error. Throws UnZipError.
void UnZipDirectory(const std::string& zipPath, std::string targetDir, const std::string& password);

// Whether an entry name would stay inside the target folder.
bool IsSafeEntryName(const std::string& name);

}  // namespace BundleSolutionSDK
