// Reader of INI-style text: "[section]" headers, "key = value" lines and "#" comment lines.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/ini/IniSection.h"

namespace engine {
class Stream;
}

// A line the format does not allow; line() is 1-based.
class IniLoadError : public std::runtime_error {
 public:
  IniLoadError(int line, const std::string& message);
  int line() const { return line_; }

 private:
  int line_;
};

class IniFile {
 public:
  // Empties the sections, then parses the whole stream (UTF-8 unless a byte-order mark says
  // UTF-16 or UTF-32) and closes it. Throws IniLoadError on a bad line; the sections read before
  // it stay.
  void LoadFromStream(engine::Stream& stream);
  // The same over bytes in memory.
  void LoadFromBytes(std::span<const uint8_t> bytes);
  // Kept for scripts that call it; INI data reaches the host as text assets, never as files.
  void LoadFromFile(const std::string& /*fileName*/) {}

  // First section whose name equals sectionName ignoring letter case, or null.
  IniSection* GetSection(std::string_view sectionName);
  const IniSection* GetSection(std::string_view sectionName) const;
  std::vector<std::string> GetAllSectionName() const;
  std::string GetValue(std::string_view sectionName, const std::string& key, std::string_view defaultValue) const;
  // The value or null when the section or key is missing.
  const std::string* Find(std::string_view sectionName, const std::string& key) const;
  bool checkLoaded() const { return m_loaded; }

  std::vector<IniSection> m_sectionList;
  // Nothing sets it: every load parses again and replaces the content.
  bool m_loaded = false;
};
