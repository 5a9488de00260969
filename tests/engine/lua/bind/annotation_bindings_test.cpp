// The language server annotations describe the engine classes scripts use.
#include "engine/lua/annotations.h"
#include "engine/lua/registry.h"
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

using ::testing::HasSubstr;

TEST(EngineAnnotationsTest, DescribeEngineClasses) {
  // Linking comes before RunBindings, and both before generating, since the text is built from
  // what the registry holds at that moment. No Lua state is needed.
  engine::lua::LinkEngineBindings();
  auto& registry = engine::lua::Registry::Global();
  registry.RunBindings();
  const std::string text = engine::lua::GenerateAnnotations(registry);
  // These are substrings, so the class lines pin the base class as well as the name. A question
  // mark after a return type marks a result that may be nil, as with a lookup that finds nothing.
  for (const char* expected : {
           "---@class Text : Graphic",
           "---@field text string",
           "---@class RectTransform : Transform",
           "---@field sizeDelta Vector2",
           "---@class Vector3",
           "---@enum Ease",
           "---@param nameOrPath string",
           "---@return Component?\nfunction SceneObject:GetComponent(type) end",
           "---@return SceneObject?\nfunction SceneObject.Find(nameOrPath) end",
           "---@return Sequence?\nfunction Tween.NewSequence() end",
       })
    EXPECT_THAT(text, HasSubstr(expected)) << expected;
}

// Binding files that derive from engine classes ask for them first; that must not register twice.
TEST(EngineAnnotationsTest, RequiringTheEngineBindingsAgainAddsNothing) {
  engine::lua::LinkEngineBindings();
  auto& registry = engine::lua::Registry::Global();
  registry.RunBindings();
  // The registry is process-wide, so the count is taken after RunBindings and compared with
  // itself, not with a fixed number.
  const size_t classes = registry.classes().size();
  engine::lua::RequireEngineBindings(registry);
  EXPECT_EQ(registry.classes().size(), classes);
  // A repeated registration could leave the class count alone and still append a second overload
  // to a function, so one static and one method are checked too.
  EXPECT_EQ(registry.Find("Vector3")->statics.at("Dot").overloads.size(), 1u);
  EXPECT_EQ(registry.Find("Sequence")->methods.at("Append").overloads.size(), 1u);
}

}  // namespace
}  // namespace bindtest
