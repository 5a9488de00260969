/*
 * Writes a ZIP archive entry by entry through one minizip handle, which the constructor opens and
 * Close or the destructor gives back. Add takes one of two paths: without a password minizip
 * compresses the data itself, with one the entry is compressed and encrypted in memory first and
 * written raw. AddFile reads a whole file into memory and passes it to Add without a password.
 * Entries must be added before Close, which clears the handle.
 */
#include "app/build/ZipWriter.h"

#include <minizip/zip.h>
#include <stdexcept>
#include <vector>
#include <zlib.h>

#include "engine/core/stream.h"
#include "util/zip/ZipCrypto.h"

namespace app::build {

ZipWriter::ZipWriter(const std::string& path) : path_(path) {
  zf_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zf_) throw std::runtime_error(path + ": cannot create the ZIP file");
}

ZipWriter::~ZipWriter() {
  if (zf_) zipClose(static_cast<zipFile>(zf_), nullptr);
}

namespace {
std::vector<uint8_t> RawDeflate(std::span<const uint8_t> data) {
  z_stream zs{};
  // Negative window bits give a bare deflate stream without zlib header and checksum, the form a
  // ZIP entry holds.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflate cannot start");
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream.
  std::vector<uint8_t> out(deflateBound(&zs, static_cast<uLong>(data.size())));
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}
}  // namespace

void ZipWriter::Add(const std::string& name, std::span<const uint8_t> data, bool deflate, const std::string& password) {
  zip_fileinfo info{};
  // 2020-01-01 00:00:00, so that identical inputs give identical archives.
  info.tmz_date.tm_year = 2020;
  info.tmz_date.tm_mday = 1;
  // With dosDate at 0 minizip takes the date from tmz_date, whose month is still 0, meaning
  // January.
  info.dosDate = 0;
  // Taken over the plain data, before any compression or encryption, as the ZIP format requires.
  uLong crc = crc32(0L, data.data(), static_cast<uInt>(data.size()));
  int method = deflate ? Z_DEFLATED : 0;
  int zip64 = data.size() >= 0xffffffffu ? 1 : 0;
  zipFile zf = static_cast<zipFile>(zf_);
  if (password.empty()) {
    int rc = zipOpenNewFileInZip3_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                     deflate ? Z_DEFAULT_COMPRESSION : 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, zip64);
    if (rc != ZIP_OK) throw std::runtime_error(path_ + ": cannot add " + name);
    // An empty entry skips the write and is just opened and closed.
    if (!data.empty() && zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK)
      throw std::runtime_error(path_ + ": write error in " + name);
    if (zipCloseFileInZip(zf) != ZIP_OK) throw std::runtime_error(path_ + ": cannot finish " + name);
    return;
  }
  // Encrypted: compress and encrypt here and hand minizip the raw bytes, with the encrypted flag.
  std::vector<uint8_t> payload = deflate ? RawDeflate(data) : std::vector<uint8_t>(data.begin(), data.end());
  // The shift keeps the top byte of the CRC, so 0x12345678 passes 0x12; the password scheme uses
  // it to check a password.
  payload = util::zip::EncryptEntry(payload, password, static_cast<uint8_t>(crc >> 24));
  int rc = zipOpenNewFileInZip4_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method,
                                   deflate ? Z_DEFAULT_COMPRESSION : 0, 1, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                   nullptr, 0, 0, 1, zip64);
  if (rc != ZIP_OK) throw std::runtime_error(path_ + ": cannot add " + name);
  if (zipWriteInFileInZip(zf, payload.data(), static_cast<unsigned>(payload.size())) != ZIP_OK)
    throw std::runtime_error(path_ + ": write error in " + name);
  // In raw mode minizip sees only the encrypted bytes, so the plain size and CRC must be supplied
  // here.
  if (zipCloseFileInZipRaw64(zf, data.size(), crc) != ZIP_OK) throw std::runtime_error(path_ + ": cannot finish " + name);
}

void ZipWriter::AddFile(const std::string& name, const std::string& sourcePath, bool deflate) {
  auto bytes = engine::ReadAllBytes(sourcePath);
  Add(name, bytes, deflate);
}

void ZipWriter::Close() {
  if (!zf_) return;
  int rc = zipClose(static_cast<zipFile>(zf_), nullptr);
  // Cleared before the result is checked, so that the destructor does not close the handle again
  // when this throws.
  zf_ = nullptr;
  if (rc != ZIP_OK) throw std::runtime_error(path_ + ": cannot finish the ZIP file");
}

}  // namespace app::build
