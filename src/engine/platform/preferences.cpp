/*
 * Keeps int, float and string values in one in-memory map and mirrors it to a JSON file. Open
 * fills the map from the folder's file, the setters change only memory and raise a dirty flag, and
 * Save writes the whole map back when that flag is up. Before Open has set a path, values live in
 * memory alone and Save does nothing. The map, path and flag are shared by the whole process and
 * take no lock, so callers must not use them from two threads at once.
 */
#include "engine/platform/preferences.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "engine/core/console.h"
#include "engine/core/stream.h"

namespace engine {

namespace {
struct PrefsState {
  std::string path;
  bool dirty = false;
};
PrefsState& State() {
  static PrefsState s;
  return s;
}
void MarkDirty() { State().dirty = true; }
}  // namespace

std::map<std::string, Preferences::Value>& Preferences::Values() {
  static std::map<std::string, Value> values;
  return values;
}

void Preferences::Open(const std::string& folder) {
  // Values in memory are dropped without being saved; call Close first to keep pending changes.
  Values().clear();
  State() = {};
  std::error_code ec;
  // The error-code overload keeps a failed folder creation from throwing here.
  std::filesystem::create_directories(folder, ec);
  State().path = (std::filesystem::path(folder) / kFileName).string();
  const std::string& path = State().path;
  if (!std::filesystem::exists(path)) return;
  std::string text;
  try {
    text = ReadAllText(path);
    auto j = nlohmann::json::parse(text);
    if (!j.is_object()) throw std::runtime_error("not a JSON object");
    for (auto& [key, entry] : j.items()) {
      // A missing "t" or "v" makes at() throw, so an incomplete entry condemns the whole file,
      // just like an unknown type.
      const std::string type = entry.at("t").get<std::string>();
      if (type == "i") Values()[key] = entry.at("v").get<int>();
      else if (type == "f") Values()[key] = entry.at("v").get<float>();
      else if (type == "s") Values()[key] = entry.at("v").get<std::string>();
      else throw std::runtime_error("unknown value type '" + type + "' for key '" + key + "'");
    }
  } catch (const std::exception& e) {
    // Entries read before the bad one are already in the map; clearing them avoids running on half
    // a file.
    Values().clear();
    std::string aside = path + ".corrupt";
    std::filesystem::rename(path, aside, ec);
    Console::Error("Preferences file " + path + " is corrupt (" + e.what() + "); set aside as " + aside +
                   ", starting with empty preferences");
  }
}

void Preferences::Close() {
  // Must come first, since Save needs the values and the path that the next lines wipe.
  Save();
  Values().clear();
  State() = {};
}

const std::string& Preferences::Path() { return State().path; }

void Preferences::SetInt(const std::string& key, int value) {
  Values()[key] = value;
  MarkDirty();
}
void Preferences::SetFloat(const std::string& key, float value) {
  Values()[key] = value;
  MarkDirty();
}
void Preferences::SetString(const std::string& key, const std::string& value) {
  Values()[key] = value;
  MarkDirty();
}

int Preferences::GetInt(const std::string& key, int defaultValue) {
  auto it = Values().find(key);
  if (it == Values().end()) return defaultValue;
  // No conversion between types: a key stored as the float 2.0 gives the default here. GetFloat
  // and GetString are as strict.
  if (auto* i = std::get_if<int>(&it->second)) return *i;
  return defaultValue;
}

float Preferences::GetFloat(const std::string& key, float defaultValue) {
  auto it = Values().find(key);
  if (it == Values().end()) return defaultValue;
  if (auto* f = std::get_if<float>(&it->second)) return *f;
  return defaultValue;
}

std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) {
  auto it = Values().find(key);
  if (it == Values().end()) return defaultValue;
  if (auto* s = std::get_if<std::string>(&it->second)) return *s;
  return defaultValue;
}

bool Preferences::HasKey(const std::string& key) { return Values().count(key) > 0; }

void Preferences::DeleteKey(const std::string& key) {
  // Deleting an absent key changes nothing, so it causes no write.
  if (Values().erase(key)) MarkDirty();
}

void Preferences::DeleteAll() {
  Values().clear();
  MarkDirty();
}

bool Preferences::Dirty() { return State().dirty; }

void Preferences::Save() {
  if (!State().dirty || State().path.empty()) return;
  nlohmann::json j = nlohmann::json::object();
  for (auto& [key, value] : Values()) {
    // The type tag lets Open restore the exact type: SetInt("coins", 5) is stored as "coins":
    // {"t": "i", "v": 5}.
    if (auto* i = std::get_if<int>(&value)) j[key] = {{"t", "i"}, {"v", *i}};
    else if (auto* f = std::get_if<float>(&value)) j[key] = {{"t", "f"}, {"v", *f}};
    else j[key] = {{"t", "s"}, {"v", std::get<std::string>(value)}};
  }
  try {
    WriteFileAtomic(State().path, j.dump(1));
    // Lowered only after the write succeeded, so after a failure the next Save tries again.
    State().dirty = false;
  } catch (const std::exception& e) {
    Console::Error(std::string("Preferences could not be saved: ") + e.what());
  }
}

}  // namespace engine
