/*
 * Parses INI text into sections of keys, values and comments, and answers lookups in them.
 * LoadFromBytes decodes the input to UTF-16 and handles one trimmed line at a time, carrying the
 * current section and a pending comment forward; what it stores is UTF-8. Section names match
 * regardless of case, both in lookups and when a header repeats. A bad line throws IniLoadError
 * with its line number.
 */
#include "util/ini/IniFile.h"

#include "engine/core/stream.h"
#include "util/log/LogSystem.h"
#include "util/wordfilter/Utf16Text.h"

namespace {

// Equal bytes settle the common case without converting. Otherwise case is folded one UTF-16 unit
// at a time, so names with different unit counts can't match.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() == b.size() && a == b) return true;
  const std::u16string ua = util::utf16::ToUtf16(a), ub = util::utf16::ToUtf16(b);
  if (ua.size() != ub.size()) return false;
  for (size_t i = 0; i < ua.size(); ++i)
    if (util::utf16::FoldCase(ua[i]) != util::utf16::FoldCase(ub[i])) return false;
  return true;
}

std::string Quoted(std::u16string_view line) {
  constexpr size_t kMax = 60;
  std::string s = util::utf16::ToUtf8(line.substr(0, kMax));
  return "\"" + s + (line.size() > kMax ? "...\"" : "\"");
}

}  // namespace

IniLoadError::IniLoadError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message), line_(line) {}

std::string IniSection::GetValue(const std::string& key, std::string_view defaultValue) const {
  const std::string* v = Find(key);
  return v ? *v : std::string(defaultValue);
}

// Null means that the key is absent, which keeps it distinct from a key with an empty value. The
// pointer refers to the stored string, so a later AddKeyValue for the same key changes what it
// shows.
const std::string* IniSection::Find(const std::string& key) const {
  auto it = m_dicKeyValue.find(key);
  return it == m_dicKeyValue.end() ? nullptr : &it->second;
}

std::string IniSection::GetComments(const std::string& key) const {
  auto it = m_dicKeyComments.find(key);
  return it == m_dicKeyComments.end() ? std::string() : it->second;
}

void IniSection::AddKeyValue(std::string _key, std::string _value, std::string _comments) {
  // The key is copied here because the next line moves it away. A repeated key replaces both the
  // value and the comment, even when the new comment is empty.
  m_dicKeyValue[_key] = std::move(_value);
  m_dicKeyComments[std::move(_key)] = std::move(_comments);
}

void IniFile::LoadFromStream(engine::Stream& stream) {
  // Closes the stream on every way out, including when reading or parsing throws.
  struct Closer {
    engine::Stream& s;
    ~Closer() { s.Close(); }
  } closer{stream};
  const std::vector<uint8_t> bytes = stream.ReadToEnd();
  LoadFromBytes(bytes);
}

void IniFile::LoadFromBytes(std::span<const uint8_t> bytes) {
  using namespace util::utf16;
  // Earlier content goes before parsing starts, so after a throw the list holds just what was read
  // ahead of the bad line.
  m_sectionList.clear();
  const std::u16string text = DecodeWithByteOrderMark({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  size_t current = SIZE_MAX;  // index into m_sectionList; none before the first header
  std::string pending;        // the last comment line not yet attached
  int lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Lines end at "\r\n", "\r" or "\n".
    size_t end = text.find_first_of(u"\r\n", pos);
    std::u16string_view raw = std::u16string_view(text).substr(pos, end == std::u16string::npos ? text.npos : end - pos);
    // "\r\n" is skipped as one break; otherwise it would add an empty line and shift the numbers
    // in error messages.
    pos = end == std::u16string::npos ? text.size() : end + ((text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') ? 2 : 1);
    ++lineNo;

    const std::u16string_view line = Trim(raw);
    if (line.empty()) continue;
    if (line[0] == u'#') {
      // Keeps the '#', and replaces an earlier comment that is still waiting. Blank lines don't
      // drop it.
      pending = ToUtf8(line);
      continue;
    }
    if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
      std::string name = ToUtf8(line.substr(1, line.size() - 2));
      current = SIZE_MAX;
      // A repeated header continues the existing section: keys under "[a]" join those of an
      // earlier "[A]". The pending comment then stays for the next key.
      for (size_t i = 0; i < m_sectionList.size() && current == SIZE_MAX; ++i)
        if (SameIgnoringCase(m_sectionList[i].sectionName, name)) current = i;
      if (current == SIZE_MAX) {
        m_sectionList.emplace_back(std::move(name), std::move(pending));
        // A moved-from string has unspecified content, so it is cleared explicitly.
        pending.clear();
        current = m_sectionList.size() - 1;
      }
      continue;
    }
    // Only the first '=' splits the line: "a = b=c" gives key "a" and value "b=c".
    const size_t eq = line.find(u'=');
    if (eq == std::u16string_view::npos)
      throw IniLoadError(lineNo, "expected a \"# comment\", a \"[section]\" header or a \"key = value\" line, got " +
                                     Quoted(line));
    if (current == SIZE_MAX)
      throw IniLoadError(lineNo, "key line " + Quoted(line) + " comes before the first \"[section]\" header");
    std::string key = ToUtf8(Trim(line.substr(0, eq)));
    if (key.empty()) {
      com::Log::plugin::log::LogSystem::Warn("value为空");
      continue;
    }
    m_sectionList[current].AddKeyValue(std::move(key), ToUtf8(Trim(line.substr(eq + 1))), std::move(pending));
    pending.clear();
  }
}

IniSection* IniFile::GetSection(std::string_view sectionName) {
  for (auto& s : m_sectionList)
    if (SameIgnoringCase(s.sectionName, sectionName)) return &s;
  return nullptr;
}

const IniSection* IniFile::GetSection(std::string_view sectionName) const {
  // The other overload changes nothing itself, so the cast only lets both share one search.
  return const_cast<IniFile*>(this)->GetSection(sectionName);
}

std::vector<std::string> IniFile::GetAllSectionName() const {
  std::vector<std::string> names;
  names.reserve(m_sectionList.size());
  for (const auto& s : m_sectionList) names.push_back(s.sectionName);
  return names;
}

const std::string* IniFile::Find(std::string_view sectionName, const std::string& key) const {
  const IniSection* s = GetSection(sectionName);
  return s ? s->Find(key) : nullptr;
}

std::string IniFile::GetValue(std::string_view sectionName, const std::string& key, std::string_view defaultValue) const {
  // The default stands in for a missing section or key; a key stored with an empty value returns
  // the empty text.
  const std::string* v = Find(sectionName, key);
  return v ? *v : std::string(defaultValue);
}
