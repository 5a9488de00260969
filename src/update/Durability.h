// Flushing what the update wrote to the device, so that a power loss leaves either the state
// before a step or after it. File systems that know their folders implement DurableFileSystem.
#pragma once

#include "engine/core/stream.h"
#include "update/FileSystem.h"

namespace BundleSolutionSDK {

class DurableFileSystem {
 public:
  virtual ~DurableFileSystem() = default;
  // fsync of the location's folder (new, renamed and deleted entries).
  virtual void SyncLocation(Location location) = 0;
};

// fsync of an open file stream (nothing for other streams). Throws IOError when the device
// reports a failure, which is how a full disk often shows up.
void SyncStream(engine::Stream& stream);
// Starts writing a file stream's data to the device without waiting (nothing for other streams),
// so that a later SyncFile of it is quick.
void StartWriteback(engine::Stream& stream);
// Opens the file and syncs it.
void SyncFile(FileSystem& fs, const FileLocator& file);
void SyncLocation(FileSystem& fs, Location location);

}  // namespace BundleSolutionSDK
