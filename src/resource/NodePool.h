// Spare nodes of an unordered map, so that an entry removed and added again (an asset released
// and loaded again) costs no allocation in steady state.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace com::corvel::plugin::res {

template <class Map>
class NodePool {
 public:
  explicit NodePool(size_t keep = 16) : keep_(keep) {}

  // Erases key; its node is kept for a later Insert.
  bool Erase(Map& map, const typename Map::key_type& key) {
    auto node = map.extract(key);
    if (!node) return false;
    Keep(std::move(node));
    return true;
  }
  template <class It>
  void Erase(Map& map, It it) {
    Keep(map.extract(it));
  }
  // Inserts unless the key is there; returns whether it was inserted.
  template <class K, class V>
  bool Insert(Map& map, K&& key, V&& value) {
    if (spare_.empty()) return map.emplace(std::forward<K>(key), std::forward<V>(value)).second;
    auto node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = std::forward<K>(key);
    node.mapped() = std::forward<V>(value);
    auto result = map.insert(std::move(node));
    if (!result.inserted) Keep(std::move(result.node));
    return result.inserted;
  }
  void Clear() { spare_.clear(); }

 private:
  void Keep(typename Map::node_type node) {
    if (spare_.size() >= keep_) return;
    node.mapped() = typename Map::mapped_type();
    if (spare_.capacity() == 0) spare_.reserve(keep_);
    spare_.push_back(std::move(node));
  }
  size_t keep_;
  std::vector<typename Map::node_type> spare_;
};

}  // namespace com::corvel::plugin::res
