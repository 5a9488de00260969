/*
 * Converts text between UTF-8 and UTF-16 and offers case folding, white-space tests and trimming
 * on UTF-16. Folding replaces one 16-bit unit with one unit, so positions in folded text match
 * those in the source. DecodeWithByteOrderMark takes raw bytes, picks the encoding from the mark
 * and decodes UTF-16 and UTF-32 itself, leaving UTF-8 to ToUtf16. Malformed sequences become
 * U+FFFD.
 */
#include "util/wordfilter/Utf16Text.h"

#include <array>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace util::utf16 {

std::u16string ToUtf16(std::string_view utf8) {
  std::u16string out(utf8.size(), u'\0');  // never more units than bytes
  if (utf8.empty()) return out;
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len, utf8.data(),
                       static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return {};
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  std::string out(utf16.size() * 3, '\0');
  if (utf16.empty()) return out;
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, reinterpret_cast<const UChar*>(utf16.data()),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) return {};
  out.resize(static_cast<size_t>(len));
  return out;
}

namespace {
// Built once, on the first non-ASCII character. The 65536 two-byte entries take 128 KiB, so they
// live on the heap and not in a stack frame.
const std::array<char16_t, 0x10000>& FoldTable() {
  static const auto table = [] {
    auto t = std::make_unique<std::array<char16_t, 0x10000>>();
    for (uint32_t c = 0; c < 0x10000; ++c) {
      // Surrogates are halves of characters and map to themselves, as does a character whose
      // upper-case form would not fit in one unit.
      UChar32 u = (c >= 0xD800 && c <= 0xDFFF) ? static_cast<UChar32>(c) : u_toupper(static_cast<UChar32>(c));
      (*t)[c] = u > 0xFFFF ? static_cast<char16_t>(c) : static_cast<char16_t>(u);
    }
    return t;
  }();
  return *table;
}
}  // namespace

char16_t FoldCase(char16_t c) {
  // ASCII needs no table: "q" (0x71) less 32 is "Q" (0x51).
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  return FoldTable()[c];
}

std::u16string FoldCase(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = FoldCase(c);
  return out;
}

bool IsWhiteSpace(char16_t c) {
  if (c == u' ' || (c >= 0x09 && c <= 0x0D)) return true;
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string_view Trim(std::u16string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsWhiteSpace(s[b])) ++b;
  while (e > b && IsWhiteSpace(s[e - 1])) --e;
  // The result points into the caller's text and must not outlive it. Text of white space alone
  // gives an empty view.
  return s.substr(b, e - b);
}

std::u16string DecodeWithByteOrderMark(std::string_view bytes) {
  // The cast to uint8_t comes first because a signed char would widen 0xFF to 0xFFFFFFFF.
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  std::u16string out;
  auto put = [&](uint32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: the upper bits 0x3D give D83D, the lower ten bits 0x200
      // give DE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  };
  using namespace std::string_view_literals;
  // UTF-32 is tested before UTF-16 because FF FE 00 00 also begins with the UTF-16 mark FF FE. The
  // sv suffix keeps the zero bytes in the marks.
  if (starts("\xFF\xFE\0\0"sv) || starts("\0\0\xFE\xFF"sv)) {
    const bool le = b(0) == 0xFF;
    size_t i = 4;
    for (; i + 4 <= bytes.size(); i += 4)
      put(le ? b(i) | b(i + 1) << 8 | b(i + 2) << 16 | b(i + 3) << 24 : b(i) << 24 | b(i + 1) << 16 | b(i + 2) << 8 | b(i + 3));
    // One to three bytes left at the end give a single U+FFFD.
    if (i < bytes.size()) put(0xFFFD);
    return out;
  }
  if (starts("\xFF\xFE"sv) || starts("\xFE\xFF"sv)) {
    const bool le = b(0) == 0xFF;
    // Units as they stand; an unpaired surrogate becomes U+FFFD.
    std::u16string units;
    size_t i = 2;
    for (; i + 2 <= bytes.size(); i += 2) units += static_cast<char16_t>(le ? b(i) | b(i + 1) << 8 : b(i) << 8 | b(i + 1));
    for (size_t k = 0; k < units.size(); ++k) {
      char16_t u = units[k];
      if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
        out += u;
        // Advancing k here uses up the low half, so the loop does not meet it again as unpaired.
        out += units[++k];
      } else {
        out += (u >= 0xD800 && u <= 0xDFFF) ? u'\uFFFD' : u;
      }
    }
    if (i < bytes.size()) out += u'\uFFFD';
    return out;
  }
  if (starts("\xEF\xBB\xBF"sv)) bytes.remove_prefix(3);
  return ToUtf16(bytes);
}

}  // namespace util::utf16
