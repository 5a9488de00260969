// Ordinal ignore-case keys: two names are the same key when their UTF-16 units, each upper-cased
// on its own (simple case mapping), are equal. Tables keep the order in which keys were added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "update/Errors.h"

namespace BundleSolution {

// UTF-8 to UTF-16; invalid sequences become U+FFFD. `valid` (when given) tells whether any did.
std::u16string ToUtf16(std::string_view utf8, bool* valid = nullptr);
std::string ToUtf8(std::u16string_view utf16);
bool IsValidUtf8(std::string_view utf8);

// Upper-cases each UTF-16 unit in place (surrogates stay as they are).
void UpperCaseUnits(std::u16string& text);
// The comparison key of a UTF-8 name.
std::u16string FoldCase(std::string_view utf8);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);

// The hash of a key's folded UTF-16 units; equal keys (ignoring case) hash equally.
uint64_t FoldedHash(std::string_view utf8);
uint64_t FoldedHash(std::u16string_view folded);
bool IsAscii(std::string_view text);

// A map with ordinal ignore-case string keys that enumerates in insertion order, as the
// platform's dictionaries do when nothing is removed. Keys live in one pool and the table is
// open-addressed, so a package index of tens of thousands of names costs few allocations.
template <class V>
class IgnoreCaseDictionary {
 public:
  // Throws DuplicateKeyError when the key (after folding) is present.
  void Add(std::string_view key, V value) { Insert(FoldedHash(key), key, std::move(value), false); }
  // With the hash of the folded key already known to the caller.
  void AddHashed(uint64_t hash, std::string_view key, V value) { Insert(hash, key, std::move(value), false); }
  // Replaces the value of a present key (keeping its first spelling and place) or adds it.
  void Set(std::string_view key, V value) { Insert(FoldedHash(key), key, std::move(value), true); }

  const V* Find(std::string_view key) const {
    if (entries_.empty()) return nullptr;
    size_t i = Probe(FoldedHash(key), key);
    return table_[i] ? &entries_[table_[i] - 1].value : nullptr;
  }
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }
  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  void Reserve(size_t n) {
    entries_.reserve(n);
    if (n * 2 > table_.size()) Rehash(n * 2);
  }
  std::string_view KeyAt(size_t i) const { return std::string_view(pool_).substr(entries_[i].offset, entries_[i].length); }
  const V& ValueAt(size_t i) const { return entries_[i].value; }

  // Iterates (key, value) pairs in insertion order.
  class Range {
   public:
    explicit Range(const IgnoreCaseDictionary& d) : d_(d) {}
    struct Iterator {
      const IgnoreCaseDictionary* d;
      size_t i;
      std::pair<std::string_view, const V&> operator*() const { return {d->KeyAt(i), d->ValueAt(i)}; }
      Iterator& operator++() {
        ++i;
        return *this;
      }
      bool operator!=(const Iterator& o) const { return i != o.i; }
    };
    Iterator begin() const { return {&d_, 0}; }
    Iterator end() const { return {&d_, d_.Size()}; }

   private:
    const IgnoreCaseDictionary& d_;
  };
  Range Entries() const { return Range(*this); }

 private:
  struct Entry {
    uint32_t offset;
    uint32_t length;
    uint64_t hash;
    V value;
  };

  // The slot holding the key, or the empty slot where it would go.
  size_t Probe(uint64_t hash, std::string_view key) const {
    size_t mask = table_.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
      uint32_t at = table_[i];
      if (!at) return i;
      const Entry& e = entries_[at - 1];
      if (e.hash == hash && EqualsIgnoreCase(KeyAt(at - 1), key)) return i;
    }
  }
  void Rehash(size_t minimum) {
    size_t size = 16;
    while (size < minimum) size *= 2;
    table_.assign(size, 0);
    size_t mask = size - 1;
    for (size_t n = 0; n < entries_.size(); ++n) {
      size_t i = static_cast<size_t>(entries_[n].hash) & mask;
      while (table_[i]) i = (i + 1) & mask;
      table_[i] = static_cast<uint32_t>(n + 1);
    }
  }
  void Insert(uint64_t hash, std::string_view key, V value, bool replace) {
    if ((entries_.size() + 1) * 2 > table_.size()) Rehash((entries_.size() + 1) * 2);
    size_t i = Probe(hash, key);
    if (table_[i]) {
      if (!replace) throw DuplicateKeyError(std::string(key));
      entries_[table_[i] - 1].value = std::move(value);
      return;
    }
    entries_.push_back(Entry{static_cast<uint32_t>(pool_.size()), static_cast<uint32_t>(key.size()), hash, std::move(value)});
    pool_.append(key);
    table_[i] = static_cast<uint32_t>(entries_.size());
  }

  std::string pool_;
  std::vector<Entry> entries_;
  std::vector<uint32_t> table_;
};

}  // namespace BundleSolution
