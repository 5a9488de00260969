// Small helpers shared by the update library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/stream.h"
#include "update/FileItem.h"

namespace BundleSolution {

class Util {
 public:
  // Reads until count bytes are in buffer (from offset 0) or a read returns 0.
  static int ReadFile(engine::Stream& stream, uint8_t* buffer, int count);
  static void WriteFile(engine::Stream& stream, std::span<const uint8_t> buffer);
  // start + scale * (i / imax); start + scale when imax is 0.
  static float CalculateProgress(float start, float scale, int64_t i, int64_t imax);
  static std::vector<uint8_t> ToBigEndianByteArray(int32_t value);
  static std::vector<uint8_t> ToBigEndianByteArray(uint32_t value);
  static std::vector<uint8_t> ToBigEndianByteArray(int64_t value);
  static std::string HashToString(std::span<const uint8_t> bytes);
  // The file's length, 0 when it does not exist.
  static int64_t GetFileSize(const std::string& path);

  // Decimal integer as the platform parses it: optional surrounding blanks, optional sign, digits,
  // no overflow.
  static bool TryParseInt64(std::string_view text, int64_t& value);

  template <class A, class B>
  static Pair<A, B> MakePair(A a, B b) {
    return Pair<A, B>(std::move(a), std::move(b));
  }
  template <class A, class B, class C>
  static Triple<A, B, C> MakeTriple(A a, B b, C c) {
    return Triple<A, B, C>(std::move(a), std::move(b), std::move(c));
  }
  // Copies length elements from index; throws std::out_of_range when they are not all there.
  template <class T>
  static std::vector<T> SubArray(std::span<const T> array, size_t index, size_t length) {
    if (index > array.size() || length > array.size() - index) throw std::out_of_range("SubArray: range outside the array");
    return std::vector<T>(array.begin() + static_cast<std::ptrdiff_t>(index),
                          array.begin() + static_cast<std::ptrdiff_t>(index + length));
  }
  template <class T>
  static std::vector<T> SubArray(const std::vector<T>& array, size_t index, size_t length) {
    return SubArray(std::span<const T>(array), index, length);
  }

  template <class Map, class K>
  static typename Map::mapped_type GetValueOrDefault(const Map& map, const K& key) {
    auto it = map.find(key);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
  }
  // With a default value, or with a provider that is called only on a miss.
  template <class Map, class K, class D>
  static typename Map::mapped_type GetValueOrDefault(const Map& map, const K& key, D&& fallback) {
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    if constexpr (std::is_invocable_v<D>) return fallback();
    else return typename Map::mapped_type(std::forward<D>(fallback));
  }
};

}  // namespace BundleSolution
