// The build database parser and the lookups over what it parsed.
#include <map>

#include "update/BuildDatabase.h"
#include "update/Errors.h"

using namespace BundleSolutionSDK;

namespace {
// Serves the input as "_build" in Initial; nothing else exists.
class OneFile : public FileSystem {
 public:
  explicit OneFile(std::vector<uint8_t> data) : data_(std::move(data)) {}
  bool Exists(Location l, const std::string& name) override { return l == Location::Initial && name == "_build"; }
  void Delete(Location, const std::string&) override {}
  // Ignores which file is asked for, as do the other calls below; only Exists tells names apart.
  int64_t GetLength(Location, const std::string&) override { return static_cast<int64_t>(data_.size()); }
  void Copy(Location, const std::string&, Location, const std::string&) override {}
  std::vector<std::string> GetFiles(Location) override { return {}; }
  // Each call returns a new stream, so a second open starts at the beginning again.
  engine::StreamPtr Open(Location, const std::string&, engine::FileMode, engine::FileAccess) override {
    return std::make_unique<engine::MemoryStream>(data_, false);
  }

 private:
  std::vector<uint8_t> data_;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Declared before db, so it outlives the database that was given a reference to it.
  OneFile fs(std::vector<uint8_t>(data, data + size));
  BuildDatabase db(fs);
  try {
    // Takes the names from the parsed input itself, so the lookups get past the name check and
    // into the parsed records.
    for (const auto& name : db.GetAllBundleNames()) {
      db.GetBundleDependencies(name, true);
      db.GetAssetPaths(name);
      db.LocateBundle(name);
    }
    // A fixed name, so this lookup also runs when the input lists no bundles. Only the two error
    // types below count as a proper refusal; another exception escapes and is reported as a crash.
    db.GetBundleName("a");
  } catch (const BundleSolution::ParseError&) {
  } catch (const BundleSolution::DuplicateKeyError&) {
  }
  return 0;
}
