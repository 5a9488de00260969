/*
 * Turns the line-based text of a build database into four lookup tables and answers queries from
 * them. Parse hands numbered lines to a Parser, which collects one Block at a time and copies it
 * into the tables when the block closes. Lookups share tables_, which is filled on first use, so
 * each calls EnsureLoaded and then still tests tables_, because loading may have found no file.
 * Locating a bundle also asks the file system, so its answer depends on which files exist at that
 * moment.
 */
#include "update/BuildDatabase.h"

#include <algorithm>
#include <sstream>
#include <unordered_set>

#include "update/Errors.h"
#include "update/FileUtility.h"
#include "update/Settings.h"
#include "update/Util.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

using BundleSolution::DuplicateKeyError;
using BundleSolution::ParseError;
using com::Log::plugin::log::LogSystem;

namespace {

// Keeps empty parts, so n separators give n + 1 parts: "a,,b" gives "a", "" and "b", and empty
// text gives one empty part.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    size_t at = text.find(separator, begin);
    parts.emplace_back(text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));
    if (at == std::string_view::npos) return parts;
    begin = at + 1;
  }
}

// The result is a view into the caller's text, so it must be copied before that text goes away, as
// Feed does when it stores an asset path.
std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Line(int n) { return "_build line " + std::to_string(n) + ": "; }

// One bundle block, recorded only when an empty line closes it.
struct Block {
  bool open = false;
  std::optional<std::string> name;
  int headerLine = 0;
  std::optional<std::vector<std::string>> dependencies;
  std::vector<std::string> assets;
  std::optional<PackInfo> pack;
};

class Parser {
 public:
  void Feed(std::string_view line, int number) {
    if (line.starts_with("//")) return;
    if (line.empty()) {
      // Recording comes before the reset, because Close reads the block that the next statement
      // clears. Further empty lines find no open block and change nothing.
      if (block_.open) Close();
      block_ = Block{};
      return;
    }
    if (line.front() == ' ') {
      if (!block_.open) return;  // an asset line with no block to belong to
      std::string path(line);
      std::replace(path.begin(), path.end(), '\\', '/');
      block_.assets.emplace_back(Trim(path));
      return;
    }
    // Either a pack line or a header opens the block, so the two may come in either order, and
    // asset lines may follow whichever is first.
    block_.open = true;
    if (line.front() == '@') {
      // "@res.pak/128/64" becomes file "res.pak", offset 128 and size 64. The pack file name
      // cannot hold a "/", and fields after the third are ignored.
      auto fields = Split(line.substr(1), '/');
      int64_t offset = 0, size = 0;
      if (fields.size() < 3)
        throw ParseError(Line(number) + "pack entry needs name/offset/size, got '" + std::string(line) + "'", number);
      if (!BundleSolution::Util::TryParseInt64(fields[1], offset) || !BundleSolution::Util::TryParseInt64(fields[2], size))
        throw ParseError(Line(number) + "pack entry offset and size must be decimal integers, got '" +
                             std::string(line) + "'",
                         number);
      block_.pack = PackInfo(fields[0], offset, size);
      return;
    }
    // "ui:base,fonts" names bundle "ui" with dependencies "base" and "fonts".
    auto parts = Split(line, ':');
    block_.headerLine = number;
    if (parts.size() == 2) {
      block_.name = parts[0];
      block_.dependencies = Split(parts[1], ',');
    } else {
      // Without exactly one colon, the text before the first colon is the name and the bundle gets
      // no dependency entry. It keeps its assets and pack entry, but GetAllBundleNames, which
      // walks the dependency table, does not list it.
      block_.name = parts[0];
      block_.dependencies.reset();
    }
  }

  // Moves the tables out, so it is called once, after the last line has been fed.
  BuildDatabase::Tables Take() { return std::move(tables_); }

 private:
  void Close() {
    if (!block_.name) return;  // a block without a header names no bundle
    const std::string& name = *block_.name;
    // Add reports a repeated key without knowing the line, so the error is thrown again with the
    // header's line number. The asset table gets an entry for each named block, even one without
    // assets, so a repeat is noticed there when neither block has dependencies or a pack entry.
    try {
      if (block_.dependencies) tables_.bundleNameToDependencies_.Add(name, *block_.dependencies);
      tables_.bundleNameToAssets_.Add(name, block_.assets);
      if (block_.pack) tables_.bundleNameToPackInfo_.Add(name, *block_.pack);
    } catch (const DuplicateKeyError&) {
      throw DuplicateKeyError(name, Line(block_.headerLine) + "bundle '" + name + "' heads a second block");
    }
    for (const auto& path : block_.assets) tables_.assetPathToBundleName_.Set(path, name);
  }

  Block block_;
  BuildDatabase::Tables tables_;
};

}  // namespace

BuildDatabase::Tables BuildDatabase::Parse(std::istream& reader) {
  Parser parser;
  std::string line;
  int number = 0;
  while (std::getline(reader, line)) {
    // With CRLF line ends a blank line arrives as "\r". Unless that is removed, it would not count
    // as empty and would not close its block.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string_view view = line;
    // A UTF-8 byte order mark can only precede the first line; left in place it would become part
    // of the first bundle's name.
    if (number == 0 && view.starts_with("\xEF\xBB\xBF")) view.remove_prefix(3);
    parser.Feed(view, ++number);
  }
  return parser.Take();
}

BuildDatabase::Tables BuildDatabase::Parse(std::string_view text) {
  std::istringstream in{std::string(text)};
  return Parse(in);
}

// Returns false only for a missing file. A parse error passes to the caller, and since parsing
// fills a local first, tables_ is then left as it was.
bool BuildDatabase::LoadBuild() {
  const std::string& name = BundleSolution::Settings::buildFileName;
  Location location;
  if (fileSystem_.Exists(Location::Download, name)) location = Location::Download;
  else if (fileSystem_.Exists(Location::Initial, name)) location = Location::Initial;
  else {
    LogSystem::Error(kMissingFileError);
    return false;
  }
  auto reader = Utility::OpenText(fileSystem_, FileLocator(location, name));
  Tables tables = Parse(*reader);
  reader->Close();
  tables_ = std::move(tables);
  return true;
}

void BuildDatabase::EnsureLoaded() {
  if (!tables_) LoadBuild();
}

std::optional<std::string> BuildDatabase::GetBundleName(std::string_view assetPath) {
  EnsureLoaded();
  if (!tables_) return std::nullopt;
  std::string path(assetPath);
  // The parser stores asset paths with "/", so the query gets the same change and matches with
  // either kind of slash.
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::string* bundle = tables_->assetPathToBundleName_.Find(path);
  return bundle ? std::optional<std::string>(*bundle) : std::nullopt;
}

std::vector<std::string> BuildDatabase::GetAssetPaths(std::string_view bundleName) {
  EnsureLoaded();
  if (!tables_) return {};
  const auto* assets = tables_->bundleNameToAssets_.Find(bundleName);
  return assets ? *assets : std::vector<std::string>{};
}

std::vector<std::string> BuildDatabase::GetAllBundleNames() {
  EnsureLoaded();
  std::vector<std::string> names;
  if (!tables_) return names;
  for (const auto& [name, deps] : tables_->bundleNameToDependencies_.Entries()) names.emplace_back(name);
  return names;
}

std::vector<std::string> BuildDatabase::GetBundleDependencies(std::string_view bundleName, bool recursive) {
  EnsureLoaded();
  if (!tables_) return {};
  const auto& table = tables_->bundleNameToDependencies_;
  if (!recursive) {
    const auto* deps = table.Find(bundleName);
    return deps ? *deps : std::vector<std::string>{};
  }
  // The list is both queue and result. If A needs B and C, and B needs C and A, it grows to A, B,
  // C; B adds nothing, since both its names are in the seen set, which also ends cycles. Dropping
  // the starting entry leaves B, C. The loop goes by index because push_back may move the
  // elements.
  std::vector<std::string> work{std::string(bundleName)};
  std::unordered_set<std::string> seen{std::string(bundleName)};
  for (size_t i = 0; i < work.size(); ++i) {
    const auto* deps = table.Find(work[i]);
    if (!deps) continue;
    for (const auto& dep : *deps)
      if (seen.insert(dep).second) work.push_back(dep);
  }
  work.erase(work.begin());
  return work;
}

BundleLocation BuildDatabase::LocateBundle(std::string_view bundleName) {
  EnsureLoaded();
  BundleLocation notFound;
  if (!tables_) return notFound;
  if (const PackInfo* pack = tables_->bundleNameToPackInfo_.Find(bundleName)) {
    for (Location location : {Location::Download, Location::Initial})
      if (fileSystem_.Exists(location, pack->first)) return {true, location, pack->first, pack->second, pack->third};
    // A packed bundle whose pack file is in neither location is not found; a file under the
    // bundle's own name is not tried.
    return notFound;
  }
  std::string name(bundleName);
  // A bundle with its own file is described like a packed one: offset 0 and the whole file's
  // length.
  for (Location location : {Location::Download, Location::Initial})
    if (fileSystem_.Exists(location, name)) return {true, location, name, 0, fileSystem_.GetLength(location, name)};
  return notFound;
}

}  // namespace BundleSolutionSDK
