/*
 * Keeps the run settings in one process-wide map and derives the shell and Lua folders from the
 * platform. Settings are looked up at each call, so a value set later is seen by the next read;
 * the folders are computed when InitFromPlatform runs and do not follow a later change. The map
 * has no lock, so writes must not overlap reads on other threads.
 */
#include "shell/AppConst.h"

#include <fstream>
#include <stdexcept>

#include "engine/platform/platform.h"
#include "util/format.h"

namespace LuaFramework {

namespace {
// Defaults kept from the shipped build so existing archives stay readable; deployments override.
constexpr const char* kDefaultLuaPackPassword = "k7Pq9wLm";
}  // namespace

std::string AppConst::LuaPackFixPassWorld() { return RunSettings::Get("LuaPackFixPassWorld", kDefaultLuaPackPassword); }

void AppConst::InitFromPlatform() { _FrameworkRoot = engine::Platform::Current().dataPath + "/Scripts/LuaFramework"; }

void LuaConst::InitFromPlatform() {
  const auto& p = engine::Platform::Current();
  luaDir = p.dataPath + "/Scripts/LuaFramework/Lua";
  // osDir must be set before this: with persistentDataPath "/data" and osDir "Android" the result
  // is "/data/Android/Lua", and zbsDir builds on it.
  luaResDir = util::Format("{0}/{1}/Lua", p.persistentDataPath, osDir);
  zbsDir = luaResDir + "/mobdebug/";
}

std::map<std::string, std::string>& RunSettings::Values() {
  static std::map<std::string, std::string> values;
  return values;
}

std::string RunSettings::Get(const std::string& key, const std::string& defaultValue) {
  auto it = Values().find(key);
  return it == Values().end() ? defaultValue : it->second;
}

bool RunSettings::GetBool(const std::string& key, bool defaultValue) {
  auto it = Values().find(key);
  if (it == Values().end()) return defaultValue;
  const std::string& v = it->second;
  // A present value outside this list, such as "TRUE" or empty text, is false; the default is for
  // absent keys.
  return v == "1" || v == "true" || v == "True" || v == "yes" || v == "on";
}

void RunSettings::Set(const std::string& key, const std::string& value) { Values()[key] = value; }
bool RunSettings::Has(const std::string& key) { return Values().count(key) > 0; }
void RunSettings::Clear() { Values().clear(); }

void RunSettings::LoadFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(path + ": cannot open the settings file");
  std::string line;
  int n = 0;
  auto trim = [](std::string s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
  };
  while (std::getline(in, line)) {
    ++n;
    line = trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // The first '=' splits, so "k = a=b" stores "a=b" under "k".
    auto eq = line.find('=');
    if (eq == std::string::npos || trim(line.substr(0, eq)).empty())
      throw std::runtime_error(path + ":" + std::to_string(n) + ": expected key = value");
    // Lines before a malformed one stay set when it throws, and a repeated key keeps its last
    // value.
    Set(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
}

}  // namespace LuaFramework
