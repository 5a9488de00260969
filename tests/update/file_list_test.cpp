/*
 * Pins down the FileItem record, its hashing helpers and the text format of a file list. Each list
 * entry is one name/size/hash line, which WriteList produces and ParseList turns back into items.
 * Parsing deals with syntax, while CheckServerList afterwards judges the meaning of the parsed
 * items against reserved names, size sums and duplicates. Both report a bad entry as a ParseError
 * carrying a line number that starts at 1. The tests share just the constant hash and need no
 * files on disk.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <unordered_set>

#include "update/Errors.h"
#include "update/FileItem.h"
#include "update/FileList.h"
#include "update/Settings.h"
#include "util/format.h"

using namespace BundleSolution;

namespace {
// 32 lower-case hex digits; the letters matter to the equality test, which upper-cases them.
const std::string kHash = "0123456789abcdef0123456789abcdef";
}

TEST(Settings, ValuesAndTextsAsTheUpdateShowsThem) {
  EXPECT_EQ(Settings::chunkSize, 65536);
  EXPECT_EQ(Settings::listFileName, "_list");
  EXPECT_EQ(Settings::buildFileName, "_build");
  EXPECT_EQ(Settings::luaPackFix, "zov.abs");
  EXPECT_EQ(Settings::patchBegin, Settings::downFinshined);
  EXPECT_EQ(util::Format(Settings::downloading, "1.50", "3.25"), "资源包已更新1.50/3.25MB");
  EXPECT_EQ(util::Format(Settings::updateConfirm, 12),
            "报告铲屎官！有12MB的内容需要更新！您正使用移动网络，是否继续下载？");
}

TEST(FileItem, EqualityIsOrdinalOnAllThreeFields) {
  FileItem a("a.bundle", 10, kHash);
  EXPECT_EQ(a, FileItem("a.bundle", 10, kHash));
  EXPECT_NE(a, FileItem("A.bundle", 10, kHash));
  EXPECT_NE(a, FileItem("a.bundle", 11, kHash));
  std::string upper = kHash;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(a, FileItem("a.bundle", 10, upper));  // hash differs only in case
}

TEST(FileItem, HashCodesCombineWithTheWrappingFormula) {
  // b + (a + b)(a + b + 1) / 2, signed 32-bit wrapping, division toward zero.
  EXPECT_EQ(CombineHash(1, 2), 2 + 3 * 4 / 2);
  EXPECT_EQ(CombineHash(0, 0), 0);
  // a + b = -2: (-2)(-1) / 2 = 1.
  EXPECT_EQ(CombineHash(-1, -1), -1 + 1);
  // a + b = 65536: s(s + 1) = 2^32 + 65536 wraps to 65536, halved to 32768.
  EXPECT_EQ(CombineHash(65536, 0), 32768);
  // s = 46341: s(s + 1) wraps to -2147432674, halved toward zero.
  EXPECT_EQ(CombineHash(46341, 0), -1073716337);
  // The triple's division by 3 truncates toward zero on a wrapped negative product.
  EXPECT_EQ(CombineHash(46341, 0, 0), -715810891);
  // Triple: c + s(s + 1) / 3.
  EXPECT_EQ(CombineHash(1, 2, 3), 3 + 6 * 7 / 3);
  // s = -1 + 0 + 0 = -1, so s(s + 1) = 0 and the result is c, which is 0.
  EXPECT_EQ(CombineHash(-1, 0, 0), 0);

  FileItem item("n", 1, "h");
  // The size takes no part in the hash code, so items differing in size alone collide and equality
  // has to separate them.
  EXPECT_EQ(item.GetHashCode(), CombineHash(StableStringHash("n"), StableStringHash("h")));
  // 2166136261 is above the int32_t maximum, so the cast yields -2128831035.
  EXPECT_EQ(StableStringHash(""), static_cast<int32_t>(2166136261u));  // the same in every process
  Pair<std::string, int32_t> p("x", 5);
  EXPECT_EQ(p.GetHashCode(), CombineHash(StableStringHash("x"), 5));
  Triple<std::string, int64_t, int64_t> t("x", 1, int64_t{1} << 32);
  // 2^32 has a low half of 0 and a high half of 1 and must hash as 1, so dropping the upper 32
  // bits would fail here.
  EXPECT_EQ(t.GetHashCode(), CombineHash(StableStringHash("x"), 1, 1));
  EXPECT_EQ(t, (Triple<std::string, int64_t, int64_t>("x", 1, int64_t{1} << 32)));
  EXPECT_NE(p, (Pair<std::string, int32_t>("x", 6)));

  // The repeated item collapses into one. The size 2 item lands on the same hash code and stays
  // apart through operator==, giving two elements.
  std::unordered_set<FileItem, RecordHash> set{item, item, FileItem("n", 2, "h")};
  EXPECT_EQ(set.size(), 2u);
}

TEST(FileList, WriteThenParseKeepsItemsOrderAndDuplicates) {
  // Covers a repeated item, a zero size, a name outside ASCII and a size that does not fit 32
  // bits.
  std::vector<FileItem> items{{"b.bundle", 1024, kHash}, {"a.bundle", 0, kHash}, {"b.bundle", 1024, kHash},
                              {"大.bundle", 5000000000LL, kHash}};
  engine::MemoryStream out;
  FileList::WriteList(out, items);
  // WriteList closes the stream it is given, yet the written bytes stay readable through Data().
  EXPECT_TRUE(out.IsClosed());
  std::string text(out.Data().begin(), out.Data().end());
  // 8 for the name, 4 for the size, 2 slashes, 32 for the hash and 2 for the line end make 48.
  EXPECT_EQ(text.substr(0, 48), "b.bundle/1024/" + kHash + "\r\n");
  engine::MemoryStream in(out.Data());
  EXPECT_EQ(FileList::ParseList(in), items);
  EXPECT_TRUE(in.IsClosed());
}

TEST(FileList, EmptyListIsEmptyText) {
  engine::MemoryStream out;
  FileList::WriteList(out, {});
  EXPECT_TRUE(out.Data().empty());
  EXPECT_TRUE(FileList::ParseList(std::string_view()).empty());
}

TEST(FileList, LineEndsExtraFieldsAndSigns) {
  // Mixes both line ends, and puts spaces and a plus sign round a size. A negative size passes the
  // parser; CheckServerList is what refuses it.
  auto items = FileList::ParseList("a/1/h1\nb/-2/h2/extra/more\r\nc/ +3 /h3");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], FileItem("a", 1, "h1"));
  EXPECT_EQ(items[1], FileItem("b", -2, "h2"));  // fourth field ignored
  EXPECT_EQ(items[2], FileItem("c", 3, "h3"));   // last line without an end

  // The stream overload skips a UTF-8 byte order mark, which would otherwise become part of the
  // first name.
  std::istringstream reader("\xEF\xBB\xBFx/9/h\r\n");
  EXPECT_EQ(FileList::ParseList(reader), (std::vector<FileItem>{{"x", 9, "h"}}));
}

TEST(FileList, MalformedLinesNameTheirLine) {
  struct Case {
    const char* text;
    int line;
  } cases[] = {
      {"a/1/h\r\nonly/two\r\n", 2},
      {"a/1/h\nb/12x/h\n", 2},
      {"a/1/h\n\nb/1/h\n", 2},  // an empty line is a line
      {"a/99999999999999999999/h", 1},  // beyond int64
      {"a//h", 1},
  };
  for (const auto& c : cases) {
    try {
      // Reaching the statement after this call means that nothing was thrown, so the bad text was
      // accepted.
      FileList::ParseList(std::string_view(c.text));
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find("line " + std::to_string(c.line)), std::string::npos) << e.what();
    }
  }
}

TEST(FileList, StreamIsClosedAlsoOnError) {
  std::string text = "bad line\n";
  engine::MemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
  // ParseList has to close the stream before the exception reaches the caller.
  EXPECT_THROW(FileList::ParseList(in), ParseError);
  EXPECT_TRUE(in.IsClosed());
}

TEST(FileList, ServerListChecksNameTheFirstBadLine) {
  const std::vector<std::string> reserved{"_list", ".apply"};
  const int64_t max = std::numeric_limits<int64_t>::max();
  auto item = [](std::string name, int64_t size) { return FileItem(std::move(name), size, kHash); };
  struct Case {
    std::vector<FileItem> list;
    int line;                // 0: accepted
    const char* messagePart;
  };
  // Two sizes of max / 2 + 1 are 2^62 each and sum to 2^63, one above the maximum, so the check
  // must notice this without overflowing. The name holding a zero byte is built with an explicit
  // length, since the literal would otherwise end at that byte; the message shows it as '?'.
  const Case cases[] = {
      {{item("a", 1), item("b", 0), item("A", 2)}, 0, ""},  // names are case-sensitive here
      {{item("a", max), item("b", 0)}, 0, ""},              // a sum of exactly the maximum fits
      {{}, 0, ""},
      {{item("a", 1), item("b", -6)}, 2, "size -6 is negative"},
      {{item("a", max), item("b", 1)}, 2, "add up"},
      {{item("a", max / 2 + 1), item("b", max / 2 + 1)}, 2, "add up"},
      {{item("a", 1), item("", 1)}, 2, "not a file name"},
      {{item(".", 1)}, 1, "not a file name"},
      {{item("..", 1)}, 1, "not a file name"},
      {{item("a\\b", 1)}, 1, "backslash"},
      {{item(std::string("a\0b", 3), 1)}, 1, "'a?b'"},
      {{item("a", 1), item("_list", 1)}, 2, "reserved"},
      {{item(".apply", 1)}, 1, "reserved"},
      {{item("a", 1), item("b", 2), item("a", 1)}, 3, "already appears on line 1"},
  };
  for (const auto& c : cases) {
    std::string where = c.list.empty() ? "(empty)" : c.list.back().name;
    try {
      FileList::CheckServerList(c.list, reserved);
      // Reached when nothing was thrown, so a row expecting a bad line fails here.
      EXPECT_EQ(c.line, 0) << where;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.Line(), c.line) << where << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("_list line " + std::to_string(c.line) + ":"), std::string::npos) << e.what();
    }
  }
}
