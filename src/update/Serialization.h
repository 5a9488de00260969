// The update library's compact big-endian binary encoding. Every read that runs out of bytes
// fails with engine::IOError("Bad file").
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/stream.h"
#include "update/FileItem.h"

namespace BundleSolution {

// The encoder of one value type; specialise it for a record to make it storable in lists,
// sets, maps and saved object files.
template <class T>
struct Codec;

// Holds no state: Write and Read pick the Codec of the type, and a container's Codec comes back
// here for its elements, so nested types unfold by recursion. No type tags are written, so a
// reader must ask for the same types in the same order as the writer. A vector of strings holding
// just "ab" becomes 00 00 00 01 (count), 00 00 00 02 (length), 61 62.
class Serialization {
 public:
  static void WriteInt32(engine::Stream& s, int32_t v);
  static int32_t ReadInt32(engine::Stream& s);
  static void WriteUInt32(engine::Stream& s, uint32_t v);
  static uint32_t ReadUInt32(engine::Stream& s);
  static void WriteInt64(engine::Stream& s, int64_t v);
  static int64_t ReadInt64(engine::Stream& s);
  // int32 length, then the bytes.
  static void WriteBytes(engine::Stream& s, std::span<const uint8_t> v);
  static std::vector<uint8_t> ReadBytes(engine::Stream& s);
  // The UTF-8 bytes as a byte array.
  static void WriteString(engine::Stream& s, std::string_view v);
  static std::string ReadString(engine::Stream& s);

  template <class T>
  static void Write(engine::Stream& s, const T& v) {
    Codec<T>::Write(s, v);
  }
  // T appears only in the return type, so callers must name it, as in Read<int64_t>(s). A type
  // without a Codec specialisation fails to compile, because the primary template is declared
  // without a body.
  template <class T>
  static T Read(engine::Stream& s) {
    return Codec<T>::Read(s);
  }

  // int32 count, then the elements. A negative count is a bad file.
  template <class T>
  static void WriteList(engine::Stream& s, const std::vector<T>& list) {
    WriteCount(s, list.size());
    for (const auto& x : list) Write(s, x);
  }
  template <class T>
  static std::vector<T> ReadList(engine::Stream& s) {
    int32_t n = ReadCount(s);
    std::vector<T> out;
    // A count of 5000 reserves 1024 slots and push_back grows the rest, so a damaged count cannot
    // claim a huge block before its elements have been read. A negative count has to be stopped in
    // ReadCount, since the cast to size_t would turn it into an enormous size.
    out.reserve(static_cast<size_t>(std::min(n, 1024)));  // the count is outside input
    for (int32_t i = 0; i < n; ++i) out.push_back(Read<T>(s));
    return out;
  }
  // Elements go out in iteration order: sorted for std::set, unspecified for std::unordered_set,
  // so equal unordered sets can give different bytes.
  template <class SetT>
  static void WriteSet(engine::Stream& s, const SetT& set) {
    WriteCount(s, set.size());
    for (const auto& x : set) Write(s, x);
  }
  template <class SetT>
  static SetT ReadSet(engine::Stream& s) {
    int32_t n = ReadCount(s);
    SetT out;
    // Repeated elements collapse but are still consumed: a count of 3 followed by 7, 7, 9 gives a
    // set of two and leaves the stream at the next field.
    for (int32_t i = 0; i < n; ++i) out.insert(Read<typename SetT::value_type>(s));
    return out;
  }
  template <class MapT>
  static void WriteMap(engine::Stream& s, const MapT& map) {
    WriteCount(s, map.size());
    for (const auto& [k, v] : map) {
      Write(s, k);
      Write(s, v);
    }
  }
  template <class MapT>
  static MapT ReadMap(engine::Stream& s) {
    int32_t n = ReadCount(s);
    MapT out;
    for (int32_t i = 0; i < n; ++i) {
      // Key and value are read in separate statements because function arguments are evaluated in
      // an unspecified order; read inside the insert call, they could be swapped.
      auto k = Read<typename MapT::key_type>(s);
      auto v = Read<typename MapT::mapped_type>(s);
      // The last of several equal keys wins: (1, a) then (1, b) leaves 1 mapped to b.
      out.insert_or_assign(std::move(k), std::move(v));
    }
    return out;
  }

  // Reads exactly count bytes or fails with "Bad file".
  static void ReadExact(engine::Stream& s, uint8_t* buffer, size_t count);

 private:
  static void WriteCount(engine::Stream& s, size_t n);
  static int32_t ReadCount(engine::Stream& s);
};

// The templates above use Codec<T> before these specialisations appear, which works because they
// are resolved on instantiation. A new specialisation must be declared before the first use of its
// type.
template <>
struct Codec<int32_t> {
  static void Write(engine::Stream& s, int32_t v) { Serialization::WriteInt32(s, v); }
  static int32_t Read(engine::Stream& s) { return Serialization::ReadInt32(s); }
};
template <>
struct Codec<uint32_t> {
  static void Write(engine::Stream& s, uint32_t v) { Serialization::WriteUInt32(s, v); }
  static uint32_t Read(engine::Stream& s) { return Serialization::ReadUInt32(s); }
};
template <>
struct Codec<int64_t> {
  static void Write(engine::Stream& s, int64_t v) { Serialization::WriteInt64(s, v); }
  static int64_t Read(engine::Stream& s) { return Serialization::ReadInt64(s); }
};
// This full specialisation is chosen over the vector<T> one below, so bytes are stored as one
// length-prefixed block. This header has no Codec for uint8_t that the element-by-element route
// could use.
template <>
struct Codec<std::vector<uint8_t>> {
  static void Write(engine::Stream& s, const std::vector<uint8_t>& v) { Serialization::WriteBytes(s, v); }
  static std::vector<uint8_t> Read(engine::Stream& s) { return Serialization::ReadBytes(s); }
};
template <>
struct Codec<std::string> {
  static void Write(engine::Stream& s, const std::string& v) { Serialization::WriteString(s, v); }
  static std::string Read(engine::Stream& s) { return Serialization::ReadString(s); }
};
// Lists nest: {{1, 2}, {}} is written as the int32 values 2, 2, 1, 2, 0, that is the outer count,
// the first list's count and elements, then the empty list's count.
template <class T>
struct Codec<std::vector<T>> {
  static void Write(engine::Stream& s, const std::vector<T>& v) { Serialization::WriteList(s, v); }
  static std::vector<T> Read(engine::Stream& s) { return Serialization::ReadList<T>(s); }
};
template <class T, class C, class A>
struct Codec<std::set<T, C, A>> {
  using Set = std::set<T, C, A>;
  static void Write(engine::Stream& s, const Set& v) { Serialization::WriteSet(s, v); }
  static Set Read(engine::Stream& s) { return Serialization::ReadSet<Set>(s); }
};
template <class T, class H, class E, class A>
struct Codec<std::unordered_set<T, H, E, A>> {
  using Set = std::unordered_set<T, H, E, A>;
  static void Write(engine::Stream& s, const Set& v) { Serialization::WriteSet(s, v); }
  static Set Read(engine::Stream& s) { return Serialization::ReadSet<Set>(s); }
};
template <class K, class V, class C, class A>
struct Codec<std::map<K, V, C, A>> {
  using Map = std::map<K, V, C, A>;
  static void Write(engine::Stream& s, const Map& v) { Serialization::WriteMap(s, v); }
  static Map Read(engine::Stream& s) { return Serialization::ReadMap<Map>(s); }
};
template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> {
  using Map = std::unordered_map<K, V, H, E, A>;
  static void Write(engine::Stream& s, const Map& v) { Serialization::WriteMap(s, v); }
  static Map Read(engine::Stream& s) { return Serialization::ReadMap<Map>(s); }
};
// Pair<string, list of string>, Triple<string, int64, int64> and any other pair or triple:
// the members in order.
template <class A, class B>
struct Codec<Pair<A, B>> {
  static void Write(engine::Stream& s, const Pair<A, B>& v) {
    Serialization::Write(s, v.first);
    Serialization::Write(s, v.second);
  }
  static Pair<A, B> Read(engine::Stream& s) {
    // Named locals fix the read order to match Write; two reads as constructor arguments could run
    // in either order.
    A a = Serialization::Read<A>(s);
    B b = Serialization::Read<B>(s);
    return Pair<A, B>(std::move(a), std::move(b));
  }
};
template <class A, class B, class C>
struct Codec<Triple<A, B, C>> {
  static void Write(engine::Stream& s, const Triple<A, B, C>& v) {
    Serialization::Write(s, v.first);
    Serialization::Write(s, v.second);
    Serialization::Write(s, v.third);
  }
  static Triple<A, B, C> Read(engine::Stream& s) {
    A a = Serialization::Read<A>(s);
    B b = Serialization::Read<B>(s);
    C c = Serialization::Read<C>(s);
    return Triple<A, B, C>(std::move(a), std::move(b), std::move(c));
  }
};
// A file item: name, size, hash.
template <>
struct Codec<FileItem> {
  static void Write(engine::Stream& s, const FileItem& v) {
    Serialization::WriteString(s, v.name);
    Serialization::WriteInt64(s, v.size);
    Serialization::WriteString(s, v.hash);
  }
  static FileItem Read(engine::Stream& s) {
    // The order must mirror Write: the strings carry their own lengths and the size is a bare
    // int64, so a swapped field would misread everything after it.
    std::string name = Serialization::ReadString(s);
    int64_t size = Serialization::ReadInt64(s);
    std::string hash = Serialization::ReadString(s);
    return FileItem(std::move(name), size, std::move(hash));
  }
};

}  // namespace BundleSolution
