// Binding files register themselves into the global registry; a state installs them all.
#include <gtest/gtest.h>

#include "engine/lua/registry.h"
#include "engine/lua/state.h"

namespace {

struct Greeter {
  static std::string Hello(const std::string& who) { return "hello " + who; }
};

int g_runs = 0;

}  // namespace

LUA_BINDINGS(GreeterForTest) {
  ++g_runs;
  r.Class<Greeter>("Sample.Greeter").Static("Hello", &Greeter::Hello, {"who"});
}

namespace {

TEST(GlobalBindingsTest, BindingFilesRunOnceAndAreInstalled) {
  engine::lua::State a, b;
  a.InstallBindings();
  b.InstallBindings();
  EXPECT_EQ(g_runs, 1);
  EXPECT_NE(engine::lua::Registry::Global().Find("Sample.Greeter"), nullptr);
  EXPECT_EQ(b.Call<std::string>("Sample.Greeter.Hello", "lua"), "hello lua");
}

}  // namespace
