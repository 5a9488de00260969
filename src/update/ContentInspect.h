// What a content file holds, in words: a package's index, a file list, a list signature, a build
// database or an update record. The "content inspect" command prints this.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "update/FileItem.h"
#include "update/FileSystem.h"

namespace BundleSolutionSDK {

enum class ContentKind { Unknown, Package, List, Build, UpdateRecord, ListSignature };
const char* ToString(ContentKind kind);

// By name ("_list", "_list.sig", "_build", "info"), then by content (a ZIP end record or local header).
ContentKind DetectContentKind(const std::string& path);

// The saved update record as it is stored: the remote list, the retained locators, the download
// list and the removed names, each as a list in the binary encoding.
struct UpdateRecordLists {
  std::vector<BundleSolution::FileItem> remoteList;
  std::vector<FileLocator> retainedList;
  std::vector<BundleSolution::FileItem> downloadList;
  std::vector<std::string> removedList;
};

struct InspectOptions {
  ContentKind kind = ContentKind::Unknown;  // Unknown: detect
  std::string basePath = "bundles";         // the folder of "assets/" a package is indexed for
  // A list signature is checked against the "_list" beside it with this public list key (its
  // text or hex digits); "" only shows its fields.
  std::string publicKey{};
};

// Writes the report to out and problems to err; returns 0, or 1 when the file cannot be read as
// its kind (parse errors name the line).
int InspectContent(const std::string& path, const InspectOptions& options, std::ostream& out, std::ostream& err);

}  // namespace BundleSolutionSDK

namespace BundleSolution {
template <>
struct Codec<BundleSolutionSDK::UpdateRecordLists> {
  static void Write(engine::Stream& s, const BundleSolutionSDK::UpdateRecordLists& v) {
    Serialization::WriteList(s, v.remoteList);
    Serialization::WriteList(s, v.retainedList);
    Serialization::WriteList(s, v.downloadList);
    Serialization::WriteList(s, v.removedList);
  }
  static BundleSolutionSDK::UpdateRecordLists Read(engine::Stream& s) {
    BundleSolutionSDK::UpdateRecordLists v;
    v.remoteList = Serialization::ReadList<FileItem>(s);
    v.retainedList = Serialization::ReadList<BundleSolutionSDK::FileLocator>(s);
    v.downloadList = Serialization::ReadList<FileItem>(s);
    v.removedList = Serialization::ReadList<std::string>(s);
    return v;
  }
};
}  // namespace BundleSolution
