// The ZIP records the package reader needs (little-endian, as in the ZIP application note) and
// the index building over them. Only stored entries are indexed; nothing is decompressed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/stream.h"
#include "update/IgnoreCase.h"

namespace BundleSolutionSDK::Android {

struct EOCD {
  static constexpr uint32_t kSignature = 0x06054b50;
  uint32_t signature = 0;
  uint16_t numberOfThisDisk = 0;
  uint16_t numberOfTheDiskWithStartCD = 0;
  uint16_t numberOfCentralDirectoryRecords = 0;
  uint16_t totalNumberOfCentralDirectoryRecords = 0;
  uint32_t sizeOfCentralDirectory = 0;
  uint32_t offsetOfCentralDirectory = 0;
  std::string comment;
  // Nothing when the signature at the current position is another one or the record is cut.
  static std::optional<EOCD> Read(engine::Stream& s);
};

struct Zip64EOCDLocator {
  static constexpr uint32_t kSignature = 0x07064b50;
  uint32_t signature = 0;
  uint32_t numberOfDiskWithZip64EOCD = 0;
  uint64_t offsetOfZip64EOCD = 0;
  uint32_t totalNumberOfDisks = 0;
  static std::optional<Zip64EOCDLocator> Read(engine::Stream& s);
};

struct Zip64EOCD {
  static constexpr uint32_t kSignature = 0x06064b50;
  uint32_t signature = 0;
  uint64_t sizeOfThisRecord = 0;
  uint16_t versionMadeBy = 0;
  uint16_t versionNeededToExtract = 0;
  uint32_t numberOfThisDisk = 0;
  uint32_t numberOfTheDiskWithStartCD = 0;
  uint64_t numberOfCentralDirectoryRecords = 0;
  uint64_t totalNumberOfCentralDirectoryRecords = 0;
  uint64_t sizeOfCentralDirectory = 0;
  uint64_t offsetOfCentralDirectory = 0;
  static std::optional<Zip64EOCD> Read(engine::Stream& s);
};

struct CentralDirectoryFileHeader {
  static constexpr uint32_t kSignature = 0x02014b50;
  uint32_t signature = 0;
  uint16_t versionMadeBy = 0;
  uint16_t versionNeededToExtract = 0;
  uint16_t generalPurposeBitFlag = 0;
  uint16_t compressionMethod = 0;
  uint32_t lastModified = 0;
  uint32_t crc32 = 0;
  int64_t compressedSize = 0;
  int64_t uncompressedSize = 0;
  uint16_t filenameLength = 0;
  uint16_t extraFieldLength = 0;
  uint16_t fileCommentLength = 0;
  int32_t diskNumberStart = 0;
  uint16_t internalFileAttributes = 0;
  uint32_t externalFileAttributes = 0;
  int64_t relativeOffsetOfLocalHeader = 0;
  std::string filename;  // raw bytes
  // Applies the ZIP64 extended information block, wherever it stands among the extra blocks;
  // leaves the stream after name, extra field and comment.
  static std::optional<CentralDirectoryFileHeader> Read(engine::Stream& s);
};

struct LocalFileHeader {
  static constexpr uint32_t kSignature = 0x04034b50;
  uint32_t signature = 0;
  uint16_t versionNeededToExtract = 0;
  uint16_t generalPurposeBitFlag = 0;
  uint16_t compressionMethod = 0;
  uint32_t lastModified = 0;
  uint32_t crc32 = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t filenameLength = 0;
  uint16_t extraFieldLength = 0;
  // Skips name and extra field, so the stream stands on the entry's data.
  static std::optional<LocalFileHeader> Read(engine::Stream& s);
};

struct FileInfo {
  int64_t start = 0;  // absolute offset of the entry's data in the package
  int64_t size = 0;   // uncompressed size
  bool operator==(const FileInfo&) const = default;
};

using FileInfoTable = BundleSolution::IgnoreCaseDictionary<FileInfo>;

// Why an entry of the central directory was not indexed.
enum class SkipReason { Compressed, Folder, OutsideAssets, EngineData, OutsideBasePath, BadLocalHeader, InvalidName,
                        PastEndOfFile };
const char* ToString(SkipReason reason);

// What index building saw, for tools and the log; the reader itself does not need it.
struct IndexReport {
  std::string status = "ok";  // or why the whole index stayed empty
  bool Ok() const { return status == "ok"; }
  bool zip64 = false;
  // Bytes in front of the archive (a self-extracting stub, a header): the stored offsets count
  // from the archive's start, so they were moved by this much.
  int64_t shift = 0;
  struct Skipped {
    std::string name;
    SkipReason reason;
  };
  bool listSkipped = true;  // false: only the status and the figures are kept
  std::vector<Skipped> skipped;
};

class Utility {
 public:
  // basePath is already normalised ("" or ending in "/"). Replaces result's content. Throws
  // DuplicateKeyError naming both entries when two of them give the same key.
  static void GetFileInfosFromAPK(engine::Stream& stream, std::string_view basePath, FileInfoTable& result,
                                  IndexReport* report = nullptr);
  // Searches backwards from the current position; found: the stream stands on the signature.
  static bool SeekSignatureBackward(engine::Stream& stream, uint32_t signature);
  // Reads up to count bytes that end at the current position; leaves the stream on the first.
  static int ReadFileBackward(engine::Stream& stream, uint8_t* buffer, int count);
};

}  // namespace BundleSolutionSDK::Android
