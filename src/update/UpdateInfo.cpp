/*
 * Keeps the lists of one update and saves them as a signed record that a later run can load. Save
 * encodes, writes, signs and syncs in that order; Load gives the record back or nothing.
 */
#include "update/UpdateInfo.h"

#include "update/Durability.h"
#include "update/Errors.h"
#include "update/FileUtility.h"

namespace BundleSolutionSDK {

void UpdateInfo::SetRemoteList(std::vector<FileItem> list) {
  remoteList_ = std::move(list);
  // The cache holds copies of the items, so it must go whenever the list changes.
  remoteListCache_.reset();
}

const FileItem* UpdateInfo::FindInRemoteList(const std::string& name) {
  if (!remoteListCache_) {
    std::unordered_map<std::string, FileItem> cache;
    for (const auto& item : remoteList_)
      if (!cache.emplace(item.name, item).second) throw BundleSolution::DuplicateKeyError(item.name);
    remoteListCache_ = std::move(cache);
  }
  auto it = remoteListCache_->find(name);
  return it == remoteListCache_->end() ? nullptr : &it->second;
}

void UpdateInfo::Save(FileSystem& fs, const FileLocator& file, const UpdateInfo& info) {
  engine::MemoryStream encoded;
  // Encoded in memory first, so an encoding error leaves an existing record file untouched.
  BundleSolution::Serialization::Write(encoded, info);
  {
    engine::StreamPtr out = Utility::Create(fs, file);
    out->Write(std::span<const uint8_t>(encoded.Data()));
    SyncStream(*out);
    out->Close();
  }
  const FileLocator sign = Utility::SignatureOf(file);
  Utility::SignFile(fs, file, sign);
  SyncFile(fs, sign);
  SyncLocation(fs, file.location);
}

std::optional<UpdateInfo> UpdateInfo::Load(FileSystem& fs, const FileLocator& file) {
  return Utility::LoadObjectFromFile<UpdateInfo>(fs, file);
}

}  // namespace BundleSolutionSDK
