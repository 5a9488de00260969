// pethost content publish BUILD_OUTPUT --to SITE [--keep N] [--platform android|ios]: lays out a
// folder that any static web server or CDN serves as the production content server. A signed
// build's "_list.sig" goes along with its "_list".
//
//   SITE/content/<resVer>/         one folder per content version, never changed once in place
//   SITE/VersionsCheck/Android     the version file: every build's newest content (IPhonePlayer on iOS)
//
// Order is what keeps clients safe: a version's folder is complete and renamed into place before
// the version file names it, and the version file is replaced whole by a rename. Older folders
// stay for clients still fetching them until --keep prunes them.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/text_asset.h"
#include "engine/core/stream.h"
#include "update/BuildDatabase.h"
#include "update/FileList.h"
#include "update/FileUtility.h"
#include "update/ListSignature.h"
#include "update/VersionCheck.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct PublishArgs {
  std::string build;
  std::string site;
  int keep = 0;
  std::string platform = "android";
};

class PublishError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr const char* kHistoryName = ".history";  // resVers in publish order, for --keep

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw PublishError("cannot read " + p.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Md5Hex(const fs::path& p) {
  engine::FileStream f(p.string(), engine::FileMode::Open, engine::FileAccess::Read);
  auto d = BundleSolutionSDK::Utility::Md5(f);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

// The version becomes a folder name and a URL path segment.
void CheckVersionName(const std::string& v) {
  const bool ok = !v.empty() && v.size() <= 128 && v[0] != '.' && std::all_of(v.begin(), v.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '+';
  });
  if (!ok)
    throw PublishError("the content version \"" + v +
                       "\" cannot name a folder: use letters, digits and . - _ + (not starting with .)");
}

// A file name of "_list" that would leave the folder it is copied into.
void CheckListedName(const std::string& name) {
  bool bad = name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
             name.find('\0') != std::string::npos;
  for (size_t pos = 0; !bad && pos <= name.size();) {
    size_t next = std::min(name.find('/', pos), name.size());
    std::string_view seg(name.data() + pos, next - pos);
    bad = seg.empty() || seg == "." || seg == "..";
    pos = next + 1;
  }
  if (bad) throw PublishError("_list names \"" + name + "\", which is not a file of the build folder");
}

struct Versions {
  std::string appVer, resVer;
};

// "appVer" and "resVer" from the BuildConfig.txt that the build put into one of its bundles.
Versions ReadBuildVersions(const fs::path& build) {
  const std::string entry = BundleSolutionSDK::VersionCheck::kBuildConfigPath;
  if (!fs::exists(build / "_build")) throw PublishError(build.string() + " has no _build: is it the output of `pethost content build`?");
  auto tables = BundleSolutionSDK::BuildDatabase::Parse(ReadAll(build / "_build"));
  const std::string* bundleName = tables.assetPathToBundleName_.Find(entry);
  if (!bundleName) throw PublishError("_build of " + build.string() + " lists no " + entry);
  std::string error;
  auto bundle = engine::AssetBundle::LoadFromFile((build / *bundleName).string(), &error);
  if (!bundle) throw PublishError("cannot open the bundle " + *bundleName + ": " + error);
  auto text = engine::AssetCast<engine::TextAsset>(bundle->LoadAsset(entry, engine::TextAsset::StaticType()));
  BundleSolutionSDK::BuildConfig config;
  if (text) config = BundleSolutionSDK::BuildConfig::Parse(text->text());
  bundle->Unload(true);
  if (!config.appVer || !config.resVer || config.appVer->empty())
    throw PublishError(entry + " in the bundle " + *bundleName + " lacks the string keys \"appVer\" and \"resVer\"");
  return {*config.appVer, *config.resVer};
}

struct BuildContent {
  std::string listText;
  std::string signatureText;  // "_list.sig" of a signed build; "" when unsigned
  std::vector<BundleSolution::FileItem> items;
  int64_t bytes = 0;
};

// The build's "_list" and a check that every file it names is there, whole.
BuildContent ReadBuild(const fs::path& build) {
  if (!fs::exists(build / "_list")) throw PublishError(build.string() + " has no _list: run `pethost content build` first");
  BuildContent c;
  c.listText = ReadAll(build / "_list");
  c.items = BundleSolution::FileList::ParseList(c.listText);
  std::set<std::string> seen;
  for (const auto& item : c.items) {
    CheckListedName(item.name);
    if (item.name == "_list" || !seen.insert(item.name).second)
      throw PublishError("_list of " + build.string() + " names \"" + item.name + "\" twice or names itself");
    const fs::path f = build / item.name;
    std::error_code ec;
    if (!fs::is_regular_file(f, ec)) throw PublishError(f.string() + " is named in _list but missing");
    if (static_cast<int64_t>(fs::file_size(f)) != item.size || Md5Hex(f) != item.hash)
      throw PublishError(f.string() + " differs from its _list entry: build again");
    c.bytes += item.size;
  }
  const fs::path sig = build / BundleSolution::ListSignature::fileName;
  std::error_code ec;
  if (fs::exists(sig, ec)) {
    const auto size = fs::is_regular_file(sig, ec) ? fs::file_size(sig, ec) : 0;
    if (ec || size == 0 || size > BundleSolution::ListSignature::kMaxBytes)
      throw PublishError(sig.string() + " is not a list signature (empty, too large or not a file): build again");
    c.signatureText = ReadAll(sig);
    try {
      BundleSolution::ListSignature::Parse(c.signatureText);
    } catch (const BundleSolution::ListSignatureError& e) {
      throw PublishError(sig.string() + ": " + e.what());
    }
  }
  return c;
}

// The signature goes in beside _list under a hidden name and a rename, synced.
void PlaceSignature(const fs::path& folder, const std::string& text) {
  const fs::path tmp = folder / ("." + BundleSolution::ListSignature::fileName + ".partial");
  engine::WriteFileAtomic(tmp.string(), text);
  fs::rename(tmp, folder / BundleSolution::ListSignature::fileName);
  engine::SyncDirectory(folder.string());
}

void CopyDurably(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  engine::FileStream f(to.string(), engine::FileMode::Open, engine::FileAccess::Read);
  f.Sync();
}

// Every folder below (and including) dir, so renamed and created entries are on the device.
void SyncTree(const fs::path& dir) {
  for (auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_directory()) engine::SyncDirectory(e.path().string());
  engine::SyncDirectory(dir.string());
}

// Puts content/<resVer> in place: copied under a hidden name, synced, then renamed. Returns false
// when the same content was published before.
bool PlaceContent(const fs::path& build, const BuildContent& content, const fs::path& contentDir, const std::string& resVer) {
  const fs::path target = contentDir / resVer;
  if (fs::exists(target)) {
    std::error_code ec;
    const bool same = fs::exists(target / "_list", ec) && ReadAll(target / "_list") == content.listText &&
                      std::all_of(content.items.begin(), content.items.end(), [&](const auto& item) {
                        std::error_code e2;
                        return static_cast<int64_t>(fs::file_size(target / item.name, e2)) == item.size && !e2;
                      });
    if (!same)
      throw PublishError("content/" + resVer + " already holds other content; published content never changes, so give "
                         "this build a new resVer");
    // The same list signed later: a published signature stays (it vouches for the same bytes);
    // a folder published unsigned gets this one, so clients that check signatures can use it.
    if (!content.signatureText.empty() && !fs::exists(target / BundleSolution::ListSignature::fileName, ec)) {
      PlaceSignature(target, content.signatureText);
      std::printf("content/%s: signature added\n", resVer.c_str());
    }
    return false;
  }
  const fs::path partial = contentDir / ("." + resVer + ".partial");
  fs::remove_all(partial);
  fs::create_directories(partial);
  for (const auto& item : content.items) CopyDurably(build / item.name, partial / item.name);
  if (!content.signatureText.empty())
    CopyDurably(build / BundleSolution::ListSignature::fileName, partial / BundleSolution::ListSignature::fileName);
  CopyDurably(build / "_list", partial / "_list");  // last: a folder with a _list is complete
  SyncTree(partial);
  fs::rename(partial, target);
  engine::SyncDirectory(contentDir.string());
  return true;
}

json ReadVersionFile(const fs::path& file) {
  if (!fs::exists(file)) return json{{"parentVersions", json::object()}};
  json j = json::parse(ReadAll(file), nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("parentVersions") || !j["parentVersions"].is_object())
    throw PublishError(file.string() + " is not a version file ({\"parentVersions\": {...}}); move it away to start anew");
  return j;
}

std::vector<std::string> ReadHistory(const fs::path& file) {
  std::vector<std::string> out;
  if (!fs::exists(file)) return out;
  std::istringstream in(ReadAll(file));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

void WriteHistory(const fs::path& file, const std::vector<std::string>& history) {
  std::string text;
  for (const auto& v : history) text += v + "\n";
  engine::WriteFileAtomic(file.string(), text);
}

// Folders that a version file of the site names: never pruned, whatever --keep says.
std::set<std::string> ReferencedVersions(const fs::path& site) {
  std::set<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(site / "VersionsCheck", ec)) return out;
  for (auto& e : fs::directory_iterator(site / "VersionsCheck")) {
    if (!e.is_regular_file() || e.path().filename().string().starts_with(".")) continue;
    json j = json::parse(ReadAll(e.path()), nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("parentVersions") || !j["parentVersions"].is_object()) continue;
    for (auto& [app, entry] : j["parentVersions"].items()) {
      if (!entry.is_object()) continue;
      if (entry.contains("currentVersion") && entry["currentVersion"].is_string())
        out.insert(entry["currentVersion"].get<std::string>());
      if (entry.contains("urls") && entry["urls"].is_string()) {
        std::string u = entry["urls"].get<std::string>();
        while (!u.empty() && u.back() == '/') u.pop_back();
        out.insert(u.substr(u.rfind('/') + 1));
      }
    }
  }
  return out;
}

// One publish at a time per site: the lock goes with the process, also when it is killed.
class SiteLock {
 public:
  explicit SiteLock(const fs::path& site) {
    fd_ = ::open((site / ".publish.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw PublishError("cannot create " + (site / ".publish.lock").string());
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd_);
      throw PublishError("another publish is running on " + site.string());
    }
  }
  ~SiteLock() { ::close(fd_); }
  SiteLock(const SiteLock&) = delete;
  SiteLock& operator=(const SiteLock&) = delete;

 private:
  int fd_ = -1;
};

int Publish(const PublishArgs& args) {
  const fs::path build = args.build;
  const fs::path site = args.site;
  const BuildContent content = ReadBuild(build);
  const Versions versions = ReadBuildVersions(build);
  CheckVersionName(versions.resVer);
  if (!content.signatureText.empty()) {
    const auto signature = BundleSolution::ListSignature::Parse(content.signatureText);
    if (signature.version != versions.resVer)
      throw PublishError(BundleSolution::ListSignature::fileName + " was signed for content " + signature.version +
                         ", the build is " + versions.resVer + ": build again with --sign");
  }
  const std::string platformFile = args.platform == "ios" ? "IPhonePlayer" : "Android";

  fs::create_directories(site / "content");
  fs::create_directories(site / "VersionsCheck");
  SiteLock lock(site);
  const fs::path contentDir = site / "content";
  // Leftovers of a publish or a prune that was cut off; no client was ever pointed at them.
  for (auto& e : fs::directory_iterator(contentDir)) {
    const std::string n = e.path().filename().string();
    if (e.is_directory() && n.starts_with(".") && (n.ends_with(".partial") || n.ends_with(".deleting")))
      fs::remove_all(e.path());
  }

  const bool placed = PlaceContent(build, content, contentDir, versions.resVer);
  std::printf("%s content/%s: %zu files, %lld bytes\n", placed ? "published" : "already published",
              versions.resVer.c_str(), content.items.size(), static_cast<long long>(content.bytes));

  // Only now may the version file name the folder. Relative, so the site can live under any path.
  const fs::path versionFile = site / "VersionsCheck" / platformFile;
  json doc = ReadVersionFile(versionFile);
  doc["parentVersions"][versions.appVer] = {{"currentVersion", versions.resVer}, {"urls", "../content/" + versions.resVer}};
  engine::WriteFileAtomic(versionFile.string(), doc.dump(2) + "\n");
  std::printf("VersionsCheck/%s: build %s gets content %s\n", platformFile.c_str(), versions.appVer.c_str(),
              versions.resVer.c_str());

  std::vector<std::string> history = ReadHistory(contentDir / kHistoryName);
  std::erase(history, versions.resVer);
  history.push_back(versions.resVer);
  if (args.keep > 0) {
    const std::set<std::string> referenced = ReferencedVersions(site);
    std::vector<std::string> kept;
    const size_t keepFrom = history.size() > static_cast<size_t>(args.keep) ? history.size() - args.keep : 0;
    for (size_t i = 0; i < history.size(); ++i) {
      const std::string& v = history[i];
      if (i >= keepFrom || referenced.count(v)) {
        kept.push_back(v);
        continue;
      }
      // Renamed first, so a cut-off removal never leaves a half folder under a served name.
      const fs::path doomed = contentDir / ("." + v + ".deleting");
      std::error_code ec;
      if (fs::exists(contentDir / v, ec)) {
        fs::rename(contentDir / v, doomed);
        fs::remove_all(doomed);
        std::printf("pruned content/%s\n", v.c_str());
      }
    }
    history = std::move(kept);
  }
  WriteHistory(contentDir / kHistoryName, history);
  return 0;
}

const app::CommandRegistrar registrar([](CLI::App& root) {
  auto args = std::make_shared<PublishArgs>();
  CLI::App& content = app::ContentCommand(root);
  auto* publish = content.add_subcommand("publish", "Add a content build to a folder that a static web server or CDN serves");
  publish->add_option("BUILD_OUTPUT", args->build, "Output folder of `pethost content build`")
      ->required()
      ->check(CLI::ExistingDirectory);
  publish->add_option("--to", args->site, "The site folder (created when missing)")->required();
  publish->add_option("--keep", args->keep, "Keep the N most recently published versions (and every one a version file names)")
      ->check(CLI::PositiveNumber);
  publish->add_option("--platform", args->platform, "Whose version file to update")
      ->capture_default_str()
      ->check(CLI::IsMember({"android", "ios"}));
  publish->callback([args] {
    try {
      app::ExitCode() = Publish(*args);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pethost content publish: %s\n", e.what());
      app::ExitCode() = 1;
    }
  });
});

}  // namespace
