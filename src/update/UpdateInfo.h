// The update record saved between the download and the apply phase, so an interrupted update can
// be resumed and checked.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "update/ContentInspect.h"
#include "update/FileItem.h"
#include "update/FileSystem.h"

namespace BundleSolutionSDK {

using BundleSolution::FileItem;

class UpdateInfo {
 public:
  void SetRemoteList(std::vector<FileItem> list);
  void SetRetainedList(std::vector<FileLocator> list) { retainedList_ = std::move(list); }
  void SetDownloadList(std::vector<FileItem> list) { downloadList_ = std::move(list); }
  void SetRemovedList(std::vector<std::string> list) { removedList_ = std::move(list); }
  const std::vector<FileItem>& GetRemoteList() const { return remoteList_; }
  const std::vector<FileLocator>& GetRetainedList() const { return retainedList_; }
  const std::vector<FileItem>& GetDownloadList() const { return downloadList_; }
  const std::vector<std::string>& GetRemovedList() const { return removedList_; }

  // Same length and, position by position, equal items.
  bool VerifyRemoteList(const std::vector<FileItem>& list) const { return remoteList_ == list; }
  bool VerifyRetainedList(const std::vector<FileLocator>& list) const { return retainedList_ == list; }
  bool VerifyDownloadList(const std::vector<FileItem>& list) const { return downloadList_ == list; }

  // Builds the lookup cache on first use; a name listed twice throws DuplicateKeyError then.
  const FileItem* FindInRemoteList(const std::string& name);

  // Saved with its ".sign" companion; the file is synced before the signature is written and
  // both are synced before returning, so a record that reads back valid is complete on disk.
  static void Save(FileSystem& fs, const FileLocator& file, const UpdateInfo& info);
  // Nothing when missing, unsigned, altered, or not an update record.
  static std::optional<UpdateInfo> Load(FileSystem& fs, const FileLocator& file);

 private:
  std::vector<FileItem> remoteList_;
  std::vector<FileLocator> retainedList_;
  std::vector<FileItem> downloadList_;
  std::vector<std::string> removedList_;
  std::optional<std::unordered_map<std::string, FileItem>> remoteListCache_;
};

}  // namespace BundleSolutionSDK

namespace BundleSolution {
// The four lists in order, as "content inspect" reads them; bytes after them make it another kind
// of file.
template <>
struct Codec<BundleSolutionSDK::UpdateInfo> {
  static void Write(engine::Stream& s, const BundleSolutionSDK::UpdateInfo& v) {
    Serialization::WriteList(s, v.GetRemoteList());
    Serialization::WriteList(s, v.GetRetainedList());
    Serialization::WriteList(s, v.GetDownloadList());
    Serialization::WriteList(s, v.GetRemovedList());
  }
  static BundleSolutionSDK::UpdateInfo Read(engine::Stream& s) {
    auto lists = Serialization::Read<BundleSolutionSDK::UpdateRecordLists>(s);
    if (s.CanSeek() && s.Position() != s.Length()) throw engine::IOError("Bad file");
    BundleSolutionSDK::UpdateInfo v;
    v.SetRemoteList(std::move(lists.remoteList));
    v.SetRetainedList(std::move(lists.retainedList));
    v.SetDownloadList(std::move(lists.downloadList));
    v.SetRemovedList(std::move(lists.removedList));
    return v;
  }
};
}  // namespace BundleSolution
