// INI text from content: any bytes must either load or fail with IniLoadError, never crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/ini/IniEnumData.h"
#include "util/log/LogSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    com::Log::plugin::BaseLogSystem::OnOutput = [](auto, const auto&) {};
    return true;
  }();
  (void)quiet;
  IniEnumData d;
  d.Load();
  try {
    d.LoadFromLua(std::span<const uint8_t>(data, size));
  } catch (const IniLoadError&) {
  }
  for (const auto& name : d.ini->GetAllSectionName()) {
    const IniSection* s = d.ini->GetSection(name);
    if (!s) __builtin_trap();  // every listed name must be found again
    for (const auto& [k, v] : s->KV())
      if (d.GetValue(name, k, "") != v) __builtin_trap();
  }
  return 0;
}
