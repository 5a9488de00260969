// The script-facing wrapper around one parsed INI text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/ini/IniFile.h"

class IIniData {
 public:
  virtual ~IIniData() = default;
  virtual bool Load() = 0;
  virtual void Destroy() = 0;
};

class IniEnumData : public IIniData {
 public:
  // Starts over with an empty INI file; returns true.
  bool Load() override;
  // Parses the text asset's bytes, replacing earlier content, unless the file is flagged loaded
  // (nothing sets the flag). Returns true; throws IniLoadError on a bad line, and
  // engine::InvalidOperationError when Load() was never called.
  bool LoadFromLua(std::span<const uint8_t> ta);
  // Throws engine::InvalidOperationError when Load() was never called.
  std::string GetValue(std::string_view sectionName, const std::string& key, std::string_view defaultValue) const;
  const std::string* Find(std::string_view sectionName, const std::string& key) const;
  void Destroy() override {}

  std::string m_cfgName = "config.txt";  // shown to scripts; the host does not use it
  std::unique_ptr<IniFile> ini;
};
