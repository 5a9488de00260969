// The file list parser: items or a ParseError; what parses writes back to the same items.
#include <cstdlib>

#include "update/Errors.h"
#include "update/FileList.h"

using BundleSolution::FileList;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto items = FileList::ParseList(text);
    // A name that itself starts with a byte-order mark would lose it on the way back.
    if (!items.empty() && items[0].name.starts_with("\xEF\xBB\xBF")) return 0;
    if (FileList::ParseList(FileList::ToText(items)) != items) std::abort();
  } catch (const BundleSolution::ParseError&) {
  }
  return 0;
}
