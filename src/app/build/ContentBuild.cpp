/*
 * Builds a content folder, and optionally an application package, from a folder of authored assets
 * and Lua sources. RunContentBuild first loads the rules, converts and checks the assets, resolves
 * references between them and compiles the scripts, all in memory; only then does it touch the
 * output folder. Bundles come first, then the build database, the script archive, the file list
 * with its optional signature, and the cache, because the list needs the sizes and hashes of
 * finished files. The cache from the previous run decides which bundles and whether the archive
 * can be kept. Problems found in the input surface as BuildError with a file and line.
 */
#include "app/build/ContentBuild.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <nettle/md5.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string.h>
#include <unistd.h>

#include "app/build/LuaCompiler.h"
#include "app/build/ZipWriter.h"
#include "engine/assets/asset_decode.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/scene_tree.h"
#include "engine/core/scene_json.h"
#include "engine/core/stream.h"
#include "update/FileItem.h"
#include "update/FileList.h"
#include "update/ListSignature.h"
#include "update/Settings.h"

namespace app::build {

namespace fs = std::filesystem;
using json = nlohmann::json;
using engine::bundle::AssetKind;

namespace {

constexpr const char* kConfigFile = "content.json";
// Lives in the output folder and holds input stamps, output stamps and hashes from the last build.
// It is not added to the file list or the package.
constexpr const char* kCacheFile = ".pethost-build.json";
constexpr const char* kBuildConfigEntry = "Assets/_Resource/Config/BuildConfig.txt";
constexpr const char* kScriptArchive = "zov.zip";

// The order of rules matters: BundleFor takes the first one that matches. After LoadConfig the
// name already includes the bundle file extension.
struct BundleRule {
  std::string name;
  std::vector<std::string> include;  // entry prefixes ("Assets/_Resource/UI/") or exact entries
};

// The initial values are the defaults for keys that content.json leaves out; appVer, resVer and
// bundles have none and must be given.
struct Config {
  std::string appVer, resVer;
  std::string firstScene = "Data/boot.scene.json";
  std::string luaDir = "Lua";
  std::string dataDir = "Data";
  std::vector<BundleRule> bundles;
};

// Filled in two passes: discovery sets the identity, bundle and stamp, then ProcessAsset sets data
// and refs. A generated asset has its data from the start and an empty path.
struct Asset {
  std::string entry;     // "Assets/_Resource/UI/Title.prefab"
  std::string path;      // on disk; empty for generated assets
  std::string shown;     // path as messages show it, relative to the asset folder
  AssetKind kind{};
  std::string bundle;
  std::vector<uint8_t> data;  // what goes into the bundle
  std::set<std::string> refs;  // other entries it names
  std::string stamp;     // size and modification time of the source
};

std::string Rel(const fs::path& p, const fs::path& base) { return p.lexically_relative(base).generic_string(); }

// Equal stamps are taken to mean an unchanged file, which lets a rebuild skip work without
// hashing. The text is only compared for equality, so the clock's unit does not matter.
std::string Stamp(const fs::path& p) {
  auto size = fs::file_size(p);
  auto t = fs::last_write_time(p).time_since_epoch().count();
  return std::to_string(size) + ":" + std::to_string(t);
}

// Each byte gives two lowercase digits, high half first, so 0x3f becomes "3f" and the result has
// 32 characters.
std::string Md5Hex(std::span<const uint8_t> bytes) {
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, bytes.size(), bytes.data());
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : digest) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

std::string Md5File(const fs::path& p) { return Md5Hex(engine::ReadAllBytes(p.string())); }

std::string ReadText(const fs::path& p) { return engine::ReadAllText(p.string()); }

// The line of the first occurrence of needle in text (1-based), or 0.
int LineOf(const std::string& text, const std::string& needle) {
  auto pos = text.find(needle);
  // Zero serves as "line unknown" in messages. A match after two newlines gives 1 + 2 = 3.
  if (pos == std::string::npos) return 0;
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(pos), '\n'));
}

[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
  throw BuildError(file + ":" + std::to_string(line) + ": " + what);
}

// Rethrows the engine's format error as BuildError, so callers of the build have one type to catch
// for bad input. The message is passed on unchanged.
json ParseJson(const std::string& text, const std::string& shown) {
  try {
    return engine::ParseJsonText(text, shown);
  } catch (const engine::SceneFormatError& e) {
    throw BuildError(e.what());
  }
}

Config LoadConfig(const fs::path& assets) {
  fs::path file = assets / kConfigFile;
  std::string shown = kConfigFile;
  if (!fs::exists(file)) Fail(shown, 0, "missing: the asset folder needs a content.json");
  std::string text = ReadText(file);
  json j = ParseJson(text, shown);
  Config c;
  // A missing optional key leaves out untouched, which is how the defaults in Config survive. A
  // key that is present with the wrong type is an error even when it is optional.
  auto str = [&](const char* key, std::string& out, bool required) {
    auto it = j.find(key);
    if (it == j.end()) {
      if (required) Fail(shown, 1, std::string("'") + key + "' is missing");
      return;
    }
    if (!it->is_string()) Fail(shown, LineOf(text, std::string("\"") + key + "\""), std::string("'") + key + "' must be a string");
    out = it->get<std::string>();
  };
  // Comes before the first use of str, so that a file holding, say, an array is reported as such
  // and not as a missing 'appVer'.
  if (!j.is_object()) Fail(shown, 1, "must be a JSON object");
  str("appVer", c.appVer, true);
  str("resVer", c.resVer, true);
  str("firstScene", c.firstScene, false);
  str("lua", c.luaDir, false);
  str("data", c.dataDir, false);
  auto b = j.find("bundles");
  if (b == j.end() || !b->is_array() || b->empty()) Fail(shown, 1, "'bundles' must be a non-empty array of bundle rules");
  static const std::regex kName("[A-Za-z0-9_.-]+");
  std::set<std::string> names;
  for (const json& r : *b) {
    BundleRule rule;
    if (!r.is_object() || !r.contains("name") || !r["name"].is_string() || !r.contains("include") || !r["include"].is_array())
      Fail(shown, LineOf(text, "\"bundles\""), "a bundle rule is {\"name\": \"...\", \"include\": [\"Assets/...\"]}");
    rule.name = r["name"].get<std::string>();
    // Looked up while the name is still as written in the file; once the extension is appended
    // below, the quoted text would no longer be found.
    int line = LineOf(text, "\"" + rule.name + "\"");
    // The whole name must match, which keeps path separators out of what becomes a file name in
    // the output folder. A leading '_' is refused because "_build" and "_list" are written beside
    // the bundles.
    if (!std::regex_match(rule.name, kName) || rule.name[0] == '_' || rule.name == kScriptArchive)
      Fail(shown, line, "bundle name '" + rule.name + "': use letters, digits, '.', '-', '_' (not starting with '_')");
    if (!names.insert(rule.name).second) Fail(shown, line, "bundle '" + rule.name + "' is named twice");
    for (const json& p : r["include"]) {
      if (!p.is_string()) Fail(shown, line, "'include' holds asset paths");
      rule.include.push_back(p.get<std::string>());
    }
    // The bundle's name everywhere (its file, "_build", "_list") carries the extension that the
    // runtime appends when it asks for a bundle by name.
    rule.name += BundleSolution::Settings::bundleFileExtName;
    c.bundles.push_back(std::move(rule));
  }
  return c;
}

// The extension is compared in lower case, so "Icon.PNG" is a texture. No value means an unknown
// extension, which stops the build instead of silently dropping the file.
std::optional<AssetKind> KindOf(const std::string& entry) {
  std::string lower = entry;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  auto ends = [&](const char* suffix) { return lower.ends_with(suffix); };
  if (ends(".png") || ends(".jpg") || ends(".jpeg")) return AssetKind::Texture;
  if (ends(".sprite")) return AssetKind::Sprite;
  if (ends(".prefab")) return AssetKind::Prefab;
  if (ends(".scene")) return AssetKind::Scene;
  if (ends(".mat")) return AssetKind::Material;
  if (ends(".shader")) return AssetKind::Shader;
  if (ends(".wav") || ends(".ogg")) return AssetKind::AudioClip;
  if (ends(".ttf") || ends(".otf")) return AssetKind::Font;
  if (ends(".txt") || ends(".json") || ends(".ini") || ends(".csv") || ends(".bytes") || ends(".xml") || ends(".lua"))
    return AssetKind::TextAsset;
  return std::nullopt;
}

// A pattern covers a folder only if it ends with "/": "Assets/UI/" takes "Assets/UI/a.png", while
// "Assets/UI" matches just an entry of exactly that name. An empty result means that no rule
// applies.
std::string BundleFor(const Config& c, const std::string& entry) {
  for (const auto& r : c.bundles)
    for (const auto& p : r.include)
      if (entry == p || (p.ends_with("/") && entry.starts_with(p))) return r.name;
  return {};
}

// Walks values only, since iterating a JSON object yields its values and not its keys. A string
// counts as a reference purely by its "Assets/" prefix, and the set drops repeats.
void CollectRefs(const json& j, std::set<std::string>& out) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s.starts_with("Assets/")) out.insert(s);
  } else if (j.is_array() || j.is_object()) {
    for (const auto& v : j) CollectRefs(v, out);
  }
}

// Authoring trees keep the transform as object keys ("rect", "position", ...); bundles keep it
// as a component entry, which the engine reads back the same way.
json ToBundleTree(const json& node) {
  json out = json::object();
  // Only the keys handled in this function reach the bundle; others in the authored node are
  // dropped.
  for (const char* k : {"name", "active", "tag", "layer"})
    if (node.contains(k)) out[k] = node[k];
  json comps = json::array();
  json tf = json::object();
  bool rect = node.contains("rect") && node["rect"].is_object();
  if (rect) tf = node["rect"];
  // Runs after the rect was copied, so a "position" on the node itself replaces one inside "rect".
  for (const char* k : {"position", "rotation", "scale"})
    if (node.contains(k)) tf[k] = node[k];
  // The transform goes in ahead of the authored components. A node with neither a rect nor
  // transform keys gets no entry here, while an empty "rect" object still yields a RectTransform.
  if (rect || !tf.empty()) comps.push_back({{"type", rect ? "RectTransform" : "Transform"}, {"fields", tf}});
  if (node.contains("components") && node["components"].is_array())
    for (const auto& c : node["components"]) comps.push_back(c);
  if (!comps.empty()) out["components"] = std::move(comps);
  if (node.contains("children") && node["children"].is_array()) {
    json kids = json::array();
    for (const auto& ch : node["children"]) kids.push_back(ToBundleTree(ch));
    out["children"] = std::move(kids);
  }
  return out;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Replaces the asset's data with the bytes to be bundled and records its references. It must run
// on all assets before references are resolved, because refs is empty until then.
void ProcessAsset(Asset& a) {
  const std::string& shown = a.shown;
  auto bytes = a.path.empty() ? a.data : engine::ReadAllBytes(a.path);
  switch (a.kind) {
    case AssetKind::Prefab:
    case AssetKind::Scene: {
      std::string text(bytes.begin(), bytes.end());
      json j = ParseJson(text, shown);
      json out;
      if (a.kind == AssetKind::Prefab) {
        out = ToBundleTree(j);
      } else {
        // When a scene has both keys, "objects" wins and "roots" is ignored. Either way the
        // bundled form uses "roots".
        const json* roots = j.contains("objects") ? &j["objects"] : j.contains("roots") ? &j["roots"] : nullptr;
        if (!roots || !roots->is_array()) Fail(shown, 1, "a scene needs an 'objects' array");
        out = {{"roots", json::array()}};
        if (j.contains("name")) out["name"] = j["name"];
        for (const auto& r : *roots) out["roots"].push_back(ToBundleTree(r));
      }
      std::string dumped = out.dump();
      try {
        engine::DecodeAsset(a.kind, Bytes(dumped), "check", nullptr);
      } catch (const std::exception& e) {
        Fail(shown, 0, e.what());
      }
      // Taken from the authored tree, not the converted one, so an "Assets/..." string under a
      // dropped key must also name an existing asset.
      CollectRefs(j, a.refs);
      a.data = Bytes(dumped);
      return;
    }
    case AssetKind::Sprite:
    case AssetKind::Material: {
      std::string text(bytes.begin(), bytes.end());
      json j = ParseJson(text, shown);
      if (!j.is_object()) Fail(shown, 1, "must be a JSON object");
      // The JSON is parsed only to check it and find references; the original bytes go into the
      // bundle as they are.
      CollectRefs(j, a.refs);
      a.data = std::move(bytes);
      return;
    }
    case AssetKind::Shader: {
      // A GLSL source file becomes {"name": ..., "source": ...}; the name is the first
      // "// shader: NAME" line, or the file's stem.
      std::string text(bytes.begin(), bytes.end());
      std::string name = fs::path(a.entry).stem().string();
      std::smatch m;
      if (std::regex_search(text, m, std::regex(R"(//\s*shader:\s*(\S+))"))) name = m[1];
      a.data = Bytes(json{{"name", name}, {"source", text}}.dump());
      return;
    }
    case AssetKind::Texture:
    case AssetKind::AudioClip:
    case AssetKind::Font:
      try {
        // Decoding only proves that the file can be read. The bundle receives the source bytes,
        // not the decoded form.
        engine::DecodeAsset(a.kind, bytes, "check", nullptr);
      } catch (const std::exception& e) {
        Fail(shown, 0, std::string("cannot be read: ") + e.what());
      }
      a.data = std::move(bytes);
      return;
    // Text assets land here and are not searched for references, so an "Assets/..." path inside a
    // .txt or .json file creates no bundle dependency.
    default:
      a.data = std::move(bytes);
      return;
  }
}

// Prints a one-line progress bar on stderr when it is a terminal, a line per stage otherwise.
class Progress {
 public:
  explicit Progress(bool on) : on_(on), tty_(on && isatty(2)) {}
  void Stage(const std::string& what, int done, int total) {
    if (!on_) return;
    // Without a terminal a stage is printed only when its name changes, so a loop over hundreds of
    // assets leaves one line in a log.
    if (!tty_) {
      if (what != last_) std::fprintf(stderr, "pethost content build: %s\n", what.c_str());
      last_ = what;
      return;
    }
    int width = 30;
    // With 3 of 12 done this gives 30 * 3 / 12 = 7 marks and 25%. A total of zero shows a full bar
    // and avoids dividing by zero.
    int filled = total > 0 ? width * done / total : width;
    std::fprintf(stderr, "\r[%-*s] %3d%% %-40s", width, std::string(static_cast<size_t>(filled), '#').c_str(),
                 total > 0 ? 100 * done / total : 100, (what + " " + std::to_string(done) + "/" + std::to_string(total)).c_str());
    std::fflush(stderr);
  }
  // The bar rewrites its own line with a carriage return, so a newline is needed before other
  // output may follow.
  void Done() {
    if (tty_) std::fprintf(stderr, "\n");
  }

 private:
  bool on_, tty_;
  std::string last_;
};

}  // namespace

BuildReport RunContentBuild(const BuildOptions& options) {
  BuildReport report;
  Progress progress(options.progress);
  const fs::path assetsRoot = fs::absolute(options.assets).lexically_normal();
  const fs::path out = fs::absolute(options.out).lexically_normal();
  if (!fs::is_directory(assetsRoot)) Fail(options.assets, 0, "not an asset folder");
  Config config = LoadConfig(assetsRoot);

  // ---- discover and check every input before anything is written
  std::vector<Asset> assets;
  const fs::path assetDir = assetsRoot / "Assets";
  if (fs::is_directory(assetDir)) {
    std::vector<fs::path> files;
    // Files whose own name starts with a dot are passed over, so they need neither a known
    // extension nor a bundle rule.
    for (auto& e : fs::recursive_directory_iterator(assetDir))
      if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
    // Directory iteration has no fixed order; sorting makes the order of processing, and so the
    // first error reported, the same from run to run.
    std::sort(files.begin(), files.end());
    for (auto& f : files) {
      Asset a;
      a.entry = Rel(f, assetsRoot);
      a.path = f.string();
      a.shown = a.entry;
      auto kind = KindOf(a.entry);
      if (!kind) Fail(a.shown, 0, "unknown kind of asset (by its extension)");
      a.kind = *kind;
      // The entry is added by the block below, so a file of the same name would give two assets
      // for one entry.
      if (a.entry == kBuildConfigEntry) Fail(a.shown, 0, "is generated from content.json's appVer and resVer; remove the file");
      a.bundle = BundleFor(config, a.entry);
      if (a.bundle.empty()) Fail(a.shown, 0, "matches no bundle rule in content.json");
      a.stamp = Stamp(f);
      assets.push_back(std::move(a));
    }
  }
  {
    Asset bc;
    bc.entry = kBuildConfigEntry;
    bc.shown = kBuildConfigEntry;
    bc.kind = AssetKind::TextAsset;
    bc.bundle = BundleFor(config, bc.entry);
    // This asset has to ship whatever the rules say, so without a matching rule it goes into the
    // first bundle.
    if (bc.bundle.empty()) bc.bundle = config.bundles.front().name;
    std::string text = json{{"appVer", config.appVer}, {"resVer", config.resVer}}.dump();
    bc.data = Bytes(text);
    // There is no file to take a size and time from, so the content's hash plays that part:
    // changing resVer changes the stamp and rewrites the bundle.
    bc.stamp = "generated:" + Md5Hex(bc.data);
    assets.push_back(std::move(bc));
  }
  std::map<std::string, Asset*> byEntry;
  // These pointers, and those in bundleAssets, point into the vector, so assets must not grow or
  // be reordered from here on.
  for (auto& a : assets) byEntry[a.entry] = &a;
  for (size_t i = 0; i < assets.size(); ++i) {
    progress.Stage("checking assets", static_cast<int>(i + 1), static_cast<int>(assets.size()));
    ProcessAsset(assets[i]);
  }
  // References: every "Assets/..." value must name an asset; it makes the bundles depend.
  std::map<std::string, std::set<std::string>> bundleDeps;
  std::map<std::string, std::vector<Asset*>> bundleAssets;
  // Creates an entry for each rule, even one that matched no asset, so that its bundle is still
  // written and listed.
  for (auto& r : config.bundles) bundleAssets[r.name];
  for (auto& a : assets) {
    bundleAssets[a.bundle].push_back(&a);
    for (const auto& ref : a.refs) {
      auto it = byEntry.find(ref);
      if (it == byEntry.end()) {
        // The source is read again only on this failing path, to find the line that holds the
        // quoted reference.
        int line = a.path.empty() ? 0 : LineOf(ReadText(a.path), "\"" + ref + "\"");
        Fail(a.shown, line, "missing reference '" + ref + "'");
      }
      // Sprites and materials may not refer across bundles. Prefabs and scenes may, and each such
      // reference becomes a dependency below.
      bool sibling = a.kind == AssetKind::Sprite || a.kind == AssetKind::Material;
      if (sibling && it->second->bundle != a.bundle)
        Fail(a.shown, a.path.empty() ? 0 : LineOf(ReadText(a.path), "\"" + ref + "\""),
             "'" + ref + "' must be in the same bundle (" + a.bundle + "), not in " + it->second->bundle);
      if (it->second->bundle != a.bundle) bundleDeps[a.bundle].insert(it->second->bundle);
    }
  }
  report.assets = static_cast<int>(assets.size());

  // Lua sources and the runtime's bootstrap scripts, compiled.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> scripts;
  std::string scriptStamp;
  {
    LuaCompiler compiler;
    const fs::path luaRoot = assetsRoot / config.luaDir;
    std::vector<fs::path> files;
    if (fs::is_directory(luaRoot))
      for (auto& e : fs::recursive_directory_iterator(luaRoot))
        if (e.is_regular_file() && e.path().extension() == ".lua") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i < files.size(); ++i) {
      progress.Stage("compiling scripts", static_cast<int>(i + 1), static_cast<int>(files.size()));
      std::string shown = Rel(files[i], assetsRoot);
      // The archive name is relative to the Lua folder, while compile errors show the path
      // relative to the asset folder: "ui/a.lua" against "Lua/ui/a.lua" with the default setting.
      scripts.emplace_back(Rel(files[i], luaRoot), compiler.Compile(ReadText(files[i]), shown));
      scriptStamp += shown + "=" + Stamp(files[i]) + ";";
    }
    for (const auto& [name, source] : BootstrapScripts()) {
      scripts.emplace_back(name, compiler.Compile(source, name));
      // Bootstrap sources have no file time, so their text is hashed; a program with changed
      // bootstrap scripts thereby rebuilds the archive.
      scriptStamp += name + "=" + Md5Hex(Bytes(source)) + ";";
    }
    report.scripts = static_cast<int>(files.size());
  }
  fs::path firstScene = assetsRoot / config.firstScene;
  if (!fs::exists(firstScene)) Fail(kConfigFile, 0, "firstScene '" + config.firstScene + "' does not exist");
  {
    std::string text = ReadText(firstScene);
    // Parsed for the check alone. The package copies the original file.
    ParseJson(text, Rel(firstScene, assetsRoot));
  }

  // The signing key is read before anything is written, so a bad one leaves OUT as it was.
  BundleSolution::ListKeyPair signer;
  if (!options.signKey.empty()) {
    std::string keyText;
    std::string error;
    try {
      keyText = BundleSolution::ListKeys::ReadKeyFile(options.signKey);
      BundleSolution::ListKeys::ParseSecretKey(keyText, signer.secretKey);
    } catch (const BundleSolution::ListSignatureError& e) {
      error = e.what();
    }
    // The key text is wiped before the error is raised, because Fail throws and would skip a wipe
    // placed after it. That is why the catch block only stores the message.
    explicit_bzero(keyText.data(), keyText.size());
    if (!error.empty()) Fail(options.signKey, 0, error);
    if (!BundleSolution::ListSignature::IsSignableVersion(config.resVer))
      Fail(kConfigFile, 0, "resVer '" + config.resVer + "' cannot be signed: use up to 128 letters, digits and . - _ +");
  }

  // ---- write: every file through a temporary name and a rename
  fs::create_directories(out);
  json cache = json::object();
  if (fs::exists(out / kCacheFile)) {
    try {
      cache = json::parse(ReadText(out / kCacheFile));
    } catch (const std::exception&) {
      cache = json::object();  // a broken cache only costs a full build
    }
  }
  json newCache = {{"bundles", json::object()}};
  int index = 0;
  for (auto& [name, list] : bundleAssets) {
    progress.Stage("writing bundles", ++index, static_cast<int>(bundleAssets.size()));
    std::sort(list.begin(), list.end(), [](Asset* x, Asset* y) { return x->entry < y->entry; });
    json inputs = json::object();
    // Comparing the whole object later catches a changed file as well as an asset added to or
    // removed from the bundle.
    for (Asset* a : list) inputs[a->entry] = a->stamp;
    json deps = json::array();
    for (auto& d : bundleDeps[name]) deps.push_back(d);
    fs::path file = out / name;
    const json* old = cache.contains("bundles") && cache["bundles"].contains(name) ? &cache["bundles"][name] : nullptr;
    // The last condition checks the output itself: a bundle edited or replaced since the previous
    // build has another stamp and is written again, though its inputs are the same.
    bool reuse = old && (*old)["inputs"] == inputs && (*old)["deps"] == deps && fs::exists(file) &&
                 (*old).value("written", std::string()) == Stamp(file);
    if (!reuse) {
      engine::BundleWriter writer(name);
      for (auto& d : bundleDeps[name]) writer.AddDependency(d);
      for (Asset* a : list) {
        // These kinds are text or JSON and are deflated; the rest, such as textures, audio and
        // fonts, is stored as it is.
        bool deflate = a->kind == AssetKind::TextAsset || a->kind == AssetKind::Prefab || a->kind == AssetKind::Scene ||
                       a->kind == AssetKind::Material;
        writer.Add(a->entry, a->kind, a->data, deflate ? engine::bundle::Compression::Deflate : engine::bundle::Compression::Stored);
      }
      writer.WriteFile(file.string());
      ++report.bundlesWritten;
    } else {
      ++report.bundlesReused;
    }
    newCache["bundles"][name] = {{"inputs", inputs}, {"deps", deps}, {"written", Stamp(file)},
                                 {"md5", reuse ? (*old).value("md5", Md5File(file)) : Md5File(file)}};
  }
  // Bundles of an earlier build that no rule names any more.
  if (cache.contains("bundles"))
    for (auto& [name, v] : cache["bundles"].items())
      if (!bundleAssets.count(name)) fs::remove(out / name);

  // The build database.
  std::string build = "// written by pethost content build\n";
  // Each bundle is a line "name:dep1,dep2", with no colon if it has no dependencies, then its
  // entries indented by one space, then a blank line.
  for (auto& [name, list] : bundleAssets) {
    build += name;
    if (!bundleDeps[name].empty()) {
      build += ":";
      bool first = true;
      for (auto& d : bundleDeps[name]) {
        if (!first) build += ",";
        build += d;
        first = false;
      }
    }
    build += "\n";
    for (Asset* a : list) build += " " + a->entry + "\n";
    build += "\n";
  }
  engine::WriteFileAtomic((out / "_build").string(), build);

  // The script archive.
  progress.Stage("writing the script archive", 1, 1);
  fs::path archive = out / kScriptArchive;
  // The password takes part in the key, so changing it alone forces a new archive even though no
  // script changed.
  std::string archiveKey = Md5Hex(Bytes(scriptStamp + "|" + std::to_string(std::hash<std::string>{}(options.password))));
  bool reuseArchive = cache.value("scripts", std::string()) == archiveKey && fs::exists(archive) &&
                      cache.value("scriptsWritten", std::string()) == Stamp(archive);
  if (!reuseArchive) {
    fs::path tmp = out / (std::string(kScriptArchive) + ".tmp");
    {
      // The inner scope destroys the writer before the rename, so the finished file is moved only
      // after it has been closed.
      ZipWriter zip(tmp.string());
      for (auto& [name, code] : scripts) zip.Add(name, code, true, options.password);
      zip.Close();
    }
    fs::rename(tmp, archive);
  }
  newCache["scripts"] = archiveKey;
  newCache["scriptsWritten"] = Stamp(archive);

  // The file list of everything the content folder ships.
  std::vector<BundleSolution::FileItem> items;
  std::vector<std::string> names;
  for (auto& [name, list] : bundleAssets) names.push_back(name);
  names.push_back("_build");
  names.push_back(kScriptArchive);
  std::sort(names.begin(), names.end());
  for (auto& n : names) {
    fs::path f = out / n;
    // Bundle hashes come from the cache entry made above. "_build" and the script archive have no
    // such entry and are hashed here.
    std::string md5 = newCache["bundles"].contains(n) ? newCache["bundles"][n]["md5"].get<std::string>() : Md5File(f);
    items.emplace_back(n, static_cast<int64_t>(fs::file_size(f)), md5);
  }
  const std::string listText = BundleSolution::FileList::ToText(items);
  const fs::path sigFile = out / BundleSolution::ListSignature::fileName;
  // A signature of an earlier list would only be refused by every client; an unsigned build has none.
  fs::remove(sigFile);
  engine::WriteFileAtomic((out / "_list").string(), listText);
  // Added only after the list was written, since the list cannot contain its own hash. From here
  // on names is also what the package copies.
  names.push_back("_list");
  std::sort(names.begin(), names.end());
  report.contentFiles = names;
  if (!options.signKey.empty()) {
    // A buildTime of zero or more is used as given, which allows a repeatable signature time; a
    // negative one means the current time in seconds.
    const int64_t builtAt = options.buildTime >= 0 ? options.buildTime
                                                   : std::chrono::duration_cast<std::chrono::seconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count();
    const auto signature = BundleSolution::ListSignature::Sign(signer.secretKey, listText, config.resVer, builtAt);
    engine::WriteFileAtomic(sigFile.string(), signature.ToText());
    // contentFiles is a separate copy of names, so this addition reaches the report but not the
    // set of files copied into the package.
    report.contentFiles.push_back(BundleSolution::ListSignature::fileName);
    std::sort(report.contentFiles.begin(), report.contentFiles.end());
    report.listSigned = true;
  }
  // Saved after the content files, so a run that fails earlier keeps the old cache. Its output
  // stamps then differ from those of bundles already replaced, and the next run rebuilds them.
  engine::WriteFileAtomic((out / kCacheFile).string(), newCache.dump(1));

  // ---- the application package
  if (!options.package.empty()) {
    progress.Stage("writing the package", 1, 1);
    const fs::path dataRoot = assetsRoot / config.dataDir;
    std::vector<std::pair<std::string, fs::path>> engineData;  // name under Data/ → source
    if (fs::is_directory(dataRoot))
      for (auto& e : fs::recursive_directory_iterator(dataRoot))
        if (e.is_regular_file()) engineData.emplace_back(Rel(e.path(), dataRoot), e.path());
    std::sort(engineData.begin(), engineData.end());
    // The configured first scene takes this fixed name in the package, so a file of that name in
    // the data folder must go first or the name would occur twice.
    engineData.erase(std::remove_if(engineData.begin(), engineData.end(), [](auto& d) { return d.first == "boot.scene.json"; }),
                     engineData.end());
    engineData.emplace_back("boot.scene.json", firstScene);
    fs::path pkg = fs::absolute(options.package).lexically_normal();
    // Android gets a single zip file; any other platform gets a folder with the same data and
    // bundles plus loose compiled scripts.
    if (options.platform == PackagePlatform::Android) {
      if (pkg.has_parent_path()) fs::create_directories(pkg.parent_path());
      fs::path tmp = pkg.string() + ".tmp";
      {
        ZipWriter zip(tmp.string());
        for (auto& [name, src] : engineData) zip.AddFile("assets/bin/Data/" + name, src.string(), true);
        // Content lies stored, so the package reader can hand out windows into it.
        for (auto& n : names) zip.AddFile("assets/bundles/" + n, (out / n).string(), false);
        zip.Close();
      }
      fs::rename(tmp, pkg);
    } else {
      fs::path tmp = pkg.string() + ".tmp";
      // Clears what an interrupted run may have left, because copy_file fails when its target
      // already exists.
      fs::remove_all(tmp);
      for (auto& [name, src] : engineData) {
        fs::create_directories((tmp / "Data" / name).parent_path());
        fs::copy_file(src, tmp / "Data" / name);
      }
      fs::create_directories(tmp / "StreamingAssets" / "bundles");
      for (auto& n : names) fs::copy_file(out / n, tmp / "StreamingAssets" / "bundles" / n);
      // Without a phone's unpack step the scripts are read loose from the packaged assets.
      for (auto& [name, code] : scripts) {
        fs::path f = tmp / "StreamingAssets" / "lua" / name;
        fs::create_directories(f.parent_path());
        engine::WriteFileAtomic(f.string(), code);
      }
      // A folder cannot be renamed onto a non-empty one, so the old package goes first, and only
      // once the new one is complete.
      fs::remove_all(pkg);
      fs::rename(tmp, pkg);
    }
  }
  progress.Done();
  return report;
}

}  // namespace app::build
