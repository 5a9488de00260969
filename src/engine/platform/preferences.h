// Key-value preferences (int, float, string), persisted under the persistent data folder.
// Writes are atomic (temporary file, sync, rename), so a crash mid-write keeps the old file.
#pragma once

#include <map>
#include <string>
#include <variant>

namespace engine {

class Preferences {
 public:
  static constexpr const char* kFileName = "prefs.json";

  // Opens (or reopens) the store in folder; a corrupt file is reported and set aside as
  // "prefs.json.corrupt", never silently emptied.
  static void Open(const std::string& folder);
  static void Close();
  static const std::string& Path();

  static void SetInt(const std::string& key, int value);
  static void SetFloat(const std::string& key, float value);
  static void SetString(const std::string& key, const std::string& value);
  static int GetInt(const std::string& key, int defaultValue = 0);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Writes pending changes; also run at the end of each frame and on quit.
  static void Save();
  static bool Dirty();

 private:
  using Value = std::variant<int, float, std::string>;
  static std::map<std::string, Value>& Values();
};

}  // namespace engine
