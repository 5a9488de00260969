/*
 * Scans UTF-16 text once, left to right, and records for each unit whether it is text or markup
 * and which style applies. Opening tags push the current style on a stack and closing tags pop it,
 * so nesting restores whatever was in force before. Tag values go through small parsers for
 * numbers, colours and quad attributes; when one refuses its input, the '<' is kept as an ordinary
 * character and scanning resumes at the next unit. Styles are stored once each and referred to by
 * index.
 */
#include "engine/text/rich_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace engine {

namespace {

enum class Tag { Bold, Italic, Color, Size };

// An open tag and the style in force before it, which its closing tag brings back.
struct Open {
  Tag tag;
  TextStyle before;
};

// Keeps the length and turns each non-ASCII unit into 0x7F, which no colour name contains, so such
// a value cannot match by accident.
std::string Ascii(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 128 ? static_cast<char>(c) : '\x7f');
  return out;
}

// Strips spaces and both kinds of quotes from the ends in any mix, paired or not: "red" in quotes
// and a bare red give the same value.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return s;
}

// The whole trimmed value must be a number: "12px" fails because parsing stops at 'p'. On failure
// out is left untouched.
bool ParseNumber(std::u16string_view v, float& out) {
  v = Trim(v);
  if (v.empty()) return false;
  // Tag values are short: a stack copy spares the allocation.
  char buf[64];
  std::string heap;
  char* a = buf;
  // Equality goes to the heap as well, because the terminator needs a place: 63 units fit in buf,
  // 64 do not.
  if (v.size() >= sizeof buf) {
    heap.resize(v.size());
    a = heap.data();
  }
  for (size_t k = 0; k < v.size(); ++k) a[k] = v[k] < 128 ? static_cast<char>(v[k]) : '\x7f';
  a[v.size()] = 0;
  // from_chars reads plain decimals exactly as strtod does; the forms only strtod knows ("+1",
  // hexadecimal) fall through to it.
  double d = 0;
  auto r = std::from_chars(a, a + v.size(), d);
  if (r.ec != std::errc() || r.ptr != a + v.size()) {
    char* end = nullptr;
    d = std::strtod(a, &end);
    if (end != a + v.size()) return false;
  }
  // Both parsers accept "inf" and "nan", and strtod returns infinity for a value like 1e400. None
  // of them may reach the layout arithmetic.
  if (!std::isfinite(d)) return false;
  out = static_cast<float>(d);
  return true;
}

// Whether an attribute name is `lower` in any case.
bool KeyIs(std::u16string_view key, std::string_view lower) {
  if (key.size() != lower.size()) return false;
  for (size_t k = 0; k < key.size(); ++k) {
    char16_t c = key[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char16_t>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(lower[k])) return false;
  }
  return true;
}

// Returns -1 for anything but a hex digit, which the caller tests before combining two digits.
int Hex(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The quad's attributes: "name=value" pairs split by spaces or commas, names in any case.
bool ParseQuad(std::u16string_view inner, TextQuad& q) {
  // The caller has already matched the four letters "quad". What follows must be empty or begin
  // with a space once a closing '/' is removed, so "quadx" is refused.
  std::u16string_view rest = inner.substr(4);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (!rest.empty() && rest.front() != ' ') return false;
  while (!rest.empty()) {
    size_t start = rest.find_first_not_of(u" ,");
    if (start == std::u16string_view::npos) break;
    // For " size=20 width=0.5" the first pass takes key "size" and value "20", and the second
    // "width" and "0.5". A word without '=' after it fails the whole tag, and a repeated attribute
    // keeps its last value.
    rest.remove_prefix(start);
    size_t eq = rest.find('=');
    if (eq == std::u16string_view::npos) return false;
    std::u16string_view key = rest.substr(0, eq);
    rest.remove_prefix(eq + 1);
    size_t end = rest.find_first_of(u" ,");
    std::u16string_view value = rest.substr(0, end);
    rest.remove_prefix(end == std::u16string_view::npos ? rest.size() : end);
    float v = 0;
    bool number = ParseNumber(value, v);
    if (KeyIs(key, "size")) {
      // Only the three measures must be non-negative numbers. On failure q may be partly filled;
      // the caller then drops it.
      if (!number || v < 0) return false;
      q.size = v;
    } else if (KeyIs(key, "width")) {
      if (!number || v < 0) return false;
      q.width = v;
    } else if (KeyIs(key, "height")) {
      if (!number || v < 0) return false;
      q.height = v;
    }
    // Other attributes (name, material, x, y) are the renderer's business and kept as text.
  }
  return true;
}

}  // namespace

// Names match exactly, in lower case, while hex digits may be in either case. out is written only
// on success.
bool ParseTagColor(std::u16string_view value, Color32& out) {
  value = Trim(value);
  if (!value.empty() && value[0] == '#') {
    if (value.size() != 7 && value.size() != 9) return false;
    uint8_t c[4] = {0, 0, 0, 255};
    // Each step reads two digits after the '#'. "#FF8000" gives 255, 128 and 0 for i = 0, 2 and 4,
    // then stops, leaving alpha at 255; two more digits fill c[3].
    for (size_t i = 0; i + 1 < value.size(); i += 2) {
      int hi = Hex(value[i + 1]), lo = i + 2 < value.size() ? Hex(value[i + 2]) : -1;
      if (hi < 0 || lo < 0) return false;
      c[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out = {c[0], c[1], c[2], c[3]};
    return true;
  }
  struct Named {
    const char* name;
    Color32 c;
  };
  static const Named kNames[] = {
      {"aqua", {0, 255, 255, 255}},      {"black", {0, 0, 0, 255}},         {"blue", {0, 0, 255, 255}},
      {"brown", {165, 42, 42, 255}},     {"cyan", {0, 255, 255, 255}},      {"darkblue", {0, 0, 160, 255}},
      {"fuchsia", {255, 0, 255, 255}},   {"green", {0, 128, 0, 255}},       {"grey", {128, 128, 128, 255}},
      {"gray", {128, 128, 128, 255}},    {"lightblue", {173, 216, 230, 255}}, {"lime", {0, 255, 0, 255}},
      {"magenta", {255, 0, 255, 255}},   {"maroon", {128, 0, 0, 255}},      {"navy", {0, 0, 128, 255}},
      {"olive", {128, 128, 0, 255}},     {"orange", {255, 165, 0, 255}},    {"purple", {128, 0, 128, 255}},
      {"red", {255, 0, 0, 255}},         {"silver", {192, 192, 192, 255}},  {"teal", {0, 128, 128, 255}},
      {"white", {255, 255, 255, 255}},   {"yellow", {255, 255, 0, 255}},
  };
  std::string a = Ascii(value);
  for (const auto& n : kNames)
    if (a == n.name) {
      out = n.c;
      return true;
    }
  return false;
}

// out is overwritten, so one object can be reused between calls. The three per-unit arrays match
// the input's length, and styles[0] is the default style, which makes index 0 valid even for plain
// text.
void ParseRichText(std::u16string_view units, bool richText, ParsedText& out) {
  out.units.assign(units.begin(), units.end());
  out.kind.assign(units.size(), 0);
  out.style.assign(units.size(), 0);
  out.styles.clear();
  out.styles.push_back({});
  out.quads.clear();
  if (!richText) return;
  std::vector<Open> stack;
  TextStyle cur;
  uint16_t curIndex = 0;
  // Reuses an equal style already in the list, so leaving a tag returns to the earlier index
  // instead of adding a copy.
  auto setStyle = [&](const TextStyle& s) {
    cur = s;
    auto it = std::find(out.styles.begin(), out.styles.end(), s);
    if (it == out.styles.end()) {
      out.styles.push_back(s);
      it = out.styles.end() - 1;
    }
    curIndex = static_cast<uint16_t>(it - out.styles.begin());
  };
  constexpr size_t kMaxTag = 256;
  constexpr size_t npos = std::u16string_view::npos;
  // The next '>' and '<' are remembered, not searched for from every '<': a text of many '<'
  // (chat from other players) stays linear.
  size_t close = 0, nextOpen = 0;
  for (size_t i = 0; i < units.size();) {
    if (units[i] != '<') {
      out.style[i++] = curIndex;
      continue;
    }
    // Searches again only once the scan has passed the remembered position. npos is final: no such
    // character remains ahead.
    if (close != npos && close <= i) close = units.find('>', i + 1);
    if (nextOpen != npos && nextOpen <= i) nextOpen = units.find('<', i + 1);
    // A tag needs a '>' at most 256 units on with no other '<' before it. In "a<b<i>x" the '<' at
    // 1 sees another at 3 before the '>' at 5 and stays text; the one at 3 opens italic.
    bool tag = close != npos && close - i <= kMaxTag && (nextOpen == npos || nextOpen > close);
    std::u16string_view inner = tag ? units.substr(i + 1, close - i - 1) : std::u16string_view{};
    bool ok = false;
    TextStyle next = cur;
    bool isQuad = false;
    TextQuad quad;
    if (tag && !inner.empty() && inner[0] == '/') {
      std::u16string_view name = inner.substr(1);
      Tag want{};
      bool known = true;
      if (name == u"b") want = Tag::Bold;
      else if (name == u"i") want = Tag::Italic;
      else if (name == u"color") want = Tag::Color;
      else if (name == u"size") want = Tag::Size;
      else known = false;
      // A closing tag must close the innermost open one; anything else is text.
      if (known && !stack.empty() && stack.back().tag == want) {
        // Only the innermost tag reaches this point: in "<b><i>x</b>" the top of the stack is
        // italic, so "</b>" remains visible text.
        next = stack.back().before;
        stack.pop_back();
        ok = true;
      }
    } else if (tag) {
      if (inner == u"b") {
        stack.push_back({Tag::Bold, cur});
        next.bold = true;
        ok = true;
      } else if (inner == u"i") {
        stack.push_back({Tag::Italic, cur});
        next.italic = true;
        ok = true;
      } else if (inner.substr(0, 6) == u"color=") {
        Color32 c;
        if (ParseTagColor(inner.substr(6), c)) {
          stack.push_back({Tag::Color, cur});
          next.hasColor = true;
          next.color = c;
          ok = true;
        }
      } else if (inner.substr(0, 5) == u"size=") {
        float v = 0;
        // Sizes must be positive whole numbers; "size=12.5" leaves the tag as text. The cap below
        // keeps the conversion to int in range.
        if (ParseNumber(inner.substr(5), v) && v > 0 && v == std::floor(v)) {
          stack.push_back({Tag::Size, cur});
          next.size = static_cast<int>(std::min(v, 100000.0f));
          ok = true;
        }
      } else if (inner.substr(0, 4) == u"quad" && ParseQuad(inner, quad)) {
        // A quad stands alone: it pushes nothing on the stack and leaves the style unchanged.
        ok = isQuad = true;
      }
    }
    if (!ok) {
      out.style[i++] = curIndex;  // a literal '<'
      continue;
    }
    // The tag's own units keep the style from before it; the new one starts after '>'. In
    // "<b>A</b>" units 0-2 have style 0, while 'A' and the closing tag have style 1.
    for (size_t k = i; k <= close; ++k) {
      out.kind[k] = 1;
      out.style[k] = curIndex;
    }
    if (isQuad) {
      out.kind[i] = 2;
      quad.unit = i;
      out.quads.push_back(quad);
    }
    setStyle(next);
    i = close + 1;
  }
}

}  // namespace engine
