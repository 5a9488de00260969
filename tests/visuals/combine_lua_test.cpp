// The texture tools and the combiners as scripts reach them.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "engine/core/engine.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "visuals/combine/CombineComponents.h"

namespace {

// Runs Lua chunks against the registered combine components and the engine bindings, then checks
// what they leave behind. Each script stores its results in globals, mostly as strings, and the
// C++ side reads them back through Global, so a result declared local would be lost to the checks.
class CombineLuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterCombineComponents();
    engine::lua::LinkEngineBindings();
    state.InstallBindings();
  }
  // Copies the text before popping, since Lua's pointer is only good while the value is on the
  // stack. Booleans and nil have no string form here and give "<nil>", which is why scripts wrap
  // such results in tostring; a wrapped nil reads "nil".
  std::string Global(const char* name) {
    lua_getglobal(state.L(), name);
    const char* s = lua_tostring(state.L(), -1);
    std::string out = s ? s : "<nil>";
    lua_pop(state.L(), 1);
    return out;
  }
  // Declared before the Lua state, so it is destroyed after it.
  engine::Engine eng{std::make_shared<engine::VirtualClock>()};
  engine::lua::State state;
};

TEST_F(CombineLuaTest, ScriptsPackAtlasesAndStampWatermarks) {
  state.DoString(R"(
    local red, blue = Color.New(1, 0, 0, 1), Color.New(0, 0, 1, 1)
    local a = Texture2D.New(2, 1)
    a:SetPixel(0, 0, red) a:SetPixel(1, 0, red)
    local atlas = Texture2D.New(1, 1)
    packed = tostring(PetTexturePacker.PackTextures(atlas, {a}, {Vector2.New(1, 0)}, 4, 3))
    size = atlas.width .. "x" .. atlas.height
    top = tostring(atlas:GetPixel(1, 2).r) .. tostring(atlas:GetPixel(0, 2).a)

    local back = Texture2D.New(5, 5)
    local up = Texture2D.New(1, 1)
    up:SetPixel(0, 0, blue)
    local out = TextureCombine.TextureOverlay(back, up, WaterMarkConrner.lowerRight, Vector2.New(1, 1))
    mark = tostring(out:GetPixel(3, 1).b) .. tostring(out:GetPixel(4, 1).b)
    local ok, err = pcall(TextureCombine.TextureOverlay, nil, up, WaterMarkConrner.uperLeft, Vector2.New(0, 0))
    nilError = err

    local min = TextureCombine.CombinTextures({atlas, a})
    combined = min.width .. "x" .. min.height
  )");
  EXPECT_EQ(Global("packed"), "true");
  EXPECT_EQ(Global("size"), "4x3");
  // The 2x1 texture at offset (1, 0) lands in the top row, y = 3 - 0 - 1 = 2, from x = 1; x = 0
  // stays transparent.
  EXPECT_EQ(Global("top"), "10");
  // Lower right with margin (1, 1): x = 5 - 1 - 1 = 3, y = 1.
  EXPECT_EQ(Global("mark"), "10");
  EXPECT_NE(Global("nilError").find("bad argument #1"), std::string::npos) << Global("nilError");
  EXPECT_EQ(Global("combined"), "4x3");
}

TEST_F(CombineLuaTest, ScriptsScaleBonesAndEmptyAnAvatar) {
  state.DoString(R"(
    local pet = SceneObject.New('Pet')
    local bone = SceneObject.New('Neck')
    bone.transform:SetParent(pet.transform, false)
    local scaler = pet:AddComponent('BoneScaler')
    scaler:AddSacleBone('Neck', 2)
    local combiner = pet:AddComponent('SkinnedMeshCombine')
    combiner:ClearParts()
    avatar = tostring(combiner.SkinnedAvatarRenderer)
  )");
  // The scale is read only after a full frame, which gives BoneScaler its turn to write it.
  eng.Step(1.0 / 60);
  // The first chunk's locals are gone, so the pet is looked up again by name.
  state.DoString(R"(
    scale = tostring(SceneObject.Find('Pet').transform:Find('Neck').localScale.x)
  )");
  EXPECT_EQ(Global("scale"), "2");
  EXPECT_EQ(Global("avatar"), "nil");  // no combine yet, so no avatar renderer
}

}  // namespace
