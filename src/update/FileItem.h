// One entry of a file list, the generic pair and triple records, and the hash codes they combine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace BundleSolution {

// The string hash code the item hashes combine. The platform's was randomised per process; ours
// is FNV-1a over the UTF-8 bytes, so codes are the same in every run and on every machine.
int32_t StableStringHash(std::string_view text);

// Hash codes of the member types used in records, as the platform defines them for numbers.
inline int32_t GetHashCode(const std::string& v) { return StableStringHash(v); }
inline int32_t GetHashCode(std::string_view v) { return StableStringHash(v); }
inline int32_t GetHashCode(int32_t v) { return v; }
inline int32_t GetHashCode(uint32_t v) { return static_cast<int32_t>(v); }
inline int32_t GetHashCode(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) ^ static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32));
}
inline int32_t GetHashCode(bool v) { return v ? 1 : 0; }
template <class E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
int32_t GetHashCode(E v) {
  return static_cast<int32_t>(static_cast<std::underlying_type_t<E>>(v));
}
template <class T>
auto GetHashCode(const T& v) -> decltype(v.GetHashCode()) {
  return v.GetHashCode();
}
template <class T>
int32_t GetHashCode(const std::vector<T>& v) {
  uint32_t h = 17;
  for (const auto& x : v) h = h * 31u + static_cast<uint32_t>(GetHashCode(x));
  return static_cast<int32_t>(h);
}

// b + (a + b)(a + b + 1) / 2 in wrapping 32-bit arithmetic, the division truncating toward zero.
inline int32_t CombineHash(int32_t a, int32_t b) {
  uint32_t s = static_cast<uint32_t>(a) + static_cast<uint32_t>(b);
  int32_t p = static_cast<int32_t>(s * (s + 1u));
  return static_cast<int32_t>(static_cast<uint32_t>(b) + static_cast<uint32_t>(p / 2));
}
// c + s(s + 1) / 3 with s = a + b + c.
inline int32_t CombineHash(int32_t a, int32_t b, int32_t c) {
  uint32_t s = static_cast<uint32_t>(a) + static_cast<uint32_t>(b) + static_cast<uint32_t>(c);
  int32_t p = static_cast<int32_t>(s * (s + 1u));
  return static_cast<int32_t>(static_cast<uint32_t>(c) + static_cast<uint32_t>(p / 3));
}

struct FileItem {
  std::string name;  // within its location; holds no "/"
  int64_t size = 0;
  std::string hash;  // MD5 as 32 lowercase hexadecimal digits

  FileItem() = default;
  FileItem(std::string n, int64_t s, std::string h) : name(std::move(n)), size(s), hash(std::move(h)) {}
  bool operator==(const FileItem&) const = default;
  int32_t GetHashCode() const { return CombineHash(StableStringHash(name), StableStringHash(hash)); }
};

template <class A, class B>
struct Pair {
  A first{};
  B second{};
  Pair() = default;
  Pair(A a, B b) : first(std::move(a)), second(std::move(b)) {}
  bool operator==(const Pair&) const = default;
  int32_t GetHashCode() const {
    using BundleSolution::GetHashCode;
    return CombineHash(GetHashCode(first), GetHashCode(second));
  }
};

template <class A, class B, class C>
struct Triple {
  A first{};
  B second{};
  C third{};
  Triple() = default;
  Triple(A a, B b, C c) : first(std::move(a)), second(std::move(b)), third(std::move(c)) {}
  bool operator==(const Triple&) const = default;
  int32_t GetHashCode() const {
    using BundleSolution::GetHashCode;
    return CombineHash(GetHashCode(first), GetHashCode(second), GetHashCode(third));
  }
};

// For unordered containers of records.
struct RecordHash {
  template <class T>
  size_t operator()(const T& v) const {
    return static_cast<size_t>(static_cast<uint32_t>(v.GetHashCode()));
  }
};

}  // namespace BundleSolution
