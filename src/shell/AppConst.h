// Constants of the shell and the Lua side, and the run settings that replace built-in secrets.
#pragma once

#include <map>
#include <string>

namespace LuaFramework {

class AppConst {
 public:
  static constexpr bool DebugMode = true;
  static constexpr bool LuaByteMode = true;
  static constexpr bool LuaBundleMode = false;
  static constexpr int TimerInterval = 1;
  static constexpr int GameFrameRate = 60;
  static constexpr const char* LuaPackFix = "zov.zip";
  static constexpr const char* AppName = "LuaFramework";
  static constexpr const char* LuaTempDir = "OutLua/";
  static constexpr const char* AppPrefix = "LuaFramework_";
  static constexpr const char* AssetDir = "StreamingAssets";
  static constexpr const char* WebUrl = "http://localhost:6688/";

  // The bundle file extension. The content build appends it to every bundle name (and so to
  // every bundle file) and the content update's Settings.bundleFileExtName is the same value, so
  // a bundle asked for by name plus ExtName is the file the build wrote.
  static constexpr const char* ExtName = "";

  // The script archive's password: a run setting ("LuaPackFixPassWorld"), never logged.
  static std::string LuaPackFixPassWorld();

  static inline std::string UserId;
  static inline int SocketPort = 0;
  static inline std::string SocketAddress;
  // The engine's data folder + "/Scripts/LuaFramework"; set when the platform is known.
  static inline std::string _FrameworkRoot;
  static const std::string& FrameworkRoot() { return _FrameworkRoot; }
  // Sets the class-wide values that derive from the platform's folders.
  static void InitFromPlatform();
};

class LuaConst {
 public:
  static inline std::string luaDir;
  static inline std::string osDir = "Android";
  static inline std::string luaResDir;
  static inline std::string zbsDir;
  static inline bool openLuaSocket = true;
  static inline bool openLuaDebugger = false;
  static void InitFromPlatform();
};

// Settings of one run (deployment values that must not be compiled in): read from a settings file
// of "key = value" lines, or set by code. Keys are case-sensitive.
class RunSettings {
 public:
  static std::string Get(const std::string& key, const std::string& defaultValue = "");
  static bool GetBool(const std::string& key, bool defaultValue);
  static void Set(const std::string& key, const std::string& value);
  static bool Has(const std::string& key);
  static void Clear();
  // Throws std::runtime_error naming the file and line of a malformed line.
  static void LoadFile(const std::string& path);

 private:
  static std::map<std::string, std::string>& Values();
};

}  // namespace LuaFramework
