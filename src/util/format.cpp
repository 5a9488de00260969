/*
 * Expands composite format strings. FormatComposite walks the text once, copying literals and
 * doubled braces, and parses each item into an index, an optional alignment width and an optional
 * specifier. ApplySpec turns the chosen argument into text, falling back to FormatArg::ToString
 * where no numeric format applies, and the result is padded to the width. Malformed input ends in
 * Bad, which throws, so a caller gets either the complete text or an exception.
 */
#include "util/format.h"

#include <cmath>
#include <cstdio>
#include <fmt/format.h>

namespace util {

namespace {

[[noreturn]] void Bad(std::string_view format, const char* why) {
  throw FormatError(fmt::format("Input string was not in a correct format. ({}: \"{}\")", why, format));
}

std::string FormatDouble(double v) {
  // NaN and the infinities are handled first because fmt would spell them "nan" and "inf".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  // Shortest text that reads back as the same value, without a trailing ".0".
  std::string s = fmt::format("{}", v);
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// Expects bare digits, since a sign would be counted as one: "-123" would become "-,123". A comma
// follows a digit when a multiple of three digits remains, so "1234567" becomes "1,234,567".
std::string GroupThousands(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out.push_back(digits[static_cast<size_t>(i)]);
    int rest = n - 1 - i;
    if (rest > 0 && rest % 3 == 0) out.push_back(',');
  }
  return out;
}

std::string ApplySpec(const FormatArg& arg, std::string_view spec, std::string_view format) {
  if (spec.empty()) return arg.ToString();
  char kind = spec[0];
  // -1 means that no precision was given, which lets each case choose its own default: "F" prints
  // two decimals, "F0" none.
  int precision = -1;
  if (spec.size() > 1) {
    precision = 0;
    for (char c : spec.substr(1)) {
      if (c < '0' || c > '9') return arg.ToString();  // custom pattern: not supported, plain text
      precision = precision * 10 + (c - '0');
      // Checking after each digit also keeps a long run of digits from overflowing the int.
      if (precision > 99) Bad(format, "precision too large");
    }
  }
  const auto& v = arg.value();
  bool isInt = std::holds_alternative<int64_t>(v) || std::holds_alternative<uint64_t>(v);
  bool isNum = isInt || std::holds_alternative<double>(v);
  // Text, booleans and null ignore the specifier.
  if (!isNum) return arg.ToString();
  // Integers beyond 2^53 can lose their low digits here, so D and X below work from the stored
  // integer instead of d.
  double d = std::holds_alternative<double>(v) ? std::get<double>(v)
             : std::holds_alternative<int64_t>(v) ? static_cast<double>(std::get<int64_t>(v))
                                                  : static_cast<double>(std::get<uint64_t>(v));
  switch (kind) {
    case 'F': case 'f':
      return fmt::format("{:.{}f}", d, precision < 0 ? 2 : precision);
    case 'N': case 'n': {
      // The sign is left out until the digits are grouped, so -1234.5 passes through as "1234.50"
      // and comes out as "-1,234.50". With precision 0 there is no dot and intPart takes the whole
      // text.
      std::string s = fmt::format("{:.{}f}", std::fabs(d), precision < 0 ? 2 : precision);
      auto dot = s.find('.');
      std::string intPart = s.substr(0, dot), frac = dot == std::string::npos ? "" : s.substr(dot);
      std::string out(d < 0 ? "-" : "");
      out += GroupThousands(intPart);
      out += frac;
      return out;
    }
    case 'D': case 'd': {
      if (!isInt) Bad(format, "D needs an integer");
      bool neg = std::holds_alternative<int64_t>(v) && std::get<int64_t>(v) < 0;
      // Negates in unsigned arithmetic, because the lowest int64_t value has no positive
      // counterpart and negating it as signed would overflow.
      std::string digits = std::holds_alternative<int64_t>(v)
                               ? std::to_string(neg ? -static_cast<uint64_t>(std::get<int64_t>(v))
                                                    : static_cast<uint64_t>(std::get<int64_t>(v)))
                               : std::to_string(std::get<uint64_t>(v));
      // The precision counts digits without the sign: -5 with "D3" gives "-005".
      if (precision > static_cast<int>(digits.size())) digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
      return (neg ? "-" : "") + digits;
    }
    case 'X': case 'x': {
      if (!isInt) Bad(format, "X needs an integer");
      // A negative value prints as its 64-bit two's complement, so -1 with "X" gives sixteen F
      // digits.
      uint64_t u = std::holds_alternative<int64_t>(v) ? static_cast<uint64_t>(std::get<int64_t>(v)) : std::get<uint64_t>(v);
      std::string s = kind == 'X' ? fmt::format("{:X}", u) : fmt::format("{:x}", u);
      if (precision > static_cast<int>(s.size())) s.insert(0, static_cast<size_t>(precision) - s.size(), '0');
      return s;
    }
    case 'E': case 'e':
      return kind == 'E' ? fmt::format("{:.{}E}", d, precision < 0 ? 6 : precision)
                         : fmt::format("{:.{}e}", d, precision < 0 ? 6 : precision);
    case 'P': case 'p':
      // Scales to percent before rounding: 0.125 gives "12.50 %".
      return fmt::format("{:.{}f} %", d * 100.0, precision < 0 ? 2 : precision);
    case 'G': case 'g':
      return precision <= 0 ? arg.ToString() : fmt::format("{:.{}g}", d, precision);
    default:
      return arg.ToString();
  }
}

}  // namespace

std::string FormatArg::ToString() const {
  struct V {
    // Null becomes empty text, which an alignment width still pads.
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(bool b) const { return b ? "True" : "False"; }
    std::string operator()(int64_t i) const { return std::to_string(i); }
    std::string operator()(uint64_t u) const { return std::to_string(u); }
    std::string operator()(double d) const { return FormatDouble(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(V{}, v_);
}

std::string FormatComposite(std::string_view format, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  size_t i = 0, n = format.size();
  while (i < n) {
    char c = format[i];
    if (c == '}') {
      // A closing brace outside an item is legal only when doubled, and the pair yields one brace.
      if (i + 1 < n && format[i + 1] == '}') { out.push_back('}'); i += 2; continue; }
      Bad(format, "unmatched '}'");
    }
    if (c != '{') { out.push_back(c); ++i; continue; }
    if (i + 1 < n && format[i + 1] == '{') { out.push_back('{'); i += 2; continue; }
    ++i;
    // index
    size_t idx = 0;
    // Tells "{0}" from "{}", since idx is 0 in both cases.
    bool any = false;
    while (i < n && format[i] >= '0' && format[i] <= '9') {
      idx = idx * 10 + static_cast<size_t>(format[i] - '0');
      if (idx > 1000000) Bad(format, "index too large");
      any = true;
      ++i;
    }
    if (!any) Bad(format, "missing argument index");
    while (i < n && format[i] == ' ') ++i;
    // alignment
    int width = 0;
    bool left = false;
    if (i < n && format[i] == ',') {
      ++i;
      while (i < n && format[i] == ' ') ++i;
      if (i < n && format[i] == '-') { left = true; ++i; }
      bool w = false;
      while (i < n && format[i] >= '0' && format[i] <= '9') {
        width = width * 10 + (format[i] - '0');
        if (width > 100000) Bad(format, "width too large");
        w = true;
        ++i;
      }
      if (!w) Bad(format, "missing alignment width");
      while (i < n && format[i] == ' ') ++i;
    }
    std::string spec;
    if (i < n && format[i] == ':') {
      ++i;
      // The first '}' ends the item, so a specifier can't contain one, while "{{" adds a single
      // '{' to it.
      while (i < n && format[i] != '}') {
        if (format[i] == '{') {
          if (i + 1 < n && format[i + 1] == '{') { spec.push_back('{'); i += 2; continue; }
          Bad(format, "'{' inside a format item");
        }
        spec.push_back(format[i++]);
      }
    }
    if (i >= n || format[i] != '}') Bad(format, "unterminated format item");
    ++i;
    // Checked only once the item has parsed, so a syntax error in the item is reported before a
    // missing argument.
    if (idx >= args.size()) Bad(format, "argument index out of range");
    std::string text = ApplySpec(args[idx], spec, format);
    // The width is a minimum, counted in bytes, and longer text is never cut. "{0,-8}" with "abc"
    // appends five spaces; "{0,8}" puts them in front.
    if (static_cast<int>(text.size()) < width) {
      std::string pad(static_cast<size_t>(width) - text.size(), ' ');
      text = left ? text + pad : pad + text;
    }
    out += text;
  }
  return out;
}

}  // namespace util
