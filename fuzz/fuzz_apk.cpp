// The package reader over arbitrary bytes: an index or nothing (with its reason), every window
// inside the file.
#include <cstdlib>

#include "update/APKUtility.h"
#include "update/Errors.h"
#include "update/SubReadStream.h"

using namespace BundleSolutionSDK::Android;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (const char* base : {"bundles/", ""}) {
    engine::MemoryStream stream(bytes, false);
    FileInfoTable table;
    IndexReport report;
    try {
      Utility::GetFileInfosFromAPK(stream, base, table, &report);
    } catch (const BundleSolution::DuplicateKeyError&) {
      continue;
    }
    if (!report.Ok() && !table.Empty()) std::abort();  // a failed index is an empty one
    for (const auto& [name, info] : table.Entries()) {
      if (info.start < 0 || info.size < 0 || info.start + info.size > static_cast<int64_t>(size)) std::abort();
      BundleSolution::SubReadStream window(std::make_unique<engine::MemoryStream>(bytes, false), info.start, info.size);
      if (static_cast<int64_t>(window.ReadToEnd().size()) != info.size) std::abort();
    }
  }
  return 0;
}
