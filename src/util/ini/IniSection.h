// One "[name]" section of an INI text: values and the comment line before each key.
#pragma once

#include <map>
#include <string>
#include <string_view>

class IniSection {
 public:
  IniSection(std::string name, std::string comments) : sectionName(std::move(name)), commments(std::move(comments)) {}

  // The value, or defaultValue when the key is missing. Keys compare exactly.
  std::string GetValue(const std::string& key, std::string_view defaultValue) const;
  // The value or null, for callers that need to tell a missing key from an empty value.
  const std::string* Find(const std::string& key) const;
  // Empty when the key has no comment or does not exist.
  std::string GetComments(const std::string& key) const;
  // Adds the key or replaces its value; records the comment in both cases.
  void AddKeyValue(std::string _key, std::string _value, std::string _comments);

  const std::map<std::string, std::string>& KV() const { return m_dicKeyValue; }
  const std::string& SectionName() const { return sectionName; }
  void SetSectionName(std::string name) { sectionName = std::move(name); }
  const std::string& SectionComments() const { return commments; }

  std::string sectionName;
  std::string commments;  // the comment line before the header that created the section
  std::map<std::string, std::string> m_dicKeyValue;
  std::map<std::string, std::string> m_dicKeyComments;
};
