// Meshes of images and raw images, draw order and rect-mask clipping.
#include <cmath>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "ui_fixture.h"

namespace {

using namespace engine;

class GraphicMeshTest : public engine::testing::UiFixture {
 protected:
  // A 100 x 50 sprite in the upper-right part of a 200 x 100 texture, with a 10-pixel border.
  std::shared_ptr<Sprite> MakeSprite(glm::vec4 border = {10, 10, 10, 10}) {
    // The rect takes x 100..200 of 200 and y 50..100 of 100, so the sprite's texture coordinates
    // run from 0.5 to 1 on both axes. The UV checks below build on this.
    auto tex = std::make_shared<Texture2D>(200, 100);
    return std::make_shared<Sprite>(tex, Rect{100, 50, 100, 50}, glm::vec2{0.5f, 0.5f}, 100.0f, border);
  }
  // Only sets fields; the mesh is there to read after the next Frame().
  Image* MakeImage(Vector2 size, Image::Type type) {
    auto* img = Node("Image", nullptr, size)->AddComponent<Image>();
    img->SetSprite(MakeSprite());
    img->type = type;
    return img;
  }
  // Sums half the absolute cross product of each triangle, so winding does not matter. An 80 x 40
  // quad gives 1600 + 1600 = 3200. Gaps lower the sum and overlaps raise it, which lets one number
  // check how much of a rectangle is covered.
  static float Area(const CanvasRenderer& cr) {
    float a = 0;
    auto v = cr.vertices();
    auto idx = cr.indices();
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
      glm::vec3 p = v[idx[i]].position, q = v[idx[i + 1]].position, r = v[idx[i + 2]].position;
      a += std::abs((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)) * 0.5f;
    }
    return a;
  }
};

TEST_F(GraphicMeshTest, SimpleImageIsOneQuadAroundThePivotWithTheSpritesUvs) {
  auto* img = MakeImage({80, 40}, Image::Type::Simple);
  // With the pivot in the lower-left corner, local coordinates start at 0, so the quad runs from
  // (0, 0) to (80, 40). Vertex 0 is the lower-left corner and vertex 2 the one opposite.
  img->rectTransform()->pivot = {0, 0};
  Frame();
  auto* cr = img->canvasRenderer();
  ASSERT_NE(cr, nullptr) << "every graphic gets a CanvasRenderer";
  ASSERT_EQ(cr->vertices().size(), 4u);
  EXPECT_EQ(cr->vertices()[0].position, glm::vec3(0, 0, 0));
  EXPECT_EQ(cr->vertices()[2].position, glm::vec3(80, 40, 0));
  EXPECT_EQ(cr->vertices()[0].uv0, glm::vec2(0.5f, 0.5f));
  EXPECT_EQ(cr->vertices()[2].uv0, glm::vec2(1, 1));
  EXPECT_EQ(cr->texture, img->sprite->texture());
  EXPECT_EQ(cr->indices().size(), 6u);
}

TEST_F(GraphicMeshTest, SlicedKeepsBordersAndShrinksThemWhenTooSmall) {
  auto* img = MakeImage({200, 100}, Image::Type::Sliced);
  Frame();
  auto v = img->canvasRenderer()->vertices();
  ASSERT_EQ(v.size(), 36u) << "nine quads";
  // The centred rectangle starts at (-100, -50); adding the 10-pixel border gives (-90, -40).
  EXPECT_EQ(v[2].position, glm::vec3(-90, -40, 0)) << "the lower-left corner quad is the border's size";
  // The border ends 10 pixels into a sprite that starts at 100, hence 110 of the texture's 200
  // pixels.
  EXPECT_NEAR(v[2].uv0.x, 110.0f / 200, 1e-6);
  img->fillCenter = false;
  Frame();
  EXPECT_EQ(img->canvasRenderer()->vertices().size(), 32u) << "no centre";
  // Two borders of 10 need 20 pixels but only 10 are there, so each shrinks to 5. The four 5 x 5
  // corners alone then make up the area of 100, with the centre still switched off.
  img->rectTransform()->sizeDelta = {10, 10};
  Frame();
  EXPECT_NEAR(Area(*img->canvasRenderer()), 100, 1e-3) << "borders halve to fit a 10 x 10 rectangle and still cover it";
}

TEST_F(GraphicMeshTest, FillsCoverTheirShareOfTheRectangle) {
  struct Case {
    const char* what;
    Image::FillMethod method;
    int origin;
    float amount;
    // Expected area out of 100 x 40 = 4000. Three eighths is one quadrant of 1000 plus half of the
    // next, 500. That holds only because the sweep is scaled to the rectangle, so an eighth of a
    // turn ends in its corner; a true 45 degree ray would cut this wide quadrant unevenly.
    float area;
  } cases[] = {
      {"horizontal half", Image::FillMethod::Horizontal, 0, 0.5f, 2000},
      {"vertical quarter from the top", Image::FillMethod::Vertical, 1, 0.25f, 1000},
      {"radial quarter", Image::FillMethod::Radial360, 0, 0.25f, 1000},
      {"radial three eighths", Image::FillMethod::Radial360, 2, 0.375f, 1500},
      {"radial full", Image::FillMethod::Radial360, 0, 1.0f, 4000},
      {"nothing", Image::FillMethod::Horizontal, 0, 0.0f, 0},
      {"NaN amount", Image::FillMethod::Horizontal, 0, std::nanf(""), 0},
  };
  auto* img = MakeImage({100, 40}, Image::Type::Filled);
  // One image goes through all cases, so each also checks that changed fill fields lead to a new
  // mesh.
  for (const Case& c : cases) {
    img->fillMethod = c.method;
    img->fillOrigin = c.origin;
    img->fillAmount = c.amount;
    Frame();
    EXPECT_NEAR(Area(*img->canvasRenderer()), c.area, 0.5) << c.what;
  }
  img->fillMethod = Image::FillMethod::Horizontal;
  img->fillAmount = 0.5f;
  img->fillOrigin = 1;
  Frame();
  // The right half starts at the centre, x = 0, and its texture coordinate is the middle of
  // 0.5..1, which is 0.75.
  EXPECT_EQ(img->canvasRenderer()->vertices()[0].position.x, 0) << "filled from the right";
  EXPECT_EQ(img->canvasRenderer()->vertices()[0].uv0.x, 0.75f);
}

TEST_F(GraphicMeshTest, TiledRepeatsTheInnerPartAndPreserveAspectKeepsTheSpritesShape) {
  auto* img = MakeImage({220, 100}, Image::Type::Tiled);
  Frame();
  // Inner part 80 x 30; the centre 200 x 80 takes 3 x 3 tiles (the last ones cut), plus 8 border quads.
  EXPECT_EQ(img->canvasRenderer()->vertices().size(), (9u + 8u) * 4u);
  // Cut tiles must end exactly at the border: uncut, 3 x 80 would overrun the 200 available and
  // raise the sum.
  EXPECT_NEAR(Area(*img->canvasRenderer()), 220 * 100, 1e-2);

  auto* simple = MakeImage({100, 100}, Image::Type::Simple);
  simple->preserveAspect = true;
  Frame();
  auto v = simple->canvasRenderer()->vertices();
  // The width of 100 is the limit, so the height becomes 50 and y runs from -25 to 25.
  EXPECT_EQ(v[0].position, glm::vec3(-50, -25, 0)) << "2:1 sprite centred in a square";
  EXPECT_EQ(v[2].position, glm::vec3(50, 25, 0));
}

TEST_F(GraphicMeshTest, DrawOrderAndRectMaskClipping) {
  auto* mask = Node("Mask", nullptr, {100, 100});
  mask->AddComponent<RectMask2D>();
  auto* inside = Node("Inside", mask, {20, 20})->AddComponent<Image>();
  auto* outside = Node("Outside", mask, {20, 20}, {300, 0})->AddComponent<Image>();
  auto* free = Node("Free", nullptr, {20, 20})->AddComponent<Image>();
  Frame();
  // Depth follows the hierarchy: the mask's children in order, then the mask's later sibling.
  EXPECT_LT(inside->canvasRenderer()->absoluteDepth, outside->canvasRenderer()->absoluteDepth);
  EXPECT_LT(outside->canvasRenderer()->absoluteDepth, free->canvasRenderer()->absoluteDepth);
  auto* cr = inside->canvasRenderer();
  ASSERT_TRUE(cr->hasRectClipping);
  // The mask is 100 x 100 around the screen centre (400, 300). The values are the left, bottom,
  // right and top edges, not a position and a size.
  EXPECT_EQ(cr->clipRect, (UIRect{350, 250, 450, 350})) << "root canvas space, lower-left origin";
  EXPECT_FALSE(cr->cull);
  EXPECT_TRUE(outside->canvasRenderer()->cull) << "wholly outside its mask";
  EXPECT_FALSE(free->canvasRenderer()->hasRectClipping);
  std::vector<RaycastResult> hits;
  canvasObject->GetComponent<GraphicRaycaster>()->Raycast({710, 300}, screen, hits);
  EXPECT_TRUE(hits.empty()) << "a clipped graphic is not hit where it is clipped away";
}

TEST_F(GraphicMeshTest, RawImageUsesItsUvRectAndEmptyGraphicDrawsNothingButIsHit) {
  auto* raw = Node("Raw", nullptr, {10, 10})->AddComponent<RawImage>();
  raw->SetTexture(std::make_shared<Texture2D>(4, 4));
  raw->uvRect = {0.25f, 0.5f, 0.5f, 0.25f};
  auto* hit = Node("Hit", nullptr, {50, 50}, {200, 0})->AddComponent<EmptyGraphic>();
  Frame();
  EXPECT_EQ(raw->canvasRenderer()->vertices()[0].uv0, glm::vec2(0.25f, 0.5f));
  // uvRect is position and size, so the far corner is (0.25 + 0.5, 0.5 + 0.25).
  EXPECT_EQ(raw->canvasRenderer()->vertices()[2].uv0, glm::vec2(0.75f, 0.75f));
  EXPECT_TRUE(hit->canvasRenderer()->vertices().empty());
  std::vector<RaycastResult> hits;
  // (600, 300) is the centre of Hit, 200 to the right of the screen centre. The hit must come from
  // its rectangle, as it has no vertices.
  canvasObject->GetComponent<GraphicRaycaster>()->Raycast({600, 300}, screen, hits);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].graphic.get(), hit);
}

}  // namespace

#include "engine/assets/asset_bundle.h"
#include "engine/assets/bundle_writer.h"
#include "engine/assets/material.h"
#include "engine/core/stream.h"

namespace {

using namespace engine;

class GraphicAssetsTest : public engine::testing::UiFixture {};

TEST_F(GraphicAssetsTest, NamesResolveFromOpenBundlesAndShaderNamesShareAMaterial) {
  BundleWriter w("ui/test");
  Texture2D atlas(8, 4);
  w.AddTexture("Assets/UI/atlas.png", atlas, true);
  w.AddJson("Assets/UI/button.sprite", bundle::AssetKind::Sprite,
            R"({"texture": "Assets/UI/atlas.png", "rect": [2, 0, 4, 4], "pivot": [0.5, 0.5], "border": [1, 1, 1, 1], "pixelsPerUnit": 100})");
  // The bundle has to be open before the names are set below, because they are looked up right in
  // the setter; no frame runs before the checks.
  auto bundle = AssetBundle::LoadFromStream(std::make_unique<MemoryStream>(w.Finish(), false));
  ASSERT_TRUE(bundle);
  auto* img = Node("Img", nullptr, {40, 40})->AddComponent<Image>();
  img->SetSpriteName("Assets/UI/button.sprite");
  ASSERT_TRUE(img->sprite) << "a prefab's sprite path finds the sprite in an open bundle";
  auto* raw = Node("Raw", nullptr, {40, 40})->AddComponent<RawImage>();
  raw->SetTextureName("Assets/UI/atlas.png");
  EXPECT_TRUE(raw->texture);
  img->SetMaterialName("UI/CullRect");
  raw->SetMaterialName("UI/CullRect");
  ASSERT_TRUE(img->material);
  EXPECT_EQ(img->material, raw->material) << "one material per shader name, so neighbours batch";
  EXPECT_EQ(img->material->shader()->Name(), "UI/CullRect");
  // The frame hands material and texture over to the CanvasRenderer, which is what the next two
  // checks read.
  Frame();
  EXPECT_EQ(img->canvasRenderer()->material, img->material);
  EXPECT_EQ(img->canvasRenderer()->texture, img->sprite->texture());
  auto* missing = Node("Missing", nullptr, {40, 40})->AddComponent<Image>();
  missing->SetSpriteName("Assets/UI/none.sprite");
  EXPECT_FALSE(missing->sprite);
  EXPECT_EQ(missing->spriteName, "Assets/UI/none.sprite") << "the name is kept";
  // Comes last, since the checks above use the sprite and texture that came out of the bundle.
  bundle->Unload(true);
}

}  // namespace
