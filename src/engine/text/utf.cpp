/*
 * Converts text between UTF-8 and UTF-16 and never fails: whatever is malformed becomes U+FFFD and
 * decoding goes on behind it. Both directions work one code point at a time, decoding from the
 * source and handing the value to an encoder that appends units to the output. The decoders pass
 * on only values up to U+10FFFF that are not surrogates, and the encoders rely on that without
 * checking.
 */
#include "engine/text/utf.h"

namespace engine {

namespace {

void Put16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    // U+1F600 leaves 0xF600 after the subtraction, which gives the pair D83D DE00.
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

void Put8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void Utf8ToUtf16(std::string_view s, std::u16string& out) {
  out.clear();
  // Enough for any input: no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // 0x80 to 0xBF are continuation bytes, and C0 and C1 could only start overlong forms, so none
    // of them can lead.
    int len = b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b <= 0xF4 ? 4 : 0;
    if (len == 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps the lead byte's payload: 5 bits for length 2, 4 for length 3, 3 for length 4.
    char32_t c = b & (0x7F >> len);
    // The second byte's range depends on the lead byte (no overlongs, no surrogates, <= U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    size_t j = i + 1;
    bool ok = true;
    for (int k = 1; k < len; ++k, ++j) {
      if (j >= n) { ok = false; break; }
      auto cb = static_cast<unsigned char>(s[j]);
      if (k == 1 ? (cb < lo || cb > hi) : (cb < 0x80 || cb > 0xBF)) { ok = false; break; }
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // The byte that broke the sequence is not consumed, so E2 82 41 gives one U+FFFD and then
      // 'A'.
      i = j;  // the valid prefix of a cut sequence is one bad subsequence
      continue;
    }
    Put16(out, c);
    i = j;
  }
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  Utf8ToUtf16(s, out);
  return out;
}

// i must be below s.size(); it is not checked.
char32_t CodePointAt(std::u16string_view s, size_t i, int* units) {
  char16_t u = s[i];
  if (units) *units = 1;
  if (IsHighSurrogate(u) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) {
    if (units) *units = 2;
    return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
  }
  if (IsHighSurrogate(u) || IsLowSurrogate(u)) return 0xFFFD;
  return u;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int n = 1;
    Put8(out, CodePointAt(s, i, &n));
    i += static_cast<size_t>(n);
  }
  return out;
}

}  // namespace engine
