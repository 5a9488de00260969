/*
 * Makes and compares ignore-case keys by converting UTF-8 to UTF-16 with ICU and upper-casing each
 * unit. FoldCase defines the key; FoldedHash and EqualsIgnoreCase have ASCII shortcuts that must
 * agree with it. IgnoreCaseDictionary finds its slot by hash before comparing names, so a folding
 * change made in one path alone would let equal names miss each other.
 */
#include "update/IgnoreCase.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace BundleSolution {

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

namespace {
struct UnitHash {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  void Add(uint32_t unit) { h = (h ^ unit) * 0x100000001B3ull; }
  uint64_t Done() const {
    uint64_t x = h;
    // Mixes high bits into the low ones, which the dictionary's mask uses to pick a slot.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
  }
};
}  // namespace

uint64_t FoldedHash(std::u16string_view folded) {
  UnitHash h;
  for (char16_t c : folded) h.Add(c);
  return h.Done();
}

uint64_t FoldedHash(std::string_view utf8) {
  if (!IsAscii(utf8)) return FoldedHash(std::u16string_view(FoldCase(utf8)));
  UnitHash h;
  // Adds the same numbers as the UTF-16 path would: "ab" and "AB" both add 65 and 66.
  for (unsigned char c : utf8) h.Add(c >= 'a' && c <= 'z' ? c - 32u : c);
  return h.Done();
}

std::u16string ToUtf16(std::string_view utf8, bool* valid) {
  if (valid) *valid = true;
  if (IsAscii(utf8)) return std::u16string(utf8.begin(), utf8.end());
  std::u16string out(utf8.size(), u'\0');  // never more units than bytes
  int32_t length = 0;
  int32_t substitutions = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                       utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, &substitutions, &status);
  if (U_FAILURE(status)) {
    if (valid) *valid = false;
    return u"\uFFFD";
  }
  out.resize(static_cast<size_t>(length));
  if (valid) *valid = substitutions == 0;
  return out;
}

std::string ToUtf8(std::u16string_view utf16) {
  // One unit needs at most 3 bytes, and a surrogate pair takes 4 for its two units, so the output
  // fits.
  std::string out(utf16.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()), 0xFFFD,
                     nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(length));
  return out;
}

bool IsValidUtf8(std::string_view utf8) {
  bool valid = true;
  ToUtf16(utf8, &valid);
  return valid;
}

void UpperCaseUnits(std::u16string& text) {
  for (char16_t& c : text) {
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    } else if (c < 0xD800 || c > 0xDFFF) {
      // Simple mapping gives one unit for one unit, so the length never changes and "ß" does not
      // match "SS".
      UChar32 up = u_toupper(c);
      // A unit whose simple upper case lies outside the BMP keeps its own value.
      if (up <= 0xFFFF) c = static_cast<char16_t>(up);
    }
  }
}

std::u16string FoldCase(std::string_view utf8) {
  std::u16string s = ToUtf16(utf8);
  UpperCaseUnits(s);
  return s;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      if (x != y && (x | 0x20) != (y | 0x20)) return false;
      // Setting bit 0x20 also makes "@" and "`" look alike, so differing bytes must be letters as
      // well.
      if (x != y && !((x | 0x20) >= 'a' && (x | 0x20) <= 'z')) return false;
    }
    return true;
  }
  // Also needed when just one side is ASCII: "ı" (U+0131) upper-cases to "I" and so equals "i".
  return FoldCase(a) == FoldCase(b);
}

// Compares folded units because UTF-8 lengths can differ between equal names. An empty prefix
// matches any text.
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  std::u16string t = FoldCase(text);
  std::u16string p = FoldCase(prefix);
  return t.size() >= p.size() && t.compare(0, p.size(), p) == 0;
}

}  // namespace BundleSolution
