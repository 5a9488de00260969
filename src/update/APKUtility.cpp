/*
 * Turns a ZIP package's directory into a table from file name to byte range. GetFileInfosFromAPK
 * starts at the end of the stream, finds the end record by searching backwards, moves on to the
 * ZIP64 records when the plain fields are full, and then walks the central directory for each
 * candidate shift until a pass reads the expected number of headers. The record readers check the
 * signature and leave the stream behind what they parsed, which the next step relies on.
 * Structural problems end up as status text, while two entries with the same key throw.
 */
#include "update/APKUtility.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace BundleSolutionSDK::Android {

namespace {

// Reads exactly count bytes unless the stream ends first; returns how many arrived.
int ReadFull(engine::Stream& s, uint8_t* buffer, int count) {
  int total = 0;
  while (total < count) {
    // A stream may hand out fewer bytes than asked for, so a short read is no sign of the end;
    // only zero or less stops the loop.
    int n = s.Read(buffer, total, count - total);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

// A cursor over raw bytes: each call moves p on, so the order of calls in the record readers is
// the field layout itself. It checks no bounds; callers fill the whole buffer first. Building
// values byte by byte works on any host byte order and alignment: 50 4B 01 02 gives 0x02014b50.
struct LE {
  const uint8_t* p;
  uint16_t U16() {
    uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    p += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    p += 4;
    return v;
  }
  uint64_t U64() {
    // Two statements fix the order of the reads; inside one expression the compiler could evaluate
    // the high half first.
    uint64_t lo = U32();
    uint64_t hi = U32();
    return lo | (hi << 32);
  }
};

// Index building reads many small records; this serves them from blocks of the base stream so
// that a directory of tens of thousands of entries costs a few hundred reads, not a million.
class BlockReader final : public engine::Stream {
 public:
  // The base is held by reference and must outlive the reader. Its length is taken once, here, so
  // the stream must not grow or shrink meanwhile.
  BlockReader(engine::Stream& base, size_t blockSize) : base_(base), block_(blockSize), length_(base.Length()) {}
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return true; }
  int64_t Length() const override { return length_; }
  int64_t Position() const override { return pos_; }
  void SetPosition(int64_t value) override {
    // Positions past the end are accepted, and Read then returns 0 there.
    if (value < 0) throw engine::IOError("negative position");
    pos_ = value;
  }
  int Read(uint8_t* buffer, int offset, int count) override {
    int total = 0;
    while (total < count) {
      // Any position inside the loaded block is served from memory, including a step backwards. A
      // request that runs over the block's end takes what is there and loops to load the next
      // block.
      if (pos_ >= blockStart_ && pos_ < blockStart_ + static_cast<int64_t>(blockLen_)) {
        size_t at = static_cast<size_t>(pos_ - blockStart_);
        int n = static_cast<int>(std::min<size_t>(blockLen_ - at, static_cast<size_t>(count - total)));
        std::memcpy(buffer + offset + total, block_.data() + at, static_cast<size_t>(n));
        total += n;
        pos_ += n;
        continue;
      }
      if (pos_ >= length_) break;
      // The position is set before each refill because IndexDirectory runs two readers over the
      // same base stream, and the other one may have moved it.
      base_.SetPosition(pos_);
      int n = ReadFull(base_, block_.data(), static_cast<int>(block_.size()));
      blockStart_ = pos_;
      blockLen_ = static_cast<size_t>(n);
      // Ends the loop when the base delivers nothing although its length promised more; otherwise
      // it would spin forever.
      if (n == 0) break;
    }
    return total;
  }
  int64_t Seek(int64_t offset, engine::SeekOrigin origin) override {
    int64_t base = origin == engine::SeekOrigin::Begin ? 0 : origin == engine::SeekOrigin::Current ? pos_ : length_;
    SetPosition(base + offset);
    return pos_;
  }
  void Write(const uint8_t*, int, int) override { throw engine::NotSupportedError("read-only"); }
  void SetLength(int64_t) override { throw engine::NotSupportedError("read-only"); }
  void Flush() override {}
  // The base stream belongs to the caller, so closing the reader leaves it open.
  void Close() override {}
  bool IsClosed() const override { return false; }

 private:
  engine::Stream& base_;
  std::vector<uint8_t> block_;
  int64_t blockStart_ = 0;
  size_t blockLen_ = 0;
  int64_t pos_ = 0;
  int64_t length_;
};

// Whether text[at..] starts with an upper-case ASCII prefix, ignoring the case of ASCII letters.
bool StartsWithAscii(std::string_view text, size_t at, std::string_view upperPrefix) {
  // This check keeps text[at + i] in range, also when at lies beyond the end of a short name.
  if (text.size() < at + upperPrefix.size()) return false;
  for (size_t i = 0; i < upperPrefix.size(); ++i) {
    char c = text[at + i];
    // Only the text is folded, 'a' (97) to 'A' (65). The prefix is compared as it stands, so a
    // lower-case letter in it could not match.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upperPrefix[i]) return false;
  }
  return true;
}

bool StartsWith(const std::u16string& text, size_t at, std::u16string_view prefix) {
  return text.size() >= at + prefix.size() && std::u16string_view(text).substr(at, prefix.size()) == prefix;
}

}  // namespace

const char* ToString(SkipReason reason) {
  switch (reason) {
    case SkipReason::Compressed: return "compressed";
    case SkipReason::Folder: return "folder";
    case SkipReason::OutsideAssets: return "outside assets/";
    case SkipReason::EngineData: return "engine data (assets/bin/)";
    case SkipReason::OutsideBasePath: return "outside the base path";
    case SkipReason::BadLocalHeader: return "no valid local header";
    case SkipReason::InvalidName: return "name is not valid UTF-8";
    case SkipReason::PastEndOfFile: return "data beyond the end of the file";
  }
  return "?";
}

std::optional<EOCD> EOCD::Read(engine::Stream& s) {
  // The fixed part is 22 bytes: the signature, four 16-bit counts, two 32-bit values and the
  // comment length.
  uint8_t b[22];
  if (ReadFull(s, b, sizeof b) != sizeof b) return std::nullopt;
  LE r{b};
  EOCD e;
  e.signature = r.U32();
  if (e.signature != kSignature) return std::nullopt;
  e.numberOfThisDisk = r.U16();
  e.numberOfTheDiskWithStartCD = r.U16();
  e.numberOfCentralDirectoryRecords = r.U16();
  e.totalNumberOfCentralDirectoryRecords = r.U16();
  e.sizeOfCentralDirectory = r.U32();
  e.offsetOfCentralDirectory = r.U32();
  uint16_t commentLength = r.U16();
  e.comment.resize(commentLength);
  // The second resize trims the comment to the bytes that arrived, so a file cut inside the
  // comment still yields a record.
  e.comment.resize(static_cast<size_t>(ReadFull(s, reinterpret_cast<uint8_t*>(e.comment.data()), commentLength)));
  return e;
}

std::optional<Zip64EOCDLocator> Zip64EOCDLocator::Read(engine::Stream& s) {
  uint8_t b[20];
  if (ReadFull(s, b, sizeof b) != sizeof b) return std::nullopt;
  LE r{b};
  Zip64EOCDLocator l;
  l.signature = r.U32();
  if (l.signature != kSignature) return std::nullopt;
  l.numberOfDiskWithZip64EOCD = r.U32();
  l.offsetOfZip64EOCD = r.U64();
  l.totalNumberOfDisks = r.U32();
  return l;
}

std::optional<Zip64EOCD> Zip64EOCD::Read(engine::Stream& s) {
  // These 56 bytes are the record's fixed part. The fallback in GetFileInfosFromAPK steps back by
  // the same number, so the two must agree.
  uint8_t b[56];
  if (ReadFull(s, b, sizeof b) != sizeof b) return std::nullopt;
  LE r{b};
  Zip64EOCD e;
  e.signature = r.U32();
  if (e.signature != kSignature) return std::nullopt;
  e.sizeOfThisRecord = r.U64();
  e.versionMadeBy = r.U16();
  e.versionNeededToExtract = r.U16();
  e.numberOfThisDisk = r.U32();
  e.numberOfTheDiskWithStartCD = r.U32();
  e.numberOfCentralDirectoryRecords = r.U64();
  e.totalNumberOfCentralDirectoryRecords = r.U64();
  e.sizeOfCentralDirectory = r.U64();
  e.offsetOfCentralDirectory = r.U64();
  return e;
}

std::optional<CentralDirectoryFileHeader> CentralDirectoryFileHeader::Read(engine::Stream& s) {
  uint8_t b[46];
  if (ReadFull(s, b, sizeof b) != sizeof b) return std::nullopt;
  LE r{b};
  CentralDirectoryFileHeader h;
  h.signature = r.U32();
  // This is also the normal end of the directory: the record that follows it has another
  // signature, and IndexDirectory stops on the empty result.
  if (h.signature != kSignature) return std::nullopt;
  h.versionMadeBy = r.U16();
  h.versionNeededToExtract = r.U16();
  h.generalPurposeBitFlag = r.U16();
  h.compressionMethod = r.U16();
  h.lastModified = r.U32();
  h.crc32 = r.U32();
  // The sizes widen into 64-bit fields, so a full 0xFFFFFFFF stays positive and take64 can
  // recognise it below.
  h.compressedSize = r.U32();
  h.uncompressedSize = r.U32();
  h.filenameLength = r.U16();
  h.extraFieldLength = r.U16();
  h.fileCommentLength = r.U16();
  h.diskNumberStart = r.U16();
  h.internalFileAttributes = r.U16();
  h.externalFileAttributes = r.U32();
  h.relativeOffsetOfLocalHeader = r.U32();

  h.filename.resize(h.filenameLength);
  if (ReadFull(s, reinterpret_cast<uint8_t*>(h.filename.data()), h.filenameLength) != h.filenameLength)
    return std::nullopt;
  // The 16-bit length field cannot state more than 65535, so the buffer fits every extra field
  // without a check.
  uint8_t extra[65535];
  if (ReadFull(s, extra, h.extraFieldLength) != h.extraFieldLength) return std::nullopt;
  // Tools put the ZIP64 block anywhere among the blocks (Info-ZIP's -fz after its time and
  // owner blocks), so walk them all.
  for (size_t at = 0; at + 4 <= h.extraFieldLength;) {
    LE x{extra + at};
    uint16_t id = x.U16();
    uint16_t dataSize = x.U16();
    if (id == 1) {
      // The block's stated size is capped at what the extra field really holds, so take64 cannot
      // run past the bytes that were read.
      size_t left = std::min<size_t>(dataSize, h.extraFieldLength - at - 4u);
      auto take64 = [&](int64_t& field) {
        // The ZIP64 block carries only the values whose 32-bit field is full, in the fixed order
        // of the calls below. If only the header offset is 0xFFFFFFFF, the first eight bytes are
        // that offset, and the two sizes must be passed over without consuming anything.
        if (field == 0xFFFFFFFF && left >= 8) {
          field = static_cast<int64_t>(x.U64());
          left -= 8;
        }
      };
      take64(h.uncompressedSize);
      take64(h.compressedSize);
      take64(h.relativeOffsetOfLocalHeader);
      if (h.diskNumberStart == 0xFFFF && left >= 4) h.diskNumberStart = static_cast<int32_t>(x.U32());
      break;
    }
    at += 4u + dataSize;
  }
  s.Seek(h.fileCommentLength, engine::SeekOrigin::Current);
  return h;
}

std::optional<LocalFileHeader> LocalFileHeader::Read(engine::Stream& s) {
  uint8_t b[30];
  if (ReadFull(s, b, sizeof b) != sizeof b) return std::nullopt;
  LE r{b};
  LocalFileHeader h;
  h.signature = r.U32();
  if (h.signature != kSignature) return std::nullopt;
  h.versionNeededToExtract = r.U16();
  h.generalPurposeBitFlag = r.U16();
  h.compressionMethod = r.U16();
  h.lastModified = r.U32();
  h.crc32 = r.U32();
  h.compressedSize = r.U32();
  h.uncompressedSize = r.U32();
  h.filenameLength = r.U16();
  h.extraFieldLength = r.U16();
  // The local header's own lengths count here, not those of the central directory: the two extra
  // fields may differ, for instance when an alignment tool has padded the local one.
  s.Seek(h.filenameLength + h.extraFieldLength, engine::SeekOrigin::Current);
  return h;
}

// Resetting the position to the first byte read lets repeated calls walk towards the start. From
// 10000 with a count of 4096 the stream stands on 5904, then 1808, then 0, and the next call
// returns 0.
int Utility::ReadFileBackward(engine::Stream& stream, uint8_t* buffer, int count) {
  int64_t pos = stream.Position();
  int n = static_cast<int>(std::min<int64_t>(count, pos));
  if (n <= 0) return 0;
  stream.SetPosition(pos - n);
  int got = ReadFull(stream, buffer, n);
  stream.SetPosition(pos - n);
  return got;
}

bool Utility::SeekSignatureBackward(engine::Stream& stream, uint32_t signature) {
  // Larger steps than a record's size only save reads; a signature split across two reads is
  // still found because the accumulator carries over.
  constexpr int kStep = 4096;
  uint8_t buffer[kStep];
  uint32_t acc = 0;
  for (;;) {
    int n = ReadFileBackward(stream, buffer, kStep);
    if (n <= 0) return false;
    for (int i = n - 1; i >= 0; --i) {
      // Bytes come in from last to first, so the earliest byte in the file ends up lowest, as in a
      // little-endian read: 50 4B 05 06 arrives as 06, 05, 4B, 50 and gives 0x06054b50.
      acc = (acc << 8) | buffer[i];
      if (acc == signature) {
        // The stream stands on buffer[0] after the backward read, so moving by i puts it on the
        // signature's first byte.
        stream.Seek(i, engine::SeekOrigin::Current);
        return true;
      }
    }
  }
}

namespace {

// Where the end records say the central directory is.
struct Directory {
  // The offset as stored, before any shift is added.
  int64_t offset = 0;
  int64_t size = 0;
  uint64_t records = 0;
  int64_t end = 0;  // where the record after the directory was found
  bool zip64 = false;
};

// One pass over the central directory, every stored offset moved by shift. Returns the number
// of headers read.
uint64_t IndexDirectory(engine::Stream& stream, const Directory& dir, int64_t shift, std::string_view basePath,
                        FileInfoTable& result, IndexReport* report) {
  const int64_t fileLength = stream.Length();
  std::u16string basePathFolded = BundleSolution::FoldCase(basePath);
  // Directory headers follow one another and suit large blocks; local headers are spread over the
  // package and suit small ones. With separate readers, a jump to a local header does not throw
  // away the directory's block.
  BlockReader directory(stream, 256 * 1024);
  BlockReader local(stream, 8 * 1024);
  directory.SetPosition(dir.offset + shift);
  auto skip = [&](const CentralDirectoryFileHeader& h, SkipReason why) {
    if (report && report->listSkipped) report->skipped.push_back({h.filename, why});
  };
  // Most names are ASCII; they are matched byte-wise. Others go through UTF-16.
  const bool baseFoldsToAscii =
      std::all_of(basePathFolded.begin(), basePathFolded.end(), [](char16_t c) { return c < 0x80; });
  // This narrowing copy is meaningful only when baseFoldsToAscii holds, so that flag is tested
  // before the copy is used.
  const std::string baseAscii(basePathFolded.begin(), basePathFolded.end());
  // The record count comes from the file, so it is capped by what could fit: a header takes at
  // least 46 bytes, and a file of 4600 bytes reserves room for 100 entries at most.
  result.Reserve(static_cast<size_t>(std::min<uint64_t>(dir.records, static_cast<uint64_t>(fileLength / 46))));
  // Where each indexed entry's header is, to name both entries of a duplicate.
  std::vector<int64_t> headerAt;

  uint64_t count = 0;
  std::string name;
  for (;;) {
    const int64_t at = directory.Position();
    auto h = CentralDirectoryFileHeader::Read(directory);
    if (!h) break;
    // Counted before any filter, because CountMatches compares the number of all headers, not of
    // the indexed ones.
    ++count;
    // Stored means method 0; a deflated entry can be as long as its data.
    if (h->compressionMethod != 0 || h->compressedSize != h->uncompressedSize) {
      skip(*h, SkipReason::Compressed);
      continue;
    }
    // The length of "assets/", in bytes in the first branch and in UTF-16 units in the second.
    // With the base "Bundles/" it grows to 15, so "assets/Bundles/ui.ab" gets the key "ui.ab".
    size_t keyStart = 7;
    uint64_t keyHash = 0;
    std::string key;
    std::string_view keyView;
    if (BundleSolution::IsAscii(h->filename)) {
      name = h->filename;
      std::replace(name.begin(), name.end(), '\\', '/');
      // Tested after the slashes are unified, so a folder entry ending in a backslash is caught
      // too.
      if (!name.empty() && name.back() == '/') {
        skip(*h, SkipReason::Folder);
        continue;
      }
      if (!StartsWithAscii(name, 0, "ASSETS/")) {
        skip(*h, SkipReason::OutsideAssets);
        continue;
      }
      if (StartsWithAscii(name, keyStart, "BIN/")) {
        skip(*h, SkipReason::EngineData);
        continue;
      }
      if (!basePathFolded.empty()) {
        if (!baseFoldsToAscii || !StartsWithAscii(name, keyStart, baseAscii)) {
          skip(*h, SkipReason::OutsideBasePath);
          continue;
        }
        keyStart += baseAscii.size();
      }
      // The view points into name, which the next ASCII entry overwrites, so it holds only for
      // this round. It keeps the entry's own spelling; only the hash ignores case.
      keyView = std::string_view(name).substr(keyStart);
      keyHash = BundleSolution::FoldedHash(keyView);
    } else {
      bool valid = true;
      std::u16string wide = BundleSolution::ToUtf16(h->filename, &valid);
      if (!valid) {
        skip(*h, SkipReason::InvalidName);
        continue;
      }
      std::replace(wide.begin(), wide.end(), u'\\', u'/');
      if (!wide.empty() && wide.back() == u'/') {
        skip(*h, SkipReason::Folder);
        continue;
      }
      // The folded copy serves matching and hashing, while wide keeps the spelling for the key.
      // keyStart is applied to both, so folding must not change the number of units.
      std::u16string folded = wide;
      BundleSolution::UpperCaseUnits(folded);
      if (!StartsWith(folded, 0, u"ASSETS/")) {
        skip(*h, SkipReason::OutsideAssets);
        continue;
      }
      if (StartsWith(folded, keyStart, u"BIN/")) {
        skip(*h, SkipReason::EngineData);
        continue;
      }
      if (!basePathFolded.empty()) {
        if (!StartsWith(folded, keyStart, basePathFolded)) {
          skip(*h, SkipReason::OutsideBasePath);
          continue;
        }
        keyStart += basePathFolded.size();
      }
      key = BundleSolution::ToUtf8(std::u16string_view(wide).substr(keyStart));
      keyView = key;
      // Both branches feed one table, so the two FoldedHash overloads must give equal keys the
      // same hash.
      keyHash = BundleSolution::FoldedHash(std::u16string_view(folded).substr(keyStart));
    }
    int64_t localAt = 0;
    // The offset may be damaged or the shift may be the wrong candidate, so the sum is checked for
    // overflow before its range is tested. A stored offset of 0 with a shift of 512 leads to byte
    // 512.
    if (h->relativeOffsetOfLocalHeader < 0 || __builtin_add_overflow(h->relativeOffsetOfLocalHeader, shift, &localAt) ||
        localAt < 0 || localAt >= fileLength) {
      skip(*h, SkipReason::BadLocalHeader);
      continue;
    }
    local.SetPosition(localAt);
    if (!LocalFileHeader::Read(local)) {
      skip(*h, SkipReason::BadLocalHeader);
      continue;
    }
    // Reading the local header has left the position on the entry's first data byte.
    FileInfo info{local.Position(), h->uncompressedSize};
    // The start is tested first so that the subtraction cannot go negative, and subtracting
    // instead of adding start and size avoids an overflow.
    if (info.size < 0 || info.start > fileLength || info.size > fileLength - info.start) {
      skip(*h, SkipReason::PastEndOfFile);
      continue;
    }
    try {
      result.AddHashed(keyHash, keyView, info);
    } catch (const BundleSolution::DuplicateKeyError&) {
      // The linear search runs only on this failing path. It relies on headerAt matching the table
      // index by index: the table must keep insertion order, and each successful add is followed
      // by exactly one push_back.
      size_t i = 0;
      while (!BundleSolution::EqualsIgnoreCase(result.KeyAt(i), keyView)) ++i;
      // The table holds only the shortened key, so the first entry's header is read again to
      // report its full name.
      local.SetPosition(headerAt[i]);
      auto first = CentralDirectoryFileHeader::Read(local);
      std::string firstName = first ? first->filename : std::string(result.KeyAt(i));
      throw BundleSolution::DuplicateKeyError(
          std::string(keyView), "The package entries '" + firstName + "' and '" + h->filename +
                                    "' have the same name when case is ignored; rename one of them");
    }
    headerAt.push_back(at);
  }
  return count;
}

// The count of the end record is 16 bits wide; tools that did not switch to ZIP64 past 65535
// entries wrote it modulo 65536.
bool CountMatches(uint64_t read, const Directory& dir) {
  // With 70000 plain entries the end record says 4464, which is 70000 & 0xFFFF.
  return dir.zip64 ? read == dir.records : (read & 0xFFFF) == dir.records;
}

}  // namespace

void Utility::GetFileInfosFromAPK(engine::Stream& stream, std::string_view basePath, FileInfoTable& result,
                                  IndexReport* report) {
  auto stop = [&](std::string why) {
    if (report) report->status = std::move(why);
  };
  // Emptied before anything can fail, so each early stop leaves an empty table and not the
  // previous content.
  result = FileInfoTable();
  stream.Seek(0, engine::SeekOrigin::End);
  if (!SeekSignatureBackward(stream, EOCD::kSignature)) return stop("no end of central directory record");
  const int64_t eocdPosition = stream.Position();
  auto eocd = EOCD::Read(stream);
  if (!eocd) return stop("cut end of central directory record");
  if (eocd->numberOfThisDisk != eocd->numberOfTheDiskWithStartCD ||
      eocd->numberOfCentralDirectoryRecords != eocd->totalNumberOfCentralDirectoryRecords)
    return stop("multi-disk archive or inconsistent record counts");

  Directory dir{eocd->offsetOfCentralDirectory, eocd->sizeOfCentralDirectory,
                eocd->totalNumberOfCentralDirectoryRecords, eocdPosition, false};
  // A full field means that the real value stands in the ZIP64 record.
  if (eocd->numberOfCentralDirectoryRecords == 0xFFFF || eocd->offsetOfCentralDirectory == 0xFFFFFFFF) {
    dir.zip64 = true;
    if (report) report->zip64 = true;
    // Reading the end record moved the stream behind it; the locator lies in front, so the
    // backward search has to start from the record's first byte.
    stream.SetPosition(eocdPosition);
    if (!SeekSignatureBackward(stream, Zip64EOCDLocator::kSignature)) return stop("no ZIP64 locator");
    const int64_t locatorPosition = stream.Position();
    auto locator = Zip64EOCDLocator::Read(stream);
    if (!locator) return stop("cut ZIP64 locator");
    // Offsets of 2^63 and above turn negative in the cast and are refused on the next line; the
    // ZIP64 counts and sizes below are tested the same way.
    auto offset = static_cast<int64_t>(locator->offsetOfZip64EOCD);
    if (offset < 0) return stop("negative ZIP64 record offset");
    stream.SetPosition(offset);
    auto zip64 = Zip64EOCD::Read(stream);
    if (!zip64 && locatorPosition >= 56) {
      // Data in front of the archive moved the record too; it normally sits right before the
      // locator.
      offset = locatorPosition - 56;
      stream.SetPosition(offset);
      zip64 = Zip64EOCD::Read(stream);
    }
    if (!zip64) return stop("no ZIP64 end of central directory record");
    if (static_cast<int64_t>(zip64->numberOfCentralDirectoryRecords) < 0 ||
        zip64->numberOfCentralDirectoryRecords != zip64->totalNumberOfCentralDirectoryRecords ||
        static_cast<int64_t>(zip64->offsetOfCentralDirectory) < 0 ||
        static_cast<int64_t>(zip64->sizeOfCentralDirectory) < 0)
      return stop("inconsistent ZIP64 record");
    dir.offset = static_cast<int64_t>(zip64->offsetOfCentralDirectory);
    dir.size = static_cast<int64_t>(zip64->sizeOfCentralDirectory);
    dir.records = zip64->totalNumberOfCentralDirectoryRecords;
    // In a ZIP64 archive the directory is followed by the ZIP64 record and not by the plain end
    // record, so the shift must be measured against this position.
    dir.end = offset;
  }

  // Offsets count from the archive's first byte. When the directory does not end where the next
  // record stands, something lies in front (a stub, a header): try the offsets moved by the
  // difference first, then as stored. Only a pass that reads as many records as the end record
  // counts is taken.
  std::vector<int64_t> shifts;
  const bool sizeFits = dir.offset <= std::numeric_limits<int64_t>::max() - dir.size;
  // With a stored offset of 1000, a size of 200 and the next record found at 1712, the shift is
  // 1712 - 1200 = 512. sizeFits keeps the sum from overflowing.
  const int64_t shift = sizeFits ? dir.end - (dir.offset + dir.size) : 0;
  if (shift != 0 && dir.offset + shift >= 0) shifts.push_back(shift);
  shifts.push_back(0);
  uint64_t read = 0;
  for (int64_t s : shifts) {
    // Each pass fills its own table and report, so a rejected pass leaves no trace in the
    // caller's.
    FileInfoTable table;
    IndexReport pass;
    pass.listSkipped = report && report->listSkipped;
    read = IndexDirectory(stream, dir, s, basePath, table, &pass);
    if (!CountMatches(read, dir)) continue;
    result = std::move(table);
    if (report) {
      report->shift = s;
      report->skipped = std::move(pass.skipped);
    }
    return;
  }
  // Here read comes from the last pass, the one with the offsets as stored.
  stop("the central directory holds " + std::to_string(read) + " records where the end record counts " +
       std::to_string(dir.records));
}

}  // namespace BundleSolutionSDK::Android
