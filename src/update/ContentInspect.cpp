/*
 * Prints a readable report of one content file and turns failures into a message and an exit code.
 * InspectContent takes the kind from the options or lets DetectContentKind choose it, then calls
 * the inspector for that kind. The inspectors write findings to out as they go, so a report may be
 * partly printed before a problem shows. They return 1 for problems they describe themselves and
 * let other exceptions reach InspectContent, which adds the path. Names read from the files pass
 * through Printable on their way to the report.
 */
#include "update/ContentInspect.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "update/APKFileSystem.h"
#include "update/BuildDatabase.h"
#include "update/Errors.h"
#include "update/FileList.h"
#include "update/FileUtility.h"
#include "update/ListSignature.h"
#include "update/Settings.h"
#include "update/UpdateManager.h"
#include "update/Util.h"

namespace BundleSolutionSDK {

namespace fs = std::filesystem;
using BundleSolution::FileItem;

// Apart from "unknown", these words are the ones the --kind message in InspectContent offers. A
// value outside the enum gives "?".
const char* ToString(ContentKind kind) {
  switch (kind) {
    case ContentKind::Unknown: return "unknown";
    case ContentKind::Package: return "package";
    case ContentKind::List: return "list";
    case ContentKind::Build: return "build";
    case ContentKind::UpdateRecord: return "info";
    case ContentKind::ListSignature: return "signature";
  }
  return "?";
}

namespace {

// Names in archives are outside input: show invalid UTF-8 bytes and control characters escaped.
std::string Printable(std::string_view name) {
  // Valid UTF-8 without control characters is returned as it is. One bad or control byte sends the
  // whole name to the loop below, which escapes non-ASCII bytes too: "é" followed by a newline
  // becomes "\xc3\xa9\x0a".
  if (BundleSolution::IsValidUtf8(name)) {
    bool plain = true;
    for (unsigned char c : name) plain = plain && c >= 0x20 && c != 0x7f;
    if (plain) return std::string(name);
  }
  std::string out;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7f) out.push_back(static_cast<char>(c));
    else {
      out += "\\x";
      // The high four bits come first: byte 0x0a gives "0" and then "a".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

void PrintItems(std::ostream& out, const std::vector<FileItem>& items) {
  for (const auto& item : items) out << "  " << Printable(item.name) << "  " << item.size << "  " << Printable(item.hash) << "\n";
}

int InspectPackage(const std::string& path, const InspectOptions& options, std::ostream& out, std::ostream& err) {
  Android::IndexReport report;
  Android::APKFileSystem apk(options.basePath, path, &report);
  // The heading and the shift note are written before the status is tested, so they also appear
  // for a package that gives no files.
  out << "package " << path << " indexed for \"assets/" << apk.BasePath() << "\"" << (report.zip64 ? " (ZIP64)" : "")
      << "\n";
  if (report.shift != 0)
    out << "note: data in front of the archive; offsets moved by " << report.shift << " bytes\n";
  if (!report.Ok()) {
    err << path << ": the package gives no files: " << report.status << "\n";
    return 1;
  }
  out << "indexed " << apk.FileInfos().Size() << " entries (name, data offset, size):\n";
  for (const auto& [name, info] : apk.FileInfos().Entries())
    out << "  " << Printable(name) << "  " << info.start << "  " << info.size << "\n";
  out << "skipped " << report.skipped.size() << " entries:\n";
  for (const auto& s : report.skipped) out << "  " << Printable(s.name) << ": " << Android::ToString(s.reason) << "\n";
  return 0;
}

int InspectList(const std::string& path, std::ostream& out, std::ostream& err) {
  engine::FileStream in(path, engine::FileMode::Open, engine::FileAccess::Read);
  auto items = BundleSolution::FileList::ParseList(in);
  // A sum that does not fit is reported by the check below; the figure is then left out.
  int64_t total = 0;
  bool fits = true;
  // Once an addition overflows, fits stays false and the short circuit stops further adding; the
  // wrapped total is never printed.
  for (const auto& item : items) fits = fits && !__builtin_add_overflow(total, item.size, &total);
  out << "list " << path << ": " << items.size() << " items";
  if (fits) out << ", " << total << " bytes";
  out << " (name, size, hash):\n";
  PrintItems(out, items);
  // The items are already printed by now, so a refused list can still be read in full. Only the
  // server check's ParseError is handled here; one from ParseList above goes to InspectContent.
  try {
    BundleSolution::FileList::CheckServerList(items, UpdateManager::ReservedNames());
  } catch (const BundleSolution::ParseError& e) {
    err << path << ": a content server sending this list is refused: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// An empty name is shown as "" so that it stays visible between the commas: "a" and an empty name
// give a, "".
std::string Join(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + (names[i].empty() ? "\"\"" : Printable(names[i]));
  return s;
}

int InspectBuild(const std::string& path, std::ostream& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw engine::FileNotFoundError("cannot open '" + path + "'");
  // Parse errors pass through to InspectContent, so nothing of the report has been printed when
  // the text is malformed.
  auto tables = BuildDatabase::Parse(in);
  out << "build database " << path << ": " << tables.bundleNameToAssets_.Size() << " bundles, "
      << tables.assetPathToBundleName_.Size() << " asset paths\n";
  // The asset table holds each recorded bundle, including those without assets, dependencies or
  // pack entry, so it drives the report and the other tables are looked up by its names.
  for (const auto& [name, assets] : tables.bundleNameToAssets_.Entries()) {
    out << "bundle " << Printable(name) << "\n";
    // Find gives null for a bundle whose header did not have exactly one colon; that is reported
    // apart from an entry that exists.
    if (const auto* deps = tables.bundleNameToDependencies_.Find(name))
      out << "  dependencies: " << (deps->empty() ? "(none)" : Join(*deps)) << "\n";
    else
      out << "  dependencies: (no dependency entry)\n";
    if (const auto* pack = tables.bundleNameToPackInfo_.Find(name))
      out << "  pack: " << Printable(pack->first) << " offset " << pack->second << " size " << pack->third << "\n";
    out << "  assets (" << assets.size() << "):\n";
    for (const auto& asset : assets) out << "    " << Printable(asset) << "\n";
  }
  return 0;
}

// The signature is only reported: a missing, short or different one still gives 0. A record that
// cannot be read throws instead.
int InspectUpdateRecord(const std::string& path, std::ostream& out) {
  engine::FileStream in(path, engine::FileMode::Open, engine::FileAccess::Read);
  auto record = BundleSolution::Serialization::Read<UpdateRecordLists>(in);
  // This must be taken before the rewind, while the position still marks where the four lists
  // ended. The digest then covers the file from its start, including bytes after the record.
  bool atEnd = in.Position() == in.Length();
  in.SetPosition(0);
  Digest digest = Utility::Md5(in);
  std::string signature;
  std::string signPath = path + ".sign";
  if (!fs::exists(signPath)) {
    signature = "missing (" + signPath + ")";
  } else {
    engine::FileStream sign(signPath, engine::FileMode::Open, engine::FileAccess::Read);
    Digest stored{};
    // At most the digest's size is read, so bytes beyond it in the ".sign" file play no part;
    // fewer than 16 are reported with their count.
    int n = BundleSolution::Util::ReadFile(sign, stored.data(), static_cast<int>(stored.size()));
    signature = n != 16 ? "too short (" + std::to_string(n) + " bytes)" : stored == digest ? "matches" : "does not match";
  }
  out << "update record " << path << "\n";
  out << "signature: " << signature << "\n";
  if (!atEnd) out << "note: bytes after the record\n";
  out << "remote list (" << record.remoteList.size() << "):\n";
  PrintItems(out, record.remoteList);
  out << "retained list (" << record.retainedList.size() << "):\n";
  for (const auto& l : record.retainedList) out << "  " << ToString(l.location) << "  " << Printable(l.filename) << "\n";
  out << "download list (" << record.downloadList.size() << "):\n";
  PrintItems(out, record.downloadList);
  out << "removed list (" << record.removedList.size() << "):\n";
  for (const auto& name : record.removedList) out << "  " << Printable(name) << "\n";
  return 0;
}

// At most the signature's cap is read: one byte more shows that the file is too large.
std::string ReadCapped(const std::string& path, size_t cap) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the file");
  std::string text(cap + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read early; gcount tells how many bytes arrived, and
  // the unused zero bytes are cut off.
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// The signature's own fields are printed first and need no key. Without a key the work ends there
// with 0, so that result does not mean the list was checked.
int InspectListSignature(const std::string& path, const InspectOptions& options, std::ostream& out, std::ostream& err) {
  using BundleSolution::ListSignature;
  const ListSignature sig = ListSignature::Parse(ReadCapped(path, ListSignature::kMaxBytes));
  out << "list signature\n";
  out << "version  " << sig.version << "\n";
  out << "built    " << BundleSolution::FormatUtc(sig.builtAt) << " (" << sig.builtAt << ")\n";
  if (options.publicKey.empty()) return 0;
  const BundleSolution::ListKey key = BundleSolution::ListKeys::ParsePublicKey(options.publicKey);
  const fs::path list = fs::path(path).parent_path() / BundleSolution::Settings::listFileName;
  std::error_code ec;
  // The error_code form does not throw, so a list that cannot be examined is reported like a
  // missing one.
  if (!fs::is_regular_file(list, ec)) {
    err << path << ": no " << BundleSolution::Settings::listFileName << " beside it to check\n";
    return 1;
  }
  std::ifstream in(list, std::ios::binary);
  // Verify gets the list's bytes as they are stored, not items parsed and written out again, which
  // could differ from the signed text.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!sig.Verify(key, text)) {
    err << path << ": does not match " << list.string() << " with this key (the list was altered or signed with another key)\n";
    return 1;
  }
  out << "verified against " << list.string() << "\n";
  return 0;
}

}  // namespace

// A known file name decides without opening the file, so a ZIP archive named "info" counts as an
// update record. Content is examined only for other names.
ContentKind DetectContentKind(const std::string& path) {
  std::string name = fs::path(path).filename().string();
  if (name == BundleSolution::Settings::listFileName) return ContentKind::List;
  if (name == BundleSolution::Settings::buildFileName) return ContentKind::Build;
  if (name == BundleSolution::ListSignature::fileName) return ContentKind::ListSignature;
  if (name == "info") return ContentKind::UpdateRecord;
  try {
    engine::FileStream in(path, engine::FileMode::Open, engine::FileAccess::Read);
    uint8_t head[4] = {};
    // After "PK", a third byte of 3 marks a local file header, and 5 the end record with which an
    // empty archive begins.
    if (in.Read(head, 0, 4) == 4 && head[0] == 'P' && head[1] == 'K' && (head[2] == 3 || head[2] == 5))
      return ContentKind::Package;
    // An archive with data in front does not start with "PK", so its end record is searched for
    // backward from the end of the file.
    in.Seek(0, engine::SeekOrigin::End);
    if (Android::Utility::SeekSignatureBackward(in, Android::EOCD::kSignature)) return ContentKind::Package;
  } catch (const std::exception&) {
  }
  // Reached also when the file could not be read above. An update record under another name is
  // recognised by the ".sign" file beside it, the same one InspectUpdateRecord compares.
  if (fs::exists(path + ".sign")) return ContentKind::UpdateRecord;
  return ContentKind::Unknown;
}

int InspectContent(const std::string& path, const InspectOptions& options, std::ostream& out, std::ostream& err) {
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    err << path << ": no such file\n";
    return 1;
  }
  // A kind named in the options wins over detection, so a file with a misleading name can still be
  // inspected.
  ContentKind kind = options.kind == ContentKind::Unknown ? DetectContentKind(path) : options.kind;
  try {
    switch (kind) {
      case ContentKind::Package: return InspectPackage(path, options, out, err);
      case ContentKind::List: return InspectList(path, out, err);
      case ContentKind::Build: return InspectBuild(path, out);
      case ContentKind::UpdateRecord: return InspectUpdateRecord(path, out);
      case ContentKind::ListSignature: return InspectListSignature(path, options, out, err);
      case ContentKind::Unknown: break;
    }
    // Only the Unknown case leaves the switch without returning. It shares the final return of 1
    // with the exceptions caught below.
    err << path << ": cannot tell what this file holds; name it with --kind (package, list, signature, build, info)\n";
  } catch (const std::exception& e) {
    err << path << ": " << e.what() << "\n";
  }
  return 1;
}

}  // namespace BundleSolutionSDK
