// Registration of the test classes, written the way a binding file of the host is.
#include <optional>

#include "test_classes.h"

namespace testlua {

namespace {
// A named function, because the Static<&MakeCounter> form below takes its target as a template
// argument.
std::shared_ptr<Counter> MakeCounter(int n) { return std::make_shared<Counter>(n); }

void Register(engine::lua::Registry& r) {
  // Add and __add compute the same sum, so Vec3.Add(a, b) and a + b agree. __eq goes by the
  // components, so two separate vectors with equal x, y and z compare equal in Lua.
  r.Value<Vec3>("Vec3")
      .Constructor<double, double, double>({"x", "y", "z"})
      .Field("x", &Vec3::x)
      .Field("y", &Vec3::y)
      .Field("z", &Vec3::z)
      .Method("Length", &Vec3::Length)
      .Static("Add", [](const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }, {"a", "b"})
      .Meta("__add", [](const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); })
      .Meta("__eq", [](const Vec3& a, const Vec3& b) { return a == b; });

  r.Enum<Kind>("Test.Kind").Value("Small", Kind::Small).Value("Large", Kind::Large);

  // The casts are needed because &Counter::Add alone is ambiguous between three overloads. All
  // three share one Lua name, and the arguments of a call decide between them. Reset without an
  // argument sets 0, and since it goes through Set it also raises onChanged. tag is a const
  // member, so it can be read but not assigned.
  r.Class<Counter>("Test.Counter")
      .Constructor<int>({"start"})
      .Method("Add", static_cast<int (Counter::*)(int)>(&Counter::Add), {"n"})
      .Method("Add", static_cast<int (Counter::*)(int, int)>(&Counter::Add), {"a", "b"})
      .Method("Add", static_cast<int (Counter::*)(const std::string&)>(&Counter::Add), {"text"})
      .Method("Apply", &Counter::Apply, {"f"})
      .Method<&Counter::Fail>("Fail")
      .Method<&Counter::Set>("Set", {"n"})
      .Method("Store", [](Counter& c, std::function<void()> f) { c.stored = std::move(f); }, {"f"})
      .Method("Reset", [](Counter& c, std::optional<int> to) { c.Set(to.value_or(0)); }, {"to"})
      .Method("Sum", [](const Counter&, const std::vector<int>& xs) {
         int s = 0;
         for (int x : xs) s += x;
         return s;
       }, {"values"})
      .Method("Range", [](const Counter&, int n) {
         // Counts from 1 to n inclusive: 3 gives {1, 2, 3}, and zero or a negative n gives an
         // empty list.
         std::vector<int> v;
         for (int i = 1; i <= n; ++i) v.push_back(i);
         return v;
       }, {"n"})
      .Property("Count", &Counter::Count)
      .Property("kind", &Counter::kind)
      .Field("name", &Counter::name)
      .Field("step", &Counter::step)
      .Field("tag", &Counter::tag)
      .Event("onChanged", &Counter::onChanged)
      .Static<&MakeCounter>("Make", {"n"})
      // Reads its own arguments and pushes its own results: them all, then their count.
      .Static("Echo", [](lua_State* L) -> engine::lua::Pushed {
         // The count is taken before the pushes, which raise the top themselves. Echo("a", "b")
         // pushes "a", "b" and 2, and reports n + 1 = 3 results.
         const int n = lua_gettop(L);
         for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
         lua_pushinteger(L, n);
         return {n + 1};
       }, {"first", "second"})
      .Static("ArgCount", [](lua_State* L) { return lua_gettop(L); })
      .StaticProperty("Instances", [] { return Counter::instances; })
      .StaticField("Limit", &Counter::limit)
      .Constant("Max", Counter::kMax);

  r.Class<Node>("Test.Scene.Node")
      .Method("Describe", &Node::Describe)
      .Property("name", [](const Node& n) { return n.Name(); },
                [](Node& n, const std::string& v) {
                  // The name changes before the event is raised, so a listener that reads the node
                  // already sees the new name.
                  n.SetName(v);
                  n.onRenamed.Invoke(v);
                })
      .Event("onRenamed", &Node::onRenamed)
      .Static("Create", [](const std::string& name) -> Node* {
         // The scene takes ownership first and the raw pointer is handed out afterwards. The node
         // therefore lives until the fixture clears the scene, whatever Lua does with its
         // reference. Own, by contrast, returns a shared_ptr that the scene never holds.
         Node::Scene().push_back(std::make_shared<Node>(name));
         return Node::Scene().back().get();
       }, {"name"})
      .Static("CreateLeaf", [](const std::string& name) -> Node* {
         Node::Scene().push_back(std::make_shared<Leaf>(name));
         return Node::Scene().back().get();
       }, {"name"})
      .Static("Destroy", [](Node* n) { if (n) n->DestroyNow(); }, {"node"})
      .Static("Own", [](const std::string& name) { return std::make_shared<Node>(name); }, {"name"});

  r.Class<Leaf>("Test.Scene.Leaf").Base<Node>().Method("Depth", &Leaf::Depth);
}
}  // namespace

engine::lua::Registry& TestRegistry() {
  static engine::lua::Registry r;
  // A function-local static is initialised once, so Register runs on the first call and later
  // calls return the same filled registry. r is declared first because the initialiser fills it.
  static bool done = (Register(r), true);
  (void)done;
  return r;
}

}  // namespace testlua
