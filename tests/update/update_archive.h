// Password-protected script archives for the unpack tests. Encrypted entries are added with
// Info-ZIP `zip -P`; plain entries (and names Info-ZIP would clean up) with minizip.
#pragma once

#include <minizip/zip.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace updatetest {

// Builds a zip archive entry by entry, in list order, from names and bytes held in memory.
// Encrypted entries are first written to a staging folder beside the archive and added by the
// external zip program; the others go straight from memory through minizip. Both writers add to
// the same file, and any failure throws.
struct ArchiveEntry {
  std::string name;
  std::string data;
  bool encrypted = true;  // false: a plain entry (an empty one has compressed size 0)
  int method = Z_DEFLATED;
};

inline void WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries, const std::string& password) {
  namespace fs = std::filesystem;
  const fs::path staging = path + ".files";
  fs::remove_all(staging);
  // Both writers add to an archive that already exists, so an old file would leak its entries into
  // the new one.
  fs::remove(path);
  for (const auto& e : entries) {
    // With an empty password even an entry marked encrypted takes the plain path.
    if (e.encrypted && !password.empty()) {
      const fs::path file = staging / e.name;
      fs::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << e.data;
      // Changing into the staging folder keeps its path out of the stored name, and the archive
      // path must then be absolute.
      const std::string cmd = "cd '" + staging.string() + "' && zip -q -X " + std::string(e.method ? "-6" : "-0") +
                              " -P '" + password + "' '" + fs::absolute(path).string() + "' '" + e.name + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("zip failed: " + cmd);
      continue;
    }
    // Opened and closed for each plain entry, because zip may add the next one and needs a
    // complete archive on disk.
    zipFile zf = zipOpen64(path.c_str(), fs::exists(path) ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE);
    if (!zf) throw std::runtime_error("minizip cannot open " + path);
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method, e.method ? 6 : 0, 0) !=
            ZIP_OK ||
        zipWriteInFileInZip(zf, e.data.data(), static_cast<unsigned>(e.data.size())) != ZIP_OK ||
        zipCloseFileInZip(zf) != ZIP_OK) {
      zipClose(zf, nullptr);
      throw std::runtime_error("minizip cannot write " + e.name);
    }
    if (zipClose(zf, nullptr) != ZIP_OK) throw std::runtime_error("minizip cannot close " + path);
  }
  fs::remove_all(staging);
}

}  // namespace updatetest
