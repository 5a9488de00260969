// Keeps the one IniEnumData that scripts reach through Util.getIniEnumData().
#pragma once

#include "util/ini/IniEnumData.h"

class IniEnumDataManager {
 public:
  static IniEnumDataManager& Instance();
  // Calls enumData.Load(); scripts call Load() themselves, so the host never calls this.
  void Init() { enumData.Load(); }
  IniEnumData& getIniEnumData() { return enumData; }

  IniEnumData enumData;
};
