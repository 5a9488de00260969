/*
 * Checks word masking at two levels: a WordList filtering one text, and the static WordFilter that
 * shares one list loaded from a file. A table of cases feeds lists, texts and settings to Filter
 * and compares both the hit flag and the written text. Further tests cover an empty mask, broken
 * UTF-8 and the parsing of list text. The shared list, its path and the log hook are static, so
 * the fixture puts them back after each test.
 */
#include "util/wordfilter/WordFilter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "util/log/LogSystem.h"

namespace {

struct Case {
  const char* name;
  std::vector<std::string> list;
  std::string content;
  bool hit;
  std::string result;
  // Number of foreign UTF-16 units tolerated between two neighbouring characters of a word. With
  // 1, 坏X蛋 matches and 坏XY蛋 does not; with 2 the latter matches and becomes four stars.
  int deep = 1;
  bool checkOnly = false;
  bool trim = true;
  // Written once per unit of the matched span, gaps included, so the mask <> turns three
  // characters into six. The same text is stripped from the entries before matching.
  std::string mask = "*";
};

// Entries run in list order over the already masked text, so rows differing just in order expect
// different results. For ay..ab, the entry ab starts at the first a, finds no b in reach and gives
// up; ay then masks that a, and a repeated ab can match at the end.
TEST(WordList, MatchingAndMaskingCases) {
  const Case cases[] = {
      {"one foreign char between at depth 1", {"坏蛋"}, "你坏X蛋啊", true, "你***啊"},
      {"two foreign chars between at depth 1", {"坏蛋"}, "你坏XY蛋", false, "你坏XY蛋"},
      {"two between at depth 2", {"坏蛋"}, "坏XY蛋", true, "****", 2},
      {"depth 0 needs adjacency", {"坏蛋"}, "坏X蛋", false, "坏X蛋", 0},
      {"depth 0 adjacent", {"坏蛋"}, "坏蛋", true, "**", 0},
      {"letter case ignored", {"Fuck"}, "what FUCK", true, "what ****"},
      {"no second attempt from a later first char", {"ab"}, "a123ab", false, "a123ab"},
      {"characters must come in order", {"ab"}, "ba", false, "ba"},
      {"word cut off at the end", {"ab"}, "xa", false, "xa"},
      {"masked at every place", {"坏蛋"}, "坏蛋和坏蛋", true, "**和**"},
      {"single character masks every occurrence", {"X"}, "aXbxc", true, "a*b*c"},
      {"trimmed by default", {"坏蛋"}, "  坏蛋 \t", true, "**"},
      {"kept untrimmed", {"坏蛋"}, "  坏蛋 ", true, "  ** ", 1, false, false},
      {"ideographic space trimmed", {"ab"}, "\u3000ab\u3000", true, "**"},
      {"check_only reports the trimmed input", {"坏蛋"}, " 你坏蛋 ", true, "你坏蛋", 1, true},
      {"check_only without a hit", {"坏蛋"}, " 你好 ", false, "你好", 1, true},
      {"mask text removed from entries", {"猪*头"}, "猪头", true, "**"},
      {"entry of mask text only is skipped", {"*", "", "**"}, "a*b", false, "a*b"},
      {"other mask", {"坏蛋"}, "坏蛋!", true, "##!", 1, false, true, "#"},
      {"multi-character mask, one copy per character", {"坏蛋"}, "坏X蛋", true, "<><><>", 1, false, true, "<>"},
      {"earlier entry breaks a later one", {"ab", "bc"}, "abc", true, "**c"},
      {"order reversed", {"bc", "ab"}, "abc", true, "a**"},
      {"earlier mask lets a later entry match further on", {"ab", "ay"}, "ay..ab", true, "**..ab"},
      {"repeated entry matches after that", {"ab", "ay", "ab"}, "ay..ab", true, "**..**"},
      // Characters are UTF-16 units: an emoji between the characters counts as two.
      {"surrogate pair is two positions", {"坏蛋"}, "坏😀蛋", false, "坏😀蛋"},
      {"surrogate pair masked as two", {"坏蛋"}, "坏😀蛋", true, "****", 2},
      {"empty text", {"坏蛋"}, "", false, ""},
      {"huge depth", {"ab"}, "a------------b", true, "**************", 2147483647},
      {"negative depth only lets single characters match", {"ab", "c"}, "abc", true, "ab*", -1},
      // Masked characters are the mask, not the user's text: no word matches them again, not even
      // one equal to the mask ignoring case.
      {"mask characters never complete a later word", {"ab", "Kx"}, "abx", true, "kkx", 1, false, true, "k"},
      {"mask matching the word ends", {"K"}, "xk", true, "xk", 1, false, true, "k"},
      {"mask equal to the word ignoring case masks every letter", {"Q"}, "QQQ", true, "qqq", 1, false, true, "q"},
      {"two-letter word masked at both places", {"QQ"}, "QQxQQ", true, "qqxqq", 0, false, true, "q"},
      {"longer mask equal to the word ignoring case", {"ab"}, "abab", true, "ABABABAB", 1, false, true, "AB"},
  };
  for (const auto& c : cases) {
    WordList list(c.list);
    // The old content shows that Filter writes the output even on a miss or for empty text.
    std::string out = "stale";
    bool hit = list.Filter(c.content, out, c.deep, c.checkOnly, c.trim, c.mask);
    EXPECT_EQ(hit, c.hit) << c.name;
    EXPECT_EQ(out, c.result) << c.name;
  }
}

TEST(WordList, EmptyMaskIsAnError) {
  WordList list({"ab"});
  std::string out;
  EXPECT_THROW(list.Filter("ab", out, 1, false, true, ""), std::invalid_argument);
}

// The literal is split because the hex escape would otherwise take the following a and b as
// digits. The bad byte becomes U+FFFD, which stays in the output while the word after it is
// masked.
TEST(WordList, InvalidUtf8IsReplaced) {
  WordList list({"ab"});
  std::string out;
  EXPECT_TRUE(list.Filter("\xFF" "ab", out));
  EXPECT_EQ(out, "\uFFFD**");
}

// The byte order mark is dropped, both line endings are accepted, and the blank line stays as an
// empty entry. The final line break adds no fifth entry.
TEST(WordList, FromTextKeepsOrderRepeatsAndEmptyLines) {
  const std::string text = "\xEF\xBB\xBF" "a\r\n\nb\na\n";
  auto list = WordList::FromText({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  EXPECT_EQ(list->entries(), (std::vector<std::string>{"a", "", "b", "a"}));
}

class WordFilterStatic : public ::testing::Test {
 protected:
  void SetUp() override {
    com::Log::plugin::BaseLogSystem::ResetForTests();
    // The lambda holds a pointer to this fixture, so the hook must not outlive it; TearDown resets
    // the log system for that reason.
    com::Log::plugin::BaseLogSystem::OnOutput = [this](auto, const std::string& line) { lines.push_back(line); };
  }
  void TearDown() override {
    WordFilter::SetWordList(nullptr);
    WordFilter::SetWordListPath(WordFilter::kDefaultWordListPath);
    com::Log::plugin::BaseLogSystem::ResetForTests();
  }
  std::vector<std::string> lines;
};

TEST_F(WordFilterStatic, LoadsTheConfiguredFileOnce) {
  WordFilter::SetWordListPath(PETHOST_SOURCE_DIR "/tests/util/wordfilter/words.txt");
  std::string out;
  // The file's second "ab" entry only matches after "AY" has masked the stray "a".
  EXPECT_TRUE(WordFilter::filter(" ay..ab 坏了蛋 猪X头", out));
  EXPECT_EQ(out, "**..** *** ***");
  // Equal pointers mean the second call handed out the same list instead of loading again.
  EXPECT_EQ(WordFilter::GetWordList(), WordFilter::GetWordList());
  EXPECT_EQ(WordFilter::GetWordList()->entries().size(), 6u);
  EXPECT_TRUE(lines.empty());
}

TEST_F(WordFilterStatic, MissingFileMeansNoHitAndOneWarning) {
  WordFilter::SetWordListPath("/nonexistent/words.txt");
  std::string out;
  EXPECT_FALSE(WordFilter::filter("  坏蛋 ", out));
  EXPECT_EQ(out, "坏蛋");
  EXPECT_FALSE(WordFilter::filter("ab", out, 1, true));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[Warn]:"), std::string::npos);
  EXPECT_NE(lines[0].find("/nonexistent/words.txt"), std::string::npos);
}

TEST_F(WordFilterStatic, GivenListReplacesTheFile) {
  // This path would cause a warning if it were tried, so the empty log at the end shows that the
  // given list was used without touching the file.
  WordFilter::SetWordListPath("/nonexistent/words.txt");
  WordFilter::SetWordList(std::make_shared<const WordList>(std::vector<std::string>{"xy"}));
  std::string out;
  EXPECT_TRUE(WordFilter::filter("axy", out));
  EXPECT_EQ(out, "a**");
  EXPECT_TRUE(lines.empty());
}

}  // namespace
