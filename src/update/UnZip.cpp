/*
 * Walks a ZIP archive with minizip and either adds up the entry sizes or writes the entries to
 * disk. UnZipDirectory reads an entry's header, turns backslashes into slashes, tests the name
 * with IsSafeEntryName, creates the folder and copies the data. Plain entries come decompressed
 * from minizip, while encrypted ones go through CopyEncrypted, which decrypts, inflates and checks
 * the CRC itself. Failures to create or write files are thrown as UnZipWriteError, a subclass of
 * the UnZipError used for archive faults, so a caller must catch the subclass first to tell them
 * apart.
 */
#include "update/UnZip.h"

#include <minizip/unzip.h>

#include "util/zip/ZipCrypto.h"
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace BundleSolutionSDK {

namespace fs = std::filesystem;

namespace {

struct ZipCloser {
  void operator()(void* z) const { unzClose(static_cast<unzFile>(z)); }
};
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// minizip passes zlib's codes through as well, and those land in the default case: Z_DATA_ERROR
// gives a text ending in [-3].
std::string Describe(int code) {
  switch (code) {
    case UNZ_CRCERROR: return "its data does not match its checksum (damaged, or the wrong password)";
    case UNZ_BADZIPFILE: return "the archive is damaged";
    case UNZ_ERRNO: return "a read failed";
    case UNZ_INTERNALERROR: return "internal error";
    case UNZ_PARAMERROR: return "bad parameter";
    default: return "its data cannot be decompressed (damaged, or the wrong password) [" + std::to_string(code) + "]";
  }
}


// The system's minizip is built without decryption, so encrypted entries are read raw and
// decrypted (traditional PKWARE encryption) and inflated here.
using ZipCrypto = util::zip::ZipCryptoKeys;

struct InflateEnd {
  void operator()(z_stream* z) const { inflateEnd(z); }
};

// Copies one encrypted entry (positioned by minizip) into out.
void CopyEncrypted(unzFile z, const unz_file_info64& info, const std::string& password, std::vector<char>& buffer,
                   std::FILE* out, const std::string& where) {
  if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
    throw UnZipError(where + ": unsupported compression method " + std::to_string(info.compression_method));
  int method = 0, level = 0;
  // Raw mode (the last argument) returns the stored bytes without inflating them or checking the
  // CRC, so both are done below.
  if (unzOpenCurrentFile2(z, &method, &level, 1) != UNZ_OK) throw UnZipError(where + ": cannot be opened");
  struct CloseEntry {
    unzFile z;
    ~CloseEntry() { unzCloseCurrentFile(z); }
  } closer{z};
  ZipCrypto crypto(password);
  uint8_t header[12];
  if (unzReadCurrentFile(z, header, sizeof header) != static_cast<int>(sizeof header))
    throw UnZipError(where + ": the encryption header is missing");
  uint8_t check = 0;
  // The whole header must pass through Decrypt, because the cipher's keys advance with every byte;
  // the last one decrypted is the check byte.
  for (uint8_t& b : header) check = b = crypto.Decrypt(b);
  // The check byte is the high byte of the CRC, or of the DOS time when sizes follow the data.
  const bool timeCheck = (info.flag & 8u) != 0;
  // A crc of 0x1A2B3C4D gives 0x1A; with flag bit 3 set, a dosDate of 0x5A217B40 gives 0x7B. A
  // single byte also matches by chance for about one wrong password in 256, so the CRC comparison
  // at the end is still needed.
  const auto expected = static_cast<uint8_t>(timeCheck ? (info.dosDate >> 8) : (info.crc >> 24));
  if (check != expected) throw UnZipError(where + ": wrong password");

  z_stream zs{};
  std::unique_ptr<z_stream, InflateEnd> inflater;
  if (info.compression_method == Z_DEFLATED) {
    // Negative window bits select raw deflate, since ZIP entries carry no zlib header.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw UnZipError(where + ": cannot start inflating");
    // The pointer manages only the inflater's internal state, not zs itself; it is declared after
    // zs, so inflateEnd runs while zs still exists.
    inflater.reset(&zs);
  }
  std::vector<uint8_t> plain(1 << 16);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  // Stored data has no end marker, so it counts as ended from the start.
  bool ended = info.compression_method != Z_DEFLATED;
  auto emit = [&](const uint8_t* data, size_t n) {
    crc = crc32(crc, data, static_cast<uInt>(n));
    total += n;
    if (std::fwrite(data, 1, n, out) != n) throw UnZipWriteError(where + ": write failed");
  };
  int n = 0;
  while ((n = unzReadCurrentFile(z, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
    for (int i = 0; i < n; ++i) bytes[i] = crypto.Decrypt(bytes[i]);
    if (!inflater) {
      emit(bytes, static_cast<size_t>(n));
      continue;
    }
    zs.next_in = bytes;
    zs.avail_in = static_cast<uInt>(n);
    // One input block can inflate to more than the 65536 bytes plain holds, so it is drained in
    // rounds.
    while (zs.avail_in > 0 && !ended) {
      zs.next_out = plain.data();
      zs.avail_out = static_cast<uInt>(plain.size());
      const int rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw UnZipError(where + ": its data cannot be decompressed (damaged, or the wrong password)");
      emit(plain.data(), plain.size() - zs.avail_out);
      if (rc == Z_STREAM_END) ended = true;
      if (rc == Z_BUF_ERROR) break;
    }
  }
  if (n < 0) throw UnZipError(where + ": " + Describe(n));
  // A full output buffer means more may follow; a round that leaves room without reaching the end
  // means the data is cut short, and the check below rejects it.
  while (inflater && !ended) {  // output still held by the inflater
    zs.next_out = plain.data();
    zs.avail_out = static_cast<uInt>(plain.size());
    const int rc = inflate(&zs, Z_FINISH);
    emit(plain.data(), plain.size() - zs.avail_out);
    if (rc == Z_STREAM_END) ended = true;
    else if (rc != Z_OK && rc != Z_BUF_ERROR) throw UnZipError(where + ": its data cannot be decompressed");
    else if (zs.avail_out != 0) break;
  }
  if (!ended || crc != info.crc || total != info.uncompressed_size)
    throw UnZipError(where + ": its data does not match its checksum (damaged, or the wrong password)");
}

// Longer names cannot be a path on the systems we run on.
constexpr size_t kMaxEntryName = 4095;

// Names are outside input and may be 64 KiB long; messages show their start.
std::string ShortName(const std::string& name) {
  constexpr size_t kShown = 120;
  if (name.size() <= kShown) return name;
  // Built in a reserved buffer: GCC 12 misreads a short string's bounds here at -O2.
  std::string shown;
  shown.reserve(kShown + 3);
  shown.append(name, 0, kShown).append("...");
  return shown;
}

void CreateFolder(const std::string& path, const std::string& where) {
  std::error_code ec;
  // A folder that already exists is no error, so this can be called again for later entries.
  fs::create_directories(path, ec);
  // A folder that cannot be made is the device's fault, not the archive's.
  if (ec) throw UnZipWriteError(where + ": its folder cannot be created: " + ec.message());
}

}  // namespace

bool IsSafeEntryName(const std::string& name) {
  // A NUL would end the path early, so the file would not be the one named.
  if (name.empty() || name.find('\0') != std::string::npos) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  if (name.size() > 1 && name[1] == ':') return false;  // a drive letter
  size_t start = 0;
  // The <= also admits an empty last piece, as after the slash of "a/". Only whole segments are
  // compared: "a/.." is cut into "a" and "..", and the second is refused, while "a..b" passes.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

uint64_t UnZipTotalSize(const std::string& zipPath) {
  std::unique_ptr<void, ZipCloser> zip(unzOpen64(zipPath.c_str()));
  if (!zip) throw UnZipError(zipPath + ": not a readable ZIP archive");
  auto* z = static_cast<unzFile>(zip.get());
  uint64_t total = 0;
  int rc = unzGoToFirstFile(z);
  for (; rc == UNZ_OK; rc = unzGoToNextFile(z)) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      throw UnZipError(zipPath + ": an entry header cannot be read");
    // The sizes come from the headers without unpacking, and include entries that UnZipDirectory
    // would pass over.
    total += info.uncompressed_size;
  }
  // The loop stops on errors too; only this code means that the last entry was reached.
  if (rc != UNZ_END_OF_LIST_OF_FILE) throw UnZipError(zipPath + ": the archive is damaged");
  return total;
}

void UnZipDirectory(const std::string& zipPath, std::string targetDir, const std::string& password) {
  while (!targetDir.empty() && targetDir.back() == '\\') targetDir.pop_back();
  std::unique_ptr<void, ZipCloser> zip(unzOpen64(zipPath.c_str()));
  if (!zip) throw UnZipError(zipPath + ": not a readable ZIP archive");
  auto* z = static_cast<unzFile>(zip.get());

  std::vector<char> buffer(2048);
  std::vector<char> outBuffer(1 << 16);
  int rc = unzGoToFirstFile(z);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
      throw UnZipError(zipPath + ": an entry header cannot be read");
    // A name is read whole (up to 65535 bytes), so the limit is ours, not the buffer's.
    std::vector<char> rawName(info.size_filename + 1);
    if (unzGetCurrentFileInfo64(z, &info, rawName.data(), rawName.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
      throw UnZipError(zipPath + ": an entry header cannot be read");
    // Building from the explicit length keeps embedded NULs, so IsSafeEntryName can see them.
    std::string name(rawName.data(), info.size_filename);
    if (name.size() > kMaxEntryName)
      throw UnZipError(zipPath + ": entry '" + ShortName(name) + "' has a name of " + std::to_string(name.size()) +
                       " bytes; at most " + std::to_string(kMaxEntryName) + " are unpacked");
    for (char& c : name)
      if (c == '\\') c = '/';
    if (!IsSafeEntryName(name)) {
      rc = unzGoToNextFile(z);
      continue;
    }
    const std::string where = zipPath + ": entry '" + ShortName(name) + "'";
    const auto slash = name.rfind('/');
    // An archive need not list its folders: for "lua/ui/main.txt" slash is 6, and "lua/ui" is
    // created under targetDir.
    if (slash != std::string::npos) CreateFolder(targetDir + "/" + name.substr(0, slash), where);
    // Empty names were passed over above, so size() - 1 cannot wrap round to npos and match a name
    // without a slash.
    if (slash == name.size() - 1) {  // a folder entry
      rc = unzGoToNextFile(z);
      continue;
    }
    // A name without a slash has not caused any folder to be created yet, so the target itself is
    // made here.
    CreateFolder(targetDir, where);
    const std::string path = targetDir + "/" + name;
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    if (!out) throw UnZipWriteError(where + ": the file cannot be created: " + std::strerror(errno));
    // This must come before the first write. outBuffer is declared before out, so it outlives the
    // file that uses it.
    std::setvbuf(out.get(), outBuffer.data(), _IOFBF, outBuffer.size());
    if (info.compressed_size == 0) {
      // An empty entry: the file is created empty and unpacking goes on.
    } else if (info.flag & 1u) {
      CopyEncrypted(z, info, password, buffer, out.get(), where);
    } else {
      int open = unzOpenCurrentFile(z);
      if (open != UNZ_OK) throw UnZipError(where + " cannot be opened: " + Describe(open));
      int n = 0;
      while ((n = unzReadCurrentFile(z, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
        if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n)) {
          unzCloseCurrentFile(z);
          throw UnZipWriteError(path + ": write failed");
        }
      }
      // minizip reports a CRC mismatch of fully read data at close, so this result matters; a
      // failed read is reported first.
      int close = unzCloseCurrentFile(z);
      if (n < 0) throw UnZipError(where + ": " + Describe(n));
      if (close != UNZ_OK) throw UnZipError(where + ": " + Describe(close));
    }
    // fwrite may only have filled the buffer, so a full disk can first show up here, and
    // FileCloser ignores what fclose returns.
    if (std::fflush(out.get()) != 0 || std::ferror(out.get())) throw UnZipWriteError(path + ": write failed");
    out.reset();
    rc = unzGoToNextFile(z);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) throw UnZipError(zipPath + ": the archive is damaged");
}

}  // namespace BundleSolutionSDK
