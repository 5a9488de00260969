// Archives for the package reader's tests: a raw writer that can produce any record layout
// (ZIP64, holes, broken fields), plus minizip and Info-ZIP writers for real-world archives.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <minizip/zip.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/core/stream.h"

namespace zipfix {

class ZipWriter {
 public:
  struct Entry {
    bool compressed = false;       // compressed size differs from the uncompressed one
    bool zip64 = false;            // sizes and offset in a ZIP64 extra block of the central header
    std::string extraFirst;        // an extra block placed before anything else
    bool badLocalSignature = false;
    int64_t sizeOverride = -1;     // the size the headers claim
    int64_t localOffsetOverride = -1;
  };
  struct End {
    bool zip64 = false;  // ZIP64 end record and locator, EOCD fields saturated
    uint16_t disk = 0;
    uint16_t diskWithCD = 0;
    int recordsOnDiskDelta = 0;  // makes the two record counts differ
    int countDelta = 0;          // both counts off from the headers written
    std::string comment;
  };

  explicit ZipWriter(engine::Stream& out) : out_(out) {}
  void Add(const std::string& name, const std::string& data, const Entry& e);
  void Add(const std::string& name, const std::string& data) { Add(name, data, Entry{}); }
  // Leaves a hole of that many bytes (sparse in a file).
  void Gap(int64_t bytes) { out_.Seek(bytes, engine::SeekOrigin::Current); }
  void Finish(const End& end);
  void Finish() { Finish(End{}); }

 private:
  struct Central {
    std::string name;
    int64_t size;
    int64_t compressedSize;
    int64_t offset;
    Entry options;
  };
  engine::Stream& out_;
  std::vector<Central> central_;
};


// minizip: method 0 stores, 8 deflates.
struct MiniEntry {
  std::string name;
  std::string data;
  int method = 0;
};




namespace detail {
struct Bytes {
  std::string b;
  void U16(uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  void U32(uint64_t v) {
    U16(static_cast<uint32_t>(v & 0xFFFF));
    U16(static_cast<uint32_t>((v >> 16) & 0xFFFF));
  }
  void U64(uint64_t v) {
    U32(v & 0xFFFFFFFFu);
    U32(v >> 32);
  }
  void Put(const std::string& s) { b += s; }
};
inline void Emit(engine::Stream& out, const std::string& s) {
  out.Write(reinterpret_cast<const uint8_t*>(s.data()), 0, static_cast<int>(s.size()));
}
}  // namespace detail

inline void ZipWriter::Add(const std::string& name, const std::string& data, const Entry& e) {
  int64_t offset = out_.Position();
  int64_t size = e.sizeOverride >= 0 ? e.sizeOverride : static_cast<int64_t>(data.size());
  int64_t csize = e.compressed ? size + 7 : size;
  detail::Bytes h;
  h.U32(e.badLocalSignature ? 0x04034b51 : 0x04034b50);
  h.U16(20);
  h.U16(0);
  h.U16(e.compressed ? 8 : 0);
  h.U32(0);
  h.U32(0);
  h.U32(static_cast<uint32_t>(csize));
  h.U32(static_cast<uint32_t>(size));
  h.U16(static_cast<uint32_t>(name.size()));
  std::string localExtra = "xy\x03\x00" "abc";  // a block the reader must skip
  h.U16(static_cast<uint32_t>(localExtra.size()));
  h.Put(name);
  h.Put(localExtra);
  detail::Emit(out_, h.b);
  detail::Emit(out_, data);
  central_.push_back({name, size, csize, e.localOffsetOverride >= 0 ? e.localOffsetOverride : offset, e});
}

inline void ZipWriter::Finish(const End& end) {
  int64_t cdStart = out_.Position();
  for (const auto& c : central_) {
    detail::Bytes extra;
    extra.Put(c.options.extraFirst);
    if (c.options.zip64) {
      extra.U16(1);
      extra.U16(24);
      extra.U64(static_cast<uint64_t>(c.size));
      extra.U64(static_cast<uint64_t>(c.compressedSize));
      extra.U64(static_cast<uint64_t>(c.offset));
    }
    detail::Bytes h;
    h.U32(0x02014b50);
    h.U16(45);
    h.U16(45);
    h.U16(0);
    h.U16(c.options.compressed ? 8 : 0);
    h.U32(0);
    h.U32(0);
    h.U32(c.options.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(c.compressedSize));
    h.U32(c.options.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(c.size));
    h.U16(static_cast<uint32_t>(c.name.size()));
    h.U16(static_cast<uint32_t>(extra.b.size()));
    h.U16(3);  // comment
    h.U16(0);
    h.U16(0);
    h.U32(0);
    h.U32(c.options.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(c.offset));
    h.Put(c.name);
    h.Put(extra.b);
    h.Put("c!c");
    detail::Emit(out_, h.b);
  }
  int64_t cdEnd = out_.Position();
  uint64_t count = central_.size();
  detail::Bytes t;
  if (end.zip64) {
    int64_t zip64At = cdEnd;
    t.U32(0x06064b50);
    t.U64(44);
    t.U16(45);
    t.U16(45);
    t.U32(0);
    t.U32(0);
    t.U64(count + static_cast<uint64_t>(end.countDelta));
    t.U64(count + static_cast<uint64_t>(end.countDelta));
    t.U64(static_cast<uint64_t>(cdEnd - cdStart));
    t.U64(static_cast<uint64_t>(cdStart));
    t.U32(0x07064b50);
    t.U32(0);
    t.U64(static_cast<uint64_t>(zip64At));
    t.U32(1);
  }
  t.U32(0x06054b50);
  t.U16(end.disk);
  t.U16(end.diskWithCD);
  uint32_t records = end.zip64 ? 0xFFFF : static_cast<uint32_t>(static_cast<int64_t>(count) + end.countDelta);
  t.U16(static_cast<uint32_t>(records + end.recordsOnDiskDelta));
  t.U16(records);
  t.U32(end.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(cdEnd - cdStart));
  t.U32(end.zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(cdStart));
  t.U16(static_cast<uint32_t>(end.comment.size()));
  t.Put(end.comment);
  detail::Emit(out_, t.b);
}

// A whole archive in memory.
inline std::vector<uint8_t> BuildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  engine::MemoryStream m;
  ZipWriter w(m);
  for (const auto& [name, data] : entries) w.Add(name, data);
  w.Finish();
  return m.ToArray();
}

inline void WriteMinizip(const std::string& path, const std::vector<MiniEntry>& entries) {
  zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf) throw std::runtime_error("minizip cannot create " + path);
  for (const auto& e : entries) {
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
                              e.method ? 6 : 0, 0) != ZIP_OK ||
        zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) != ZIP_OK ||
        zipCloseFileInZip(zf) != ZIP_OK) {
      zipClose(zf, nullptr);
      throw std::runtime_error("minizip cannot write " + e.name);
    }
  }
  if (zipClose(zf, nullptr) != ZIP_OK) throw std::runtime_error("minizip cannot close " + path);
}

// Runs Info-ZIP zip in folder over its "assets" tree; false when zip is not installed.
inline bool RunInfoZip(const std::string& folder, const std::string& zipPath, const std::string& flags) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) return false;
  std::string cmd = "cd '" + folder + "' && zip -q -r -X " + flags + " '" + zipPath + "' assets";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zip failed: " + cmd);
  return true;
}

}  // namespace zipfix
