// The runtime's file utility: the one object asked to locate and read Lua files. The host installs
// its own subclass; patterns are tried in the order they were added.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::lua {

class FileUtil {
 public:
  FileUtil() = default;
  virtual ~FileUtil();
  FileUtil(const FileUtil&) = delete;
  FileUtil& operator=(const FileUtil&) = delete;

  // The installed instance, or a process-wide default one.
  static FileUtil& Instance();
  // Installs `util` (null restores the default); the instance uninstalls itself when destroyed.
  static void SetInstance(FileUtil* util);

  // Bundle mode would read scripts out of asset bundles; the host keeps it off.
  bool beZip = false;

  // Stores dir as a pattern: backslashes become "/", a trailing "/" is ensured and "?.lua"
  // appended. A pattern already present is ignored.
  void AddSearchPath(std::string_view dir);
  bool RemoveSearchPath(std::string_view dir);
  const std::vector<std::string>& SearchPaths() const { return patterns_; }
  static std::string ToPattern(std::string_view dir);

  // The file for a module name: "" for an empty name; an absolute name gets ".lua" when missing;
  // otherwise ".lua" is stripped and each pattern tried. The runtime's own scripts come last.
  std::string FindFile(std::string_view name) const;
  // The file's bytes; reports the miss and returns nothing when it is not found.
  std::optional<std::string> ReadFile(std::string_view name);

 protected:
  // The error "File can't find.filename:<name>" and one "searchPath:<pattern>" line per pattern.
  virtual void ReportMissing(std::string_view name);

 private:
  std::vector<std::string> patterns_;
};

// The folder holding the runtime's own Lua scripts ("pethost/boot.lua"): PETHOST_LUA_RUNTIME when
// set, else the scripts folder beside this source file (development trees).
std::string RuntimeScriptsDir();
void SetRuntimeScriptsDir(std::string dir);

// A runtime script compiled into the program ("pethost/boot.lua" and its source), found after
// the search patterns and the runtime folder, so an installed program needs no source tree.
void AddBuiltinScript(std::string relativePath, std::string source);

}  // namespace engine::lua
