/*
 * Turns the text values of the run settings into strings, numbers and lists, and steps a
 * simulation through a scripted list of answers. The list is read on the first Next after
 * construction or Reset, so a setting changed in between goes unnoticed until Reset.
 */
#include "services/ServiceSettings.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "shell/AppConst.h"

namespace services {

std::string Setting(const std::string& key, const std::string& defaultValue) {
  return LuaFramework::RunSettings::Get(key, defaultValue);
}

double SettingNumber(const std::string& key, double defaultValue) {
  const std::string v = LuaFramework::RunSettings::Get(key, "");
  if (v.empty()) return defaultValue;
  try {
    size_t used = 0;
    const double d = std::stod(v, &used);
    // The whole text must be consumed: "1.5s" stops after 3 of 4 characters and falls through to
    // the throw below.
    if (used == v.size()) return d;
  } catch (const std::exception&) {
  }
  throw std::invalid_argument("setting " + key + " is not a number: '" + v + "'");
}

namespace {
std::vector<std::string> SplitList(const std::string& v) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    if (comma == std::string::npos) comma = v.size();
    std::string item = v.substr(start, comma - start);
    while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.pop_back();
    size_t b = 0;
    while (b < item.size() && std::isspace(static_cast<unsigned char>(item[b]))) ++b;
    item = item.substr(b);
    if (!item.empty()) out.push_back(item);
    start = comma + 1;
  }
  return out;
}
}  // namespace

std::vector<std::string> SettingList(const std::string& key, const std::string& defaultValue) {
  return SplitList(Setting(key, defaultValue));
}

std::string OutcomeSequence::Next() {
  std::lock_guard lock(mutex_);
  if (!loaded_) {
    items_ = SettingList(key_, default_);
    // A setting made only of blanks and commas yields no items, so the default takes over.
    if (items_.empty()) items_ = SplitList(default_);
    loaded_ = true;
  }
  if (items_.empty()) return {};
  // The index is clamped to the last item: "error,ok" answers error, ok, ok.
  const std::string& item = items_[std::min(next_, items_.size() - 1)];
  ++next_;
  return item;
}

void OutcomeSequence::Reset() {
  std::lock_guard lock(mutex_);
  loaded_ = false;
  next_ = 0;
}

}  // namespace services
