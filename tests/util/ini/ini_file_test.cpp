/*
 * Feeds small INI texts to IniFile as raw bytes and checks the sections, values, comments,
 * warnings and errors that result. The fixture captures log output, so a test can tell a skipped
 * line, which warns, from a bad line, which throws. Later tests load through IniEnumData, which
 * must have had Load called before it parses or answers lookups, and through the single instance
 * its manager shares.
 */
#include "util/ini/IniFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "util/ini/IniEnumData.h"
#include "util/ini/IniEnumDataManager.h"
#include "util/log/LogSystem.h"

namespace {

// The span points into the string without copying it. A temporary argument therefore lasts just to
// the end of the full expression, which is enough for a direct LoadFromBytes call.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

class Ini : public ::testing::Test {
 protected:
  void SetUp() override {
    com::Log::plugin::BaseLogSystem::ResetForTests();
    // The hook captures this fixture, so the log system is reset in TearDown before the fixture is
    // destroyed.
    com::Log::plugin::BaseLogSystem::OnOutput = [this](auto, const std::string& line) { lines.push_back(line); };
  }
  void TearDown() override { com::Log::plugin::BaseLogSystem::ResetForTests(); }
  std::vector<std::string> lines;
};

const std::string kSample =
    "# pets\n"
    "[Main]\n"
    "  name = Pet = Cat  \n"
    "empty=\n"
    "# level comment\n"
    "\n"
    "\tlevel\t=\t3\n"
    "level = 4\n"
    "# orphan comment\n"
    "= no key\n"
    "Level = 5\n"
    "[Shop]\n"
    "# before repeat\n"
    "[MAIN]\n"
    "extra = yes\n"
    "[]\n"
    "x = [y]\n";

TEST_F(Ini, FormatRules) {
  IniFile f;
  f.LoadFromBytes(Bytes(kSample));
  // "[MAIN]" continues "[Main]", so the first spelling stays and no new section appears. "[]" is a
  // valid section with an empty name.
  EXPECT_EQ(f.GetAllSectionName(), (std::vector<std::string>{"Main", "Shop", ""}));
  const IniSection* main = f.GetSection("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, f.GetSection("MAIN"));
  EXPECT_EQ(main->SectionComments(), "# pets");
  // The line splits at its first '=', and the spaces around key and value are trimmed.
  EXPECT_EQ(main->GetValue("name", "-"), "Pet = Cat");
  EXPECT_EQ(main->GetValue("empty", "-"), "");
  EXPECT_EQ(main->GetValue("level", "-"), "4");  // the later line wins
  EXPECT_EQ(main->GetComments("level"), "");     // and brings its own (empty) comment
  EXPECT_EQ(main->GetValue("Level", "-"), "5");  // keys keep their case
  // A line without a key is skipped with a warning; its pending comment goes to the next key.
  EXPECT_EQ(main->GetComments("Level"), "# orphan comment");
  // Just "= no key" warns; the repeated "level" is accepted silently.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[Warn]:value为空"), std::string::npos);
  // A header that continues a section leaves the comment pending for the next new key.
  EXPECT_EQ(main->GetValue("extra", "-"), "yes");
  EXPECT_EQ(main->GetComments("extra"), "# before repeat");
  EXPECT_EQ(f.GetSection("Shop")->KV().size(), 0u);
  EXPECT_EQ(f.GetValue("", "x", "-"), "[y]");
  EXPECT_EQ(f.GetValue("Nowhere", "name", "dflt"), "dflt");
  EXPECT_EQ(f.GetValue("Main", "nokey", "dflt"), "dflt");
  EXPECT_EQ(f.Find("Main", "nokey"), nullptr);
  // Loading from bytes does not turn the loaded flag on.
  EXPECT_FALSE(f.checkLoaded());
}

TEST_F(Ini, CommentBeforeKeyAcrossBlankLine) {
  IniFile f;
  f.LoadFromBytes(Bytes("[s]\n# first\n# second\n\n\nk=v\n"));
  // Of several comment lines before a key, the last one is kept, and blank lines do not detach it.
  EXPECT_EQ(f.GetSection("s")->GetComments("k"), "# second");
}

// Writes the byte order mark, then each 16-bit unit low byte first for little endian: 0x5BA0
// becomes A0 5B. The emoji arrives here already split into two surrogate units.
std::string Utf16(const std::u16string& s, bool le) {
  std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t c : s) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += le ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

std::string Utf32(const std::u32string& s, bool le) {
  // The length is given because the marks contain zero bytes, at which a plain C string would end.
  std::string out = le ? std::string("\xFF\xFE\0\0", 4) : std::string("\0\0\xFE\xFF", 4);
  for (char32_t c : s)
    for (int i = 0; i < 4; ++i) out += static_cast<char>(c >> (8 * (le ? i : 3 - i)));
  return out;
}

TEST_F(Ini, EncodingsByByteOrderMark) {
  const std::u16string t16 = u"[宠物]\r\n名字 = 小猫🐱\r\n";
  const std::u32string t32 = U"[宠物]\r\n名字 = 小猫🐱\r\n";
  const std::string utf8 = "[宠物]\r\n名字 = 小猫🐱\r\n";
  // The UTF-32 little-endian mark begins with FF FE, the whole UTF-16 one, so a reader has to rule
  // out the longer mark first.
  const std::string inputs[] = {utf8, "\xEF\xBB\xBF" + utf8, Utf16(t16, true), Utf16(t16, false), Utf32(t32, true),
                                Utf32(t32, false)};
  for (const auto& in : inputs) {
    IniFile f;
    f.LoadFromBytes(Bytes(in));
    EXPECT_EQ(f.GetAllSectionName(), std::vector<std::string>{"宠物"});
    EXPECT_EQ(f.GetValue("宠物", "名字", "-"), "小猫🐱");
  }
  IniFile bad;
  bad.LoadFromBytes(Bytes("[s]\nk=\xFF\n"));
  // A byte that is not valid UTF-8 becomes U+FFFD instead of failing the load.
  EXPECT_EQ(bad.GetValue("s", "k", "-"), "\uFFFD");
}

TEST_F(Ini, BadLinesNameTheirLineAndKeepEarlierSections) {
  struct Case { std::string text; int line; size_t sections; };
  const Case cases[] = {
      {"# c\nkey = v\n[s]\n", 2, 0},
      {"[a]\nk=v\r\n\r\n[b]\rjunk line\n", 5, 2},  // "\r\n" and "\r" each end one line
      {"[a]\n[unclosed\n", 2, 1},
  };
  for (const auto& c : cases) {
    IniFile f;
    try {
      f.LoadFromBytes(Bytes(c.text));
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const IniLoadError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line) + ":"), std::string::npos) << e.what();
    }
    EXPECT_EQ(f.m_sectionList.size(), c.sections) << c.text;
  }
}

TEST_F(Ini, StreamLoadReplacesContentAndCloses) {
  IniFile f;
  f.LoadFromBytes(Bytes("[old]\nk=1\n"));
  // The data has no newline at its end, so the last line must be taken without one.
  engine::MemoryStream stream(std::vector<uint8_t>{'[', 'n', 'e', 'w', ']', '\n', 'k', '=', '2'}, false);
  f.LoadFromStream(stream);
  EXPECT_TRUE(stream.IsClosed());
  EXPECT_EQ(f.GetAllSectionName(), std::vector<std::string>{"new"});
  EXPECT_EQ(f.GetValue("new", "k", "-"), "2");
}

TEST_F(Ini, EnumDataNeedsLoadFirstThenReparsesEachTime) {
  IniEnumData d;
  EXPECT_EQ(d.m_cfgName, "config.txt");
  EXPECT_THROW(d.GetValue("s", "k", "-"), engine::InvalidOperationError);
  // Parsing before Load is refused in the same way as a lookup.
  EXPECT_THROW(d.LoadFromLua(Bytes("[s]\nk=v\n")), engine::InvalidOperationError);
  EXPECT_TRUE(d.Load());
  EXPECT_EQ(d.GetValue("s", "k", "-"), "-");
  EXPECT_TRUE(d.LoadFromLua(Bytes("[s]\nk=v\n")));
  EXPECT_EQ(d.GetValue("S", "k", "-"), "v");
  EXPECT_TRUE(d.LoadFromLua(Bytes("[t]\nk=w\n")));
  // Each parse replaces the former content, so section "s" is gone rather than merged with "t".
  EXPECT_EQ(d.GetValue("s", "k", "-"), "-");
  EXPECT_EQ(d.GetValue("t", "k", "-"), "w");
  EXPECT_THROW(d.LoadFromLua(Bytes("[t]\nbad\n")), IniLoadError);
  // Calling Load again drops the parsed values, and the lookup falls back to its default.
  EXPECT_TRUE(d.Load());
  EXPECT_EQ(d.GetValue("t", "k", "-"), "-");
}

TEST_F(Ini, ManagerKeepsOneSharedInstance) {
  auto& m = IniEnumDataManager::Instance();
  EXPECT_EQ(&m, &IniEnumDataManager::Instance());
  EXPECT_EQ(&m.getIniEnumData(), &m.enumData);
  // Init has to leave the shared data ready, because LoadFromLua throws on an object that was not
  // loaded.
  m.Init();
  EXPECT_TRUE(m.getIniEnumData().LoadFromLua(Bytes("[a]\nb=c\n")));
  EXPECT_EQ(IniEnumDataManager::Instance().getIniEnumData().GetValue("a", "b", ""), "c");
}

}  // namespace
