/*
 * Pushes written data towards the device, choosing by the stream's or file system's real type and
 * doing nothing for types that cannot sync.
 */
#include "update/Durability.h"

#include <fcntl.h>
#include <unistd.h>

#include "update/FileUtility.h"

namespace BundleSolutionSDK {

void SyncStream(engine::Stream& stream) {
  if (auto* file = dynamic_cast<engine::FileStream*>(&stream)) file->Sync();
}

void StartWriteback(engine::Stream& stream) {
  auto* file = dynamic_cast<engine::FileStream*>(&stream);
  if (!file) return;
  // Writeback works on the file's cached pages, so a second descriptor serves; failures are
  // ignored, as this only gives SyncFile a head start.
  const int fd = ::open(file->Path().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

void SyncFile(FileSystem& fs, const FileLocator& file) {
  engine::StreamPtr s = Utility::OpenRead(fs, file);
  SyncStream(*s);
  s->Close();
}

void SyncLocation(FileSystem& fs, Location location) {
  if (location == Location::Initial) return;
  if (auto* durable = dynamic_cast<DurableFileSystem*>(&fs)) durable->SyncLocation(location);
}

}  // namespace BundleSolutionSDK
