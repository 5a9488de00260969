/*
 * Opens a bundle from a seekable stream and reads its entries on demand. The constructor checks
 * the header, loads the manifest, verifies its checksum and builds the entry list with two name
 * indexes; asset data stays in the stream until ReadEntry fetches, inflates and verifies it. Find
 * supplies the entry that ReadEntry takes. Both reading paths go through ReadExact, which moves
 * the stream's position, so reads on one stream must not overlap. Format and read errors are
 * raised through Fail as BundleError with the source name in front.
 */
#include "engine/assets/bundle_reader.h"

#include <zlib.h>

#include <cstring>

#include "engine/assets/byte_io.h"

namespace engine {

namespace {

// Folds ASCII letters only, whatever the locale: "UI/Icon.PNG" becomes "ui/icon.png", and the
// bytes of other characters stay as they are.
std::string EntryNameLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

using bundle::AssetKind;
using bundle::Compression;

// Always throws; callers rely on it not returning and go on as if the condition they tested were
// false.
void BundleReader::Fail(const std::string& what) const { throw BundleError("bundle " + source_ + ": " + what); }

// Fills `buf` completely or throws. Read may return fewer bytes than asked, hence the loop; a
// result of 0 or less ends it and is reported as truncation.
void BundleReader::ReadExact(uint64_t pos, uint8_t* buf, size_t n, const char* what) {
  try {
    stream_->Seek(static_cast<int64_t>(pos), SeekOrigin::Begin);
    size_t got = 0;
    while (got < n) {
      // Read takes an int count, so one request is capped at 1 GiB.
      int chunk = static_cast<int>(std::min<size_t>(n - got, 1 << 30));
      int r = stream_->Read(buf, static_cast<int>(got), chunk);
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (got < n)
      Fail(std::string("truncated ") + what + " (" + std::to_string(got) + " of " + std::to_string(n) +
           " bytes at offset " + std::to_string(pos) + ")");
  } catch (const IOError& e) {
    Fail(std::string("cannot read ") + what + ": " + e.what());
  }
}

BundleReader::BundleReader(StreamPtr stream, std::string source, const std::function<void(float)>& progress)
    : stream_(std::move(stream)), source_(std::move(source)) {
  if (!stream_) Fail("no stream");
  if (!stream_->CanRead() || !stream_->CanSeek()) Fail("the stream must be readable and seekable");
  auto report = [&](float p) {
    if (progress) progress(p);
  };
  int64_t length = stream_->Length();
  uint8_t header[bundle::kHeaderSize];
  // Checked before reading so that a short file is reported with its real length.
  if (length < bundle::kHeaderSize)
    Fail("truncated header (" + std::to_string(length) + " of " + std::to_string(bundle::kHeaderSize) + " bytes)");
  ReadExact(0, header, sizeof header, "header");
  byteio::Reader h(header, "bundle " + source_ + " header");
  if (std::memcmp(h.Take(8).data(), bundle::kMagic, 8) != 0) Fail("not a bundle (bad signature)");
  uint16_t version = h.U16();
  if (version != bundle::kVersion)
    Fail("format version " + std::to_string(version) + " is not supported (this build reads version " +
         std::to_string(bundle::kVersion) + ")");
  uint16_t flags = h.U16();
  if (flags != 0) Fail("unknown header flags " + std::to_string(flags));
  uint32_t manifestSize = h.U32();
  uint32_t manifestCrc = h.U32();
  uint32_t count = h.U32();
  dataOffset_ = h.U64();
  dataSize_ = h.U64();
  if (manifestSize > bundle::kMaxManifestSize) Fail("manifest size " + std::to_string(manifestSize) + " is too large");
  if (count > bundle::kMaxEntries) Fail("entry count " + std::to_string(count) + " is too large");
  // The data must start right behind the manifest: with a 100-byte manifest the offset has to be
  // 140.
  if (dataOffset_ != bundle::kHeaderSize + uint64_t{manifestSize}) Fail("data offset does not follow the manifest");
  // The header's offset and size could wrap if added, so the size is compared with what remains
  // after the offset. Extra bytes behind the data area are accepted.
  if (static_cast<uint64_t>(length) < dataOffset_ || static_cast<uint64_t>(length) - dataOffset_ < dataSize_)
    Fail("truncated (" + std::to_string(length) + " bytes, the header promises " +
         std::to_string(dataOffset_ + dataSize_) + ")");
  report(0.1f);

  std::vector<uint8_t> manifest(manifestSize);
  // Read in slices so a large manifest reports progress.
  constexpr size_t kSlice = 256 * 1024;
  // Loading moves progress from 0.1 to 0.9: a 1 MiB manifest takes four slices and reports 0.3,
  // 0.5, 0.7 and 0.9. An empty manifest skips the loop, and with it the division by zero.
  for (size_t done = 0; done < manifest.size();) {
    size_t n = std::min(kSlice, manifest.size() - done);
    ReadExact(bundle::kHeaderSize + done, manifest.data() + done, n, "manifest");
    done += n;
    report(0.1f + 0.8f * static_cast<float>(done) / static_cast<float>(manifest.size()));
  }
  if (static_cast<uint32_t>(crc32_z(0, manifest.data(), manifest.size())) != manifestCrc)
    Fail("manifest is corrupt (checksum mismatch)");

  try {
    byteio::Reader m(manifest, "manifest");
    name_ = m.Str16();
    if (name_.empty()) Fail("manifest has no bundle name");
    uint16_t ndeps = m.U16();
    m.Need(ndeps, 2);
    for (uint16_t i = 0; i < ndeps; ++i) deps_.push_back(m.Str16());
    // The fixed fields of one entry plus 2 bytes for its name, 34 in all; keep it in step with the
    // reads below. Checking the count against it comes before the reserves, which would otherwise
    // trust the header's number.
    constexpr size_t kMinEntry = 2 + 1 + 1 + 2 + 8 + 8 + 8 + 4;
    m.Need(count, kMinEntry);
    entries_.reserve(count);
    index_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      BundleEntry e;
      e.name = m.Str16();
      uint8_t kind = m.U8();
      uint8_t comp = m.U8();
      // This field is read and ignored; dropping the call would shift every field after it.
      m.U16();
      e.offset = m.U64();
      e.storedSize = m.U64();
      e.rawSize = m.U64();
      e.crc = m.U32();
      std::string at = "entry " + std::to_string(i) + " ('" + e.name + "')";
      if (e.name.empty()) Fail(at + " has no name");
      if (kind < 1 || kind > bundle::kMaxKind) Fail(at + " has unknown kind " + std::to_string(kind));
      if (comp > 1) Fail(at + " has unknown compression " + std::to_string(comp));
      e.kind = static_cast<AssetKind>(kind);
      e.compression = static_cast<Compression>(comp);
      if (e.offset > dataSize_ || e.storedSize > dataSize_ - e.offset) Fail(at + " lies outside the data area");
      if (e.rawSize > bundle::kMaxRawSize) Fail(at + " is too large");
      if (e.compression == Compression::Stored && e.rawSize != e.storedSize)
        Fail(at + " is stored but its sizes differ");
      // Bounds what ReadEntry will allocate: 10 stored bytes may claim at most 10 * 1032 + 64 =
      // 10384 raw bytes.
      if (e.compression == Compression::Deflate && e.rawSize > e.storedSize * bundle::kMaxDeflateRatio + 64)
        Fail(at + " claims an impossible compression ratio");
      // entries_.size() is the position this entry is about to take, so both indexes are filled
      // before the push_back, which also moves `e` away.
      if (!index_.emplace(e.name, entries_.size()).second) Fail(at + " repeats a name");
      // emplace keeps the existing key, so among names that differ only in case the first in the
      // manifest wins.
      lowerIndex_.emplace(EntryNameLower(e.name), entries_.size());
      entries_.push_back(std::move(e));
    }
    if (!m.AtEnd()) Fail("manifest has " + std::to_string(m.remaining()) + " unexpected bytes at its end");
  } catch (const BundleError&) {
    // These messages already carry the source; the handler below would put it in front a second
    // time.
    throw;
  } catch (const std::runtime_error& e) {
    Fail(e.what());
  }
  footprint_ = static_cast<int64_t>(manifest.size() + entries_.size() * (sizeof(BundleEntry) + 32) + sizeof(*this));
  report(1.0f);
}

// An exact match wins over a case-insensitive one. With "Icon" and then "icon" stored, each is
// found by its own spelling and "ICON" gives "Icon". The pointer refers into entries_ and must not
// outlive the reader.
const BundleEntry* BundleReader::Find(std::string_view name) const {
  auto it = index_.find(name);
  if (it != index_.end()) return &entries_[it->second];
  it = lowerIndex_.find(EntryNameLower(name));
  return it == lowerIndex_.end() ? nullptr : &entries_[it->second];
}

std::vector<uint8_t> BundleReader::ReadEntry(const BundleEntry& e) {
  std::vector<uint8_t> stored(e.storedSize);
  ReadExact(dataOffset_ + e.offset, stored.data(), stored.size(), "asset data");
  std::vector<uint8_t> raw;
  if (e.compression == Compression::Deflate) {
    raw.resize(e.rawSize);
    // In: the room in `raw`; out: the bytes produced. Data that inflates to less than rawSize is
    // caught by the size comparison, more by the return code.
    uLongf size = static_cast<uLongf>(raw.size());
    int rc = uncompress(raw.data(), &size, stored.data(), static_cast<uLong>(stored.size()));
    if (rc != Z_OK || size != raw.size()) Fail("asset '" + e.name + "' is corrupt (cannot inflate)");
  } else {
    raw = std::move(stored);
  }
  // The checksum covers the uncompressed bytes, so one test serves stored and deflated entries.
  if (static_cast<uint32_t>(crc32_z(0, raw.data(), raw.size())) != e.crc)
    Fail("asset '" + e.name + "' is corrupt (checksum mismatch)");
  return raw;
}

}  // namespace engine
