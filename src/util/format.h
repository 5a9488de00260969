// Composite format strings of the "{0}" kind: positional arguments, "{0:F2}", "{0:D2}",
// "{0,-8}" alignment and "{{" / "}}" escapes.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace util {

class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument of a composite format; holds numbers, text, booleans or null.
class FormatArg {
 public:
  using Value = std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string>;
  FormatArg() = default;
  FormatArg(std::nullptr_t) {}
  FormatArg(bool v) : v_(v) {}
  FormatArg(double v) : v_(v) {}
  FormatArg(float v) : v_(static_cast<double>(v)) {}
  FormatArg(const char* v) : v_(std::string(v ? v : "")) {}
  FormatArg(std::string v) : v_(std::move(v)) {}
  FormatArg(std::string_view v) : v_(std::string(v)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) {
    if constexpr (std::is_signed_v<T>) v_ = static_cast<int64_t>(v);
    else v_ = static_cast<uint64_t>(v);
  }
  const Value& value() const { return v_; }
  // The argument's text form without a format specifier ("True"/"False" for booleans).
  std::string ToString() const;

 private:
  Value v_;
};

// Throws FormatError ("Input string was not in a correct format. ...") on a malformed format
// or an argument index beyond the arguments given.
std::string FormatComposite(std::string_view format, std::span<const FormatArg> args);

template <class... A>
std::string Format(std::string_view format, A&&... args) {
  const FormatArg list[] = {FormatArg(std::forward<A>(args))..., FormatArg()};
  return FormatComposite(format, std::span<const FormatArg>(list, sizeof...(A)));
}

}  // namespace util
