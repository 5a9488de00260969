/*
 * Turns script names into files and reads them. A relative name goes through the search patterns
 * in order, then the runtime folder, then the scripts compiled into the program, which come back
 * under a "builtin:" pseudo path that ReadFile resolves from memory. The installed instance, the
 * runtime folder override and the built-in table are process-wide statics, shared by every
 * FileUtil and used without locking.
 */
#include "engine/lua/file_util.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/lua/log.h"

namespace engine::lua {

namespace {
FileUtil*& Installed() {
  static FileUtil* p = nullptr;
  return p;
}
std::string& RuntimeDirOverride() {
  static std::string d;
  return d;
}
constexpr std::string_view kBuiltin = "builtin:";
std::map<std::string, std::string, std::less<>>& Builtins() {
  static std::map<std::string, std::string, std::less<>> m;
  return m;
}
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}
bool IsFile(const std::string& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}
// Puts name in place of every "?" and changes nothing else: dots stay dots, so "a.b" in "x/?.lua"
// gives "x/a.b.lua".
std::string Replace(std::string_view pattern, std::string_view name) {
  std::string out;
  for (char c : pattern) {
    if (c == '?')
      out += name;
    else
      out += c;
  }
  return out;
}
}  // namespace

FileUtil::~FileUtil() {
  // Only the installed instance clears the slot, so destroying one that was already replaced
  // leaves its successor in place.
  if (Installed() == this) Installed() = nullptr;
}

FileUtil& FileUtil::Instance() {
  static FileUtil fallback;
  return Installed() ? *Installed() : fallback;
}

void FileUtil::SetInstance(FileUtil* util) { Installed() = util; }

std::string FileUtil::ToPattern(std::string_view dir) {
  std::string p(dir);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || p.back() != '/') p += '/';
  return p + "?.lua";
}

void FileUtil::AddSearchPath(std::string_view dir) {
  std::string p = ToPattern(dir);
  // A repeated folder keeps its earlier place, and with it its priority in FindFile.
  for (const auto& q : patterns_)
    if (q == p) return;
  patterns_.push_back(std::move(p));
}

bool FileUtil::RemoveSearchPath(std::string_view dir) {
  // Normalised as in AddSearchPath, so "lua", "lua/" and "lua\" all remove the same pattern.
  std::string p = ToPattern(dir);
  for (auto it = patterns_.begin(); it != patterns_.end(); ++it) {
    if (*it == p) {
      patterns_.erase(it);
      return true;
    }
  }
  return false;
}

std::string FileUtil::FindFile(std::string_view name) const {
  if (name.empty()) return {};
  // An absolute name is tried once, with no fallback to the patterns or built-ins.
  if (name.front() == '/') {
    std::string p(name);
    if (!EndsWith(p, ".lua")) p += ".lua";
    return IsFile(p) ? p : std::string();
  }
  // The pattern brings its own suffix: without this, "ui/main.lua" in "lua/?.lua" would become
  // "lua/ui/main.lua.lua".
  if (EndsWith(name, ".lua")) name.remove_suffix(4);
  for (const auto& pattern : patterns_) {
    std::string p = Replace(pattern, name);
    if (IsFile(p)) return p;
  }
  std::string runtime = RuntimeScriptsDir();
  if (!runtime.empty()) {
    std::string p = Replace(ToPattern(runtime), name);
    if (IsFile(p)) return p;
  }
  std::string builtin = std::string(name) + ".lua";
  if (Builtins().count(builtin)) return std::string(kBuiltin) + builtin;
  return {};
}

std::optional<std::string> FileUtil::ReadFile(std::string_view name) {
  std::string path = FindFile(name);
  if (path.empty()) {
    ReportMissing(name);
    return std::nullopt;
  }
  // FindFile adds the prefix only after seeing the key in the table, and entries are never erased,
  // so the lookup is dereferenced unchecked.
  if (path.starts_with(kBuiltin)) return Builtins().find(path.substr(kBuiltin.size()))->second;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void FileUtil::ReportMissing(std::string_view name) {
  Log(LogLevel::Error, "File can't find.filename:" + std::string(name));
  for (const auto& p : patterns_) Log(LogLevel::Info, "searchPath:" + p);
}

std::string RuntimeScriptsDir() {
  if (!RuntimeDirOverride().empty()) return RuntimeDirOverride();
  if (const char* env = std::getenv("PETHOST_LUA_RUNTIME"); env && *env) return env;
#ifdef PETHOST_LUA_SCRIPTS_DIR
  // From the build: __FILE__ is relative when the compiler cache rewrites paths.
  std::filesystem::path dir(PETHOST_LUA_SCRIPTS_DIR);
#else
  std::filesystem::path here(__FILE__);
  // An empty result makes FindFile skip the runtime folder.
  if (!here.is_absolute()) return {};
  auto dir = here.parent_path() / "scripts";
#endif
  std::error_code ec;
  return std::filesystem::is_directory(dir, ec) ? dir.string() : std::string();
}

void SetRuntimeScriptsDir(std::string dir) { RuntimeDirOverride() = std::move(dir); }

void AddBuiltinScript(std::string relativePath, std::string source) {
  // Adding the same path again replaces its source. The key needs its ".lua", since FindFile looks
  // it up that way.
  Builtins()[std::move(relativePath)] = std::move(source);
}

}  // namespace engine::lua
