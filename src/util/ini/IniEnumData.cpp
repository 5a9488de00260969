/*
 * Wraps one IniFile for scripts: Load creates it empty, LoadFromLua fills it from bytes, and
 * GetValue and Find read from it. Access goes through Loaded, which throws until Load has run.
 */
#include "util/ini/IniEnumData.h"

#include "engine/core/stream.h"
#include "util/ini/IniEnumDataManager.h"

namespace {
const IniFile& Loaded(const std::unique_ptr<IniFile>& ini, const char* op) {
  if (!ini) throw engine::InvalidOperationError(std::string("IniEnumData.") + op + ": call Load() first");
  return *ini;
}
}  // namespace

bool IniEnumData::Load() {
  // Destroys the previous file, so pointers obtained from Find no longer hold.
  ini = std::make_unique<IniFile>();
  return true;
}

bool IniEnumData::LoadFromLua(std::span<const uint8_t> ta) {
  Loaded(ini, "LoadFromLua");
  if (!ini->checkLoaded()) ini->LoadFromBytes(ta);
  return true;
}

std::string IniEnumData::GetValue(std::string_view sectionName, const std::string& key,
                                  std::string_view defaultValue) const {
  return Loaded(ini, "GetValue").GetValue(sectionName, key, defaultValue);
}

const std::string* IniEnumData::Find(std::string_view sectionName, const std::string& key) const {
  return Loaded(ini, "GetValue").Find(sectionName, key);
}

IniEnumDataManager& IniEnumDataManager::Instance() {
  // Built on the first call, with no IniFile in it until Load runs.
  static IniEnumDataManager m_oInstance;
  return m_oInstance;
}
