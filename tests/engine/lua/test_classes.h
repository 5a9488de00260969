// Small host classes that exercise every kind of member the binding layer offers.
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/event.h"
#include "engine/lua/registry.h"

namespace testlua {

enum class Kind { Small = 1, Large = 2 };

struct Vec3 {
  double x = 0, y = 0, z = 0;
  Vec3() = default;
  Vec3(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  double Length() const { return std::sqrt(x * x + y * y + z * z); }
  bool operator==(const Vec3&) const = default;
};

class Counter {
 public:
  static inline int instances = 0;
  static inline int limit = 10;
  static constexpr int kMax = 99;

  explicit Counter(int start = 0) : count_(start) { ++instances; }
  Counter(const Counter& o) : name(o.name), step(o.step), count_(o.count_) { ++instances; }
  ~Counter() { --instances; }

  int Add(int n) { return count_ += n * step; }
  int Add(int a, int b) { return count_ += a + b; }
  int Add(const std::string& s) { return count_ += static_cast<int>(s.size()); }
  int Count() const { return count_; }
  Kind kind() const { return count_ > 5 ? Kind::Large : Kind::Small; }
  // Calls the callback with the count and keeps what it returns.
  int Apply(const std::function<int(int)>& f) { return count_ = f(count_); }
  void Fail() { throw std::runtime_error("counter broke"); }
  void Set(int n) {
    count_ = n;
    onChanged.Invoke(n);
  }

  std::string name = "counter";
  int step = 1;
  const std::string tag = "fixed";
  engine::Event<int> onChanged;
  std::function<void()> stored;  // a callback kept for later

 private:
  int count_;
};

// An engine object: destroyed instances read as dead from Lua.
class Node : public engine::Object {
 public:
  explicit Node(std::string name) : engine::Object(std::move(name)) {}
  std::string_view TypeName() const override { return "Node"; }
  virtual std::string Describe() const { return "node " + Name(); }
  engine::Event<std::string> onRenamed;

  // The scene of the tests: owns every node made through Create.
  static std::vector<std::shared_ptr<Node>>& Scene() {
    static std::vector<std::shared_ptr<Node>> s;
    return s;
  }
};

class Leaf : public Node {
 public:
  using Node::Node;
  std::string_view TypeName() const override { return "Leaf"; }
  std::string Describe() const override { return "leaf " + Name(); }
  int Depth() const { return 2; }
};

// The registry of the test classes (registered once per process).
engine::lua::Registry& TestRegistry();

}  // namespace testlua
