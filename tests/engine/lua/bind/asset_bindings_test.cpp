// Engine assets from Lua: textures and their pixels, text, sprites, materials.
#include <memory>

#include "engine/assets/material.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

using ::testing::HasSubstr;

class AssetBindingsTest : public EngineLuaTest {};

TEST_F(AssetBindingsTest, TexturePixelsSurviveAPngRoundTrip) {
  // The red pixel sits in the last column and last row of a 4 x 2 texture, so swapped axes or a
  // flipped row order would move it. LoadImage takes over the size of the PNG, here from 1 x 1 to
  // 4 x 2, and a failed load leaves the texture as it was. Resize drops the old pixels to clear.
  Run(R"lua(
    local t = Texture2D.New(4, 2)
    assert(t.width == 4 and t.height == 2 and t.format == TextureFormat.RGBA32)
    t:SetPixel(3, 1, Color.New(1, 0, 0, 1))
    t:SetPixel(99, 99, Color.white)  -- ignored outside the texture
    t:Apply()
    local png = t:EncodeToPNG()
    assert(png:sub(1, 4) == "\137PNG", "PNG signature")
    local back = Texture2D.New(1, 1)
    assert(back:LoadImage(png) and back.width == 4 and back.height == 2)
    assert(back:GetPixel(3, 1) == Color.red and back:GetPixel(0, 0) == Color.clear)
    assert(not back:LoadImage("not an image") and back.width == 4)
    assert(back:Resize(8, 8) and back.width == 8 and back:GetPixel(3, 1) == Color.clear)
    tex = t
  )lua");
  // The script leaves its texture in a global so that the native object can be inspected after the
  // chunk has ended.
  auto* tex = Global<engine::Texture2D*>("tex");
  ASSERT_NE(tex, nullptr);
  EXPECT_EQ(tex->GetPixel32(3, 1), (engine::Color32{255, 0, 0, 255}));
  // Two SetPixel calls and one Apply leave the revision at 1, so pixel writes are not counted one
  // by one.
  EXPECT_EQ(tex->Revision(), 1u);
  EXPECT_THAT(ErrorOf("Texture2D.New(0, 4)"), HasSubstr("texture size must be positive"));
  EXPECT_THAT(ErrorOf("tex:Resize(-1, 4)"), HasSubstr("texture size must be positive"));
}

TEST_F(AssetBindingsTest, TextSpritesAndMaterials) {
  // The zero byte in the middle checks that text crosses into Lua by length; treated as a C string
  // it would stop after the first letter.
  SetGlobal("data", std::make_shared<engine::TextAsset>("cfg", std::vector<uint8_t>{'a', 0, 'b'}));
  SetGlobal("shader", engine::Shader::Create("UI/Default"));
  // Material.New accepts a shader or another material, and the second form must carry over colour,
  // properties, keywords and shader. Shader.Find has to return a value equal to the one pushed
  // from C++, and nil for an unknown name. The clip holds 4410 samples at 44100 per second, hence
  // 0.1 s.
  Run(R"lua(
    assert(data.text == "a\0b" and #data.bytes == 3 and data.name == "cfg" and data.memorySize >= 3)
    local sp = Sprite.Create(Texture2D.New(64, 32), Rect.New(0, 0, 32, 32), Vector2.New(0, 0))
    assert(sp.rect.width == 32 and sp.pivot == Vector2.zero and sp.pixelsPerUnit == 100 and sp.texture.width == 64)
    assert(Shader.Find("UI/Default") == shader and Shader.Find("none") == nil)
    local m = Material.New(shader)
    m.color = Color.blue
    m:SetFloat("_Cutoff", 0.5)
    m:SetColor("_Tint", Color.green)
    m:EnableKeyword("GLOW")
    local copy = Material.New(m)
    assert(copy.color == Color.blue and copy:GetFloat("_Cutoff") == 0.5 and copy:GetColor("_Tint") == Color.green)
    assert(copy:IsKeywordEnabled("GLOW") and copy.shader == shader and copy:HasProperty("_Tint"))
    local clip = AudioClip.Create("beep", 4410, 1, 44100)
    assert(math.abs(clip.length - 0.1) < 1e-6 and clip.channels == 1)
  )lua");
}

}  // namespace
}  // namespace bindtest
