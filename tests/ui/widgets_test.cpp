// The screen adapters, the image cropper, greying, visibility, blinking, the tile floor and the
// sprite-sheet animation, driven on the virtual clock.
#include <cmath>
#include <set>

#include "engine/assets/material.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/scene_json.h"
#include "engine/render/renderer.h"
#include "engine/render/render_system.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/graphic.h"
#include "ui/widgets/GrayWidgets.h"
#include "ui/widgets/ScreenAdapters.h"
#include "ui/widgets/SmallWidgets.h"
#include "ui/widgets/UGUICutRect.h"
#include "widgets_fixture.h"

namespace {

using namespace engine;
using widgetstest::WidgetFixture;

class AdapterTest : public WidgetFixture {};

TEST_F(AdapterTest, AspectScaleFollowsTheScreensRatio) {
  // Expected scales are the screen's ratio against 16:9, taken as the larger over the smaller,
  // plus 0.001. For 2400 x 1080 that is 2.2222 / 1.7778 = 1.25, so 1.251. Height changes only y
  // and Width only x; the other axis keeps its start value, while z becomes 1. Anchor puts the
  // factors into the rectangle instead and resets the scale to 1: half of 1920 x 1080 is 960 x
  // 540, so Height with a start scale of 0.5 gives 0.5 * 960 and 1.251 * 540.
  struct Case {
    Vector2 screen;
    AspectRatioAdpater::StretchType stretch;
    AspectRatioAdpater::AspectMode mode;
    Vector3 startScale;
    Vector3 scale;
    Vector2 offsetMax;  // checked for Anchor
  } cases[] = {
      {{1920, 1080}, AspectRatioAdpater::StretchType::Scale, AspectRatioAdpater::AspectMode::All, {1, 1, 1}, {1, 1, 1}, {}},
      {{2400, 1080}, AspectRatioAdpater::StretchType::Scale, AspectRatioAdpater::AspectMode::All, {1, 1, 1}, {1.251f, 1.251f, 1}, {}},
      // 4:3 is narrower: 16:9 / 4:3 = 4/3.
      {{1440, 1080}, AspectRatioAdpater::StretchType::Scale, AspectRatioAdpater::AspectMode::All, {1, 1, 1},
       {4 / 3.0f + 0.001f, 4 / 3.0f + 0.001f, 1}, {}},
      {{2400, 1080}, AspectRatioAdpater::StretchType::Scale, AspectRatioAdpater::AspectMode::Height, {0.5f, 2, 3},
       {0.5f, 1.251f, 1}, {}},
      {{2400, 1080}, AspectRatioAdpater::StretchType::Scale, AspectRatioAdpater::AspectMode::Width, {0.5f, 2, 3},
       {1.251f, 2, 1}, {}},
      {{2400, 1080}, AspectRatioAdpater::StretchType::Anchor, AspectRatioAdpater::AspectMode::All, {2, 2, 2},
       {1, 1, 1}, {1.251f * 960, 1.251f * 540}},
      {{2400, 1080}, AspectRatioAdpater::StretchType::Anchor, AspectRatioAdpater::AspectMode::Height, {0.5f, 1, 1},
       {1, 1, 1}, {0.5f * 960, 1.251f * 540}},
      {{1920, 1080}, AspectRatioAdpater::StretchType::Anchor, AspectRatioAdpater::AspectMode::All, {1, 1, 1},
       {1, 1, 1}, {960, 540}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.screen.x << "x" << c.screen.y << " stretch " << int(c.stretch) << " mode " << int(c.mode));
    CanvasUpdate::SetScreenSize(c.screen);
    // The object stays inactive until mode, stretch type and start scale are set, because the
    // adapter works from them as soon as it is activated.
    auto* o = Sleeping("Design", {1920, 1080});
    o->transform()->localScale = c.startScale;
    auto* a = o->AddComponent<AspectRatioAdpater>();
    a->_stretchType = c.stretch;
    a->_aspectMode = c.mode;
    o->SetActive(true);
    Vector3 s = o->transform()->localScale;
    EXPECT_NEAR(s.x, c.scale.x, 1e-5);
    EXPECT_NEAR(s.y, c.scale.y, 1e-5);
    EXPECT_EQ(s.z, c.scale.z);
    if (c.stretch == AspectRatioAdpater::StretchType::Anchor) {
      auto* rt = o->rectTransform();
      EXPECT_NEAR(rt->offsetMax().x, c.offsetMax.x, 1e-3);
      EXPECT_NEAR(rt->offsetMax().y, c.offsetMax.y, 1e-3);
      // The rectangle grows evenly about its centre, so the lower corner mirrors the upper one.
      EXPECT_NEAR(rt->offsetMin().x, -c.offsetMax.x, 1e-3);
      EXPECT_NEAR(rt->offsetMin().y, -c.offsetMax.y, 1e-3);
    }
  }
  // At the reference ratio the 0.001 is left out. With it, a screen that already fits would still
  // be drawn slightly enlarged.
  EXPECT_EQ(AspectRatioAdpater::ScaleFor(1920, 1080), 1.0f) << "exactly 1 at 16:9, without the small excess";
}

TEST_F(AdapterTest, AZeroScreenHeightIsLoggedAndChangesNothing) {
  // Both places that hold a screen size, the canvas and the platform profile, are given a height
  // of 0, so the adapter meets a zero height whichever one it reads.
  CanvasUpdate::SetScreenSize({0, 0});
  auto profile = Platform::Current();
  profile.screenWidth = 1920;
  profile.screenHeight = 0;
  Platform::Set(profile);
  auto* o = Sleeping("Design", {100, 100});
  o->transform()->localScale = {3, 3, 3};
  o->AddComponent<AspectRatioAdpater>()->_stretchType = AspectRatioAdpater::StretchType::Scale;
  o->SetActive(true);
  // The start scale of 3 must survive. Dividing by the zero height would have put an infinite or
  // undefined number into the transform.
  EXPECT_EQ(o->transform()->localScale, Vector3(3, 3, 3));
  EXPECT_EQ(Count("screenHeight:0", LogType::Log), 1);
}

TEST_F(AdapterTest, InTheEditorTheAdaptersFollowTheScreenEveryFrame) {
  SetPlatform(RuntimePlatform::Editor);
  CanvasUpdate::SetScreenSize({1920, 1080});
  auto* o = Sleeping("Design", {1920, 1080});
  o->AddComponent<AspectRatioAdpater>()->_stretchType = AspectRatioAdpater::StretchType::Scale;
  o->SetActive(true);
  Frame();
  // The first editor frame on a 16:9 screen gives exactly 1, which is the baseline for the change
  // of screen below.
  EXPECT_EQ(o->transform()->localScale.x, 1.0f);
  CanvasUpdate::SetScreenSize({2400, 1080});
  Frame();
  EXPECT_NEAR(o->transform()->localScale.x, 1.251f, 1e-5);
  SetPlatform(RuntimePlatform::Android);  // on a phone it adapts once
  CanvasUpdate::SetScreenSize({1920, 1080});
  Frame();
  // The screen is back at 16:9, but outside the editor the adapter no longer follows it, so the
  // scale from the last editor frame stays.
  EXPECT_NEAR(o->transform()->localScale.x, 1.251f, 1e-5);
}

class CutRectTest : public WidgetFixture {
 protected:
  // The target frame and a cutter whose Start runs on the first frame.
  UGUICutRect* Cutter(Vector2 target, std::vector<SceneObject*> froms) {
    auto* frame = Node("Frame", nullptr, target);
    auto* cut = Node("Cutter", nullptr, {0, 0})->AddComponent<UGUICutRect>();
    // The target and the list of graphics are filled in after the component is added. That works
    // because the cutter does nothing with them until its first frame.
    cut->to = Ref<SceneObject>(frame);
    for (auto* f : froms) cut->froms.emplace_back(f);
    return cut;
  }
};

// The graphic is scaled by the larger of the two ratios, so it covers the frame and only one axis
// sticks out. Photo, 100 x 50 into 200 x 200, takes max(2, 4) = 4 and becomes 400 x 200. Icon, 30
// x 60, takes max(6.67, 3.33) and becomes 200 x 400.
TEST_F(CutRectTest, ImagesCoverTheTargetAndCullTheExcess) {
  auto* raw = Node("Photo", nullptr, {10, 10})->AddComponent<RawImage>();
  raw->SetTexture(std::make_shared<Texture2D>(100, 50, TextureFormat::RGBA32, "photo"));
  auto* img = Node("Icon", nullptr, {10, 10})->AddComponent<Image>();
  // A sprite whose rectangle, not its texture, gives the source size: 30 x 60 of 256 x 256.
  img->SetSprite(std::make_shared<Sprite>(std::make_shared<Texture2D>(256, 256), Rect{0, 0, 30, 60}));
  Cutter({200, 200}, {raw->sceneObject(), img->sceneObject()});
  Frame();
  struct Expect {
    Graphic* g;
    Vector2 size;
    // The cull rectangle is low x, high x, low y, high y in the resized graphic's own units, with
    // the target centred. Photo is 400 wide for a frame of 200, so 100 goes on either side and x
    // runs from 100 to 300 while y keeps its full 0 to 200.
    Vector4 cull;
  } expects[] = {
      {raw, {400, 200}, {100, 300, 0, 200}},
      {img, {200, 400}, {0, 200, 100, 300}},
  };
  for (const auto& e : expects) {
    SCOPED_TRACE(e.g->sceneObject()->Name());
    auto r = e.g->rectTransform()->rect();
    EXPECT_FLOAT_EQ(r.width, e.size.x);
    EXPECT_FLOAT_EQ(r.height, e.size.y);
    ASSERT_TRUE(e.g->material);
    EXPECT_EQ(e.g->material->shader()->Name(), "UI/CullRect");
    // These two properties carry the size after scaling, 400 x 200 for Photo, not the size of the
    // source. They have to be in the same units as the cull rectangle.
    EXPECT_FLOAT_EQ(e.g->material->GetFloat("_OriWigth"), e.size.x);
    EXPECT_FLOAT_EQ(e.g->material->GetFloat("_OriHigh"), e.size.y);
    EXPECT_EQ(e.g->material->GetVector("_CullRect"), e.cull);
  }
  // The two cull rectangles differ, so on a shared material the second graphic would overwrite the
  // values of the first.
  EXPECT_NE(raw->material, img->material) << "each graphic gets a material of its own";
  EXPECT_EQ(Count("photo (Texture2D) (100.0, 50.0)", LogType::Log), 1);
}

TEST_F(CutRectTest, GraphicsWithoutASourceSizeAreLeftAloneWithAWarning) {
  auto* bare = Node("Bare", nullptr, {10, 10})->AddComponent<RawImage>();  // no texture
  auto* empty = Node("Empty", nullptr, {12, 12});                           // no graphic at all
  auto* good = Node("Good", nullptr, {10, 10})->AddComponent<RawImage>();
  good->SetTexture(std::make_shared<Texture2D>(50, 50));
  // The usable graphic comes last on purpose of order: the two entries that are skipped before it
  // must not end the pass over the list.
  Cutter({100, 40}, {bare->sceneObject(), empty, good->sceneObject()});
  Frame();
  EXPECT_FALSE(bare->material);
  EXPECT_FLOAT_EQ(bare->rectTransform()->rect().width, 10);
  EXPECT_FLOAT_EQ(empty->rectTransform()->rect().width, 12);
  // One warning for the image without a texture and one for the object without a graphic.
  EXPECT_EQ(Count("UGUICutRect", LogType::Warning), 2);
  // A square into a wide frame: its width decides.
  EXPECT_FLOAT_EQ(good->rectTransform()->rect().height, 100);
  // A 50 x 50 source into 100 x 40 is scaled by max(2, 0.8) = 2 to 100 x 100. The height is 60 too
  // much, 30 at each end, so y runs from 30 to 70 and x stays whole.
  EXPECT_EQ(good->material->GetVector("_CullRect"), Vector4(0, 100, 30, 70));
}

class GrayTest : public WidgetFixture {};

TEST_F(GrayTest, GroupsGreyEveryGraphicBelowThemAndRestoreTheDefault) {
  auto* root = Node("Panel", nullptr, {100, 100});
  auto* own = root->AddComponent<Image>();
  auto* child = Node("Child", root, {10, 10});
  auto* childImg = child->AddComponent<RawImage>();
  auto* hidden = Node("Hidden", child, {10, 10});
  auto* hiddenImg = hidden->AddComponent<Image>();
  // The grandchild is switched off before the group turns grey. It must still be reached, or it
  // would show up in colour when it is activated later.
  hidden->SetActive(false);
  auto* outside = Node("Outside", nullptr, {10, 10})->AddComponent<Image>();
  std::vector<Graphic*> inside{own, childImg, hiddenImg};

  GrayGroup::SetGray(root, true);
  // The same material object is expected on every graphic in the group, so the comparison below is
  // by pointer and not just by shader.
  auto mat = GrayGroup::GetGrayMat();
  ASSERT_TRUE(mat);
  EXPECT_EQ(mat->shader()->Name(), "Custom/UI-Gray");
  for (auto* g : inside) EXPECT_EQ(g->material, mat) << g->sceneObject()->Name();
  EXPECT_FALSE(outside->material);
  // Ungreying clears the material to none, which means the default. It does not bring back a
  // material that a graphic carried before.
  GrayGroup::SetGray(root, false);
  for (auto* g : inside) EXPECT_FALSE(g->material) << g->sceneObject()->Name();
  GrayGroup::SetGray(nullptr, true);  // nothing to do

  // The component gives the same result as the static call, again including the hidden grandchild.
  auto* group = root->AddComponent<GrayGroup>();
  group->SetGrayValue(true);
  EXPECT_EQ(hiddenImg->material, mat);
  group->SetGrayValue(false);
  EXPECT_FALSE(hiddenImg->material);
}

TEST_F(GrayTest, SingleImagesGreyAndRecoverAndMarkTheirMeshForRebuild) {
  auto* img = Node("Icon", nullptr, {10, 10})->AddComponent<Image>();
  // A first frame builds the mesh and clears the rebuild mark. Without it the mark would already
  // be set, and the check after SetUIGray would prove nothing.
  Frame();
  EXPECT_FALSE(img->NeedsRebuild());
  UIImageGray::SetUIGray(img);
  EXPECT_TRUE(img->NeedsRebuild());
  ASSERT_TRUE(img->material);
  EXPECT_EQ(img->material, UIImageGray::GetGrayMat()) << "one shared material";
  EXPECT_EQ(img->material->shader()->Name(), "Custom/UI-Gray");
  Frame();
  // The grey material reaches the canvas renderer only through the rebuild, which is why SetUIGray
  // has to mark the graphic and not merely assign the material.
  EXPECT_EQ(img->canvasRenderer()->material, UIImageGray::GetGrayMat()) << "the rebuilt mesh draws with it";
  UIImageGray::Recovery(img);
  EXPECT_FALSE(img->material);
  // A null image must be accepted without a crash.
  UIImageGray::SetUIGray(nullptr);
}

class SmallWidgetTest : public WidgetFixture {};

TEST_F(SmallWidgetTest, VisibilityFollowsTheRunningPlatform) {
  // For iOS and Android the flags come in opposite pairs: first only the platform's own flag is
  // on, then all but that one, so reading a wrong flag fails at least one row. Desktop has no flag
  // of its own and goes by the editor's.
  struct Case {
    RuntimePlatform platform;
    bool ios, android, editor, active;
  } cases[] = {
      {RuntimePlatform::IOS, true, false, false, true},
      {RuntimePlatform::IOS, false, true, true, false},
      {RuntimePlatform::Android, false, true, false, true},
      {RuntimePlatform::Android, true, false, true, false},
      {RuntimePlatform::Desktop, false, false, true, true},
      {RuntimePlatform::Editor, true, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToString(c.platform));
    SetPlatform(c.platform);
    auto* o = Node("Badge", nullptr, {10, 10});
    auto* v = o->AddComponent<VisbleControl>();
    // The object is already active, so the flags are set after the component was added. They count
    // because the widget reads them in the frame that follows.
    v->controlIOSShow = c.ios;
    v->controlAndroidShow = c.android;
    v->controlEditorShow = c.editor;
    Frame();
    EXPECT_EQ(o->activeSelf(), c.active);
  }
}

TEST_F(SmallWidgetTest, HideSelBlinksWithItsTimer) {
  auto* o = Node("Arrow", nullptr, {10, 10});
  // An uneven scale, so that coming back with a plain (1, 1, 1) would be noticed.
  o->transform()->localScale = {2, 3, 1};
  o->AddComponent<HideSel>();
  // Sampled every frame for six seconds: hidden from about 2 s to about 4 s, then back.
  std::vector<std::pair<double, bool>> samples;
  // 360 frames cover six seconds, at 60 frames a second. The widget hides by setting its scale to
  // zero, not by deactivating the object, so its timer goes on running while it is hidden.
  for (int i = 0; i < 360; ++i) {
    Frame();
    samples.emplace_back(eng.time().time, o->transform()->localScale == Vector3(0, 0, 0));
    if (!samples.back().second) {
      EXPECT_EQ(o->transform()->localScale, Vector3(2, 3, 1)) << "at " << eng.time().time;
    }
  }
  for (auto [t, hidden] : samples) {
    // The moments around 2, 4 and 6 seconds are left unchecked, because the frame on which the
    // timer fires can fall slightly to either side.
    if (t < 1.98 || (t > 4.1 && t < 5.9)) {
      EXPECT_FALSE(hidden) << "at " << t;
    }
    if (t > 2.1 && t < 3.95) {
      EXPECT_TRUE(hidden) << "at " << t;
    }
  }
}

TEST_F(SmallWidgetTest, RawImageAnimationShowsEachCellOncePerSecondTopRowFirst) {
  auto* o = Node("Sheet", nullptr, {10, 10});
  o->SetActive(false);
  auto* raw = o->AddComponent<RawImage>();
  auto* anim = o->AddComponent<RawImageAnimation>();
  // A sheet of 4 x 2 cells at 8 cells a second runs through once per second. Every cell is 1/4
  // wide and 1/2 high in texture units.
  anim->TileX = 4;
  anim->TileY = 2;
  anim->Fps = 8;
  o->SetActive(true);
  // Steps of 1/16 s are exact in binary: at step k the game time is k/16, cell floor(k/2) mod 8.
  std::vector<int> seen;
  for (int k = 1; k <= 32; ++k) {
    eng.Step(1.0 / 16);
    int cell = (k / 2) % 8;
    // Texture y grows upwards, so the top row, cells 0 to 3, starts at 0.5 and the bottom row at
    // 0. At step 10 the cell is 5, which gives x = 0.25 and y = 0.
    Vector4 want{(cell % 4) * 0.25f, cell < 4 ? 0.5f : 0.0f, 0.25f, 0.5f};
    EXPECT_EQ(raw->uvRect, want) << "at step " << k;
    // A cell lasts two steps, so it is noted on even steps only. The list starts with 1 because
    // cell 0 was showing before step 2, and it returns to 0 after 7.
    if (k % 2 == 0) seen.push_back(cell);
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0}));
}

TEST_F(SmallWidgetTest, RawImageAnimationWithoutTilesReportsOnceAndLeavesTheImage) {
  auto* o = Node("Sheet", nullptr, {10, 10});
  o->SetActive(false);
  auto* raw = o->AddComponent<RawImage>();
  // No rows means there is no cell size to divide by. Five frames must yield a single error, not
  // one per frame, and the image keeps showing its whole texture.
  o->AddComponent<RawImageAnimation>()->TileY = 0;
  o->SetActive(true);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(raw->uvRect, Vector4(0, 0, 1, 1));
  EXPECT_EQ(Count("TileX and TileY", LogType::Error), 1);
}

TEST_F(SmallWidgetTest, TitleBuildLaysA30By30DiamondOfOwnMaterials) {
  RegisterRenderComponents();
  auto templ = SceneObject::Create("Tile");
  auto linxing = SceneObject::Create("linxing");
  linxing->SetParent(templ.get(), false);
  // The template's material is kept at hand to prove that the tiles receive copies: colouring a
  // shared one would tint the whole floor and the template with it.
  auto shared = std::make_shared<Material>(std::make_shared<Shader>("Unlit/Color"), "tile");
  linxing->AddComponent<MeshRenderer>()->SetSharedMaterial(shared);
  auto floor = SceneObject::Create("Floor");
  floor->transform()->localPosition = {5, 0, 0};  // world positions do not depend on it
  auto builder = SceneObject::Create("Builder");
  // The builder stays inactive until both references are set, since it needs them when it starts.
  builder->SetActive(false);
  auto* tb = builder->AddComponent<TitleBuild>();
  tb->titleObj = Ref<SceneObject>(templ.get());
  tb->parentObj = Ref<SceneObject>(floor.get());
  builder->SetActive(true);
  Frame();
  ASSERT_EQ(floor->children().size(), 900u);
  // A set of pointers counts distinct materials: 900 entries for 900 tiles means that no two tiles
  // share one.
  std::set<const Material*> materials;
  for (const auto& tile : floor->children()) {
    auto* r = tile->transform()->Find("linxing")->GetComponent<Renderer>();
    ASSERT_TRUE(r && r->sharedMaterial());
    materials.insert(r->sharedMaterial().get());
  }
  EXPECT_EQ(materials.size(), 900u);
  EXPECT_EQ(materials.count(shared.get()), 0u);
  EXPECT_EQ(shared->color(), Color(1, 1, 1, 1)) << "the template's own material is untouched";
  // A step in h moves a tile by +0.248 in x and a step in l by -0.248, while either one moves it
  // by -0.201 in z, starting from -0.201. Tile (3, 10) therefore sits at x = 0.248 * (3 - 10) =
  // -1.736 and z = -0.201 * 14 = -2.814. The tint's parts above 1 are kept as they are, not
  // clamped.
  struct Case {
    int h, l;
    Vector3 pos;
    Color color;
  } cases[] = {
      {0, 0, {0, 0.1f, -0.201f}, {100, 224, 2, 1}},
      {0, 1, {-0.248f, 0.1f, -0.402f}, {1, 1, 1, 1}},
      {1, 0, {0.248f, 0.1f, -0.402f}, {1, 1, 1, 1}},
      {29, 29, {0, 0.1f, -(0.402f * 30 / 2 + 0.402f * 29 / 2)}, {100, 224, 2, 1}},
      {3, 10, {0.496f * 3 / 2 - 0.496f * 10 / 2, 0.1f, -(0.402f * 4 / 2 + 0.402f * 10 / 2)}, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    std::string name = "h:" + std::to_string(c.h) + "l:" + std::to_string(c.l);
    SCOPED_TRACE(name);
    // Tiles are added with l running fastest, so (3, 10) is child 3 * 30 + 10 = 100. A change in
    // the order of the loops shows up in the name check.
    auto& tile = floor->children()[static_cast<size_t>(c.h * 30 + c.l)];
    EXPECT_EQ(tile->Name(), name);
    Vector3 p = tile->transform()->position();
    EXPECT_NEAR(p.x, c.pos.x, 1e-5);
    EXPECT_NEAR(p.y, c.pos.y, 1e-5);
    EXPECT_NEAR(p.z, c.pos.z, 1e-5);
    EXPECT_EQ(tile->transform()->Find("linxing")->GetComponent<Renderer>()->sharedMaterial()->color(), c.color);
  }
}

}  // namespace

namespace {

using namespace engine;
using widgetstest::WidgetFixture;

class WidgetPrefabTest : public WidgetFixture {};

TEST_F(WidgetPrefabTest, PrefabsNameTheWidgetsAndTheirObjectsAndCopiesKeepThemInside) {
  // Components refer to objects of the same tree by name, including children that appear further
  // down in the text, so references can be settled only once the whole tree exists.
  auto tree = nlohmann::json::parse(R"({"name": "Card", "rect": true, "components": [
      {"type": "UGUICutRect", "fields": {"froms": [{"ref": "Photo"}, {"ref": "Icon"}], "to": {"ref": "Frame"}}},
      {"type": "AspectRatioAdpater", "fields": {"_rectTransform": {"ref": "Frame"}, "_stretchType": 0, "_aspectMode": 2}},
      {"type": "RawImageAnimation", "fields": {"TileX": 3, "TileY": 2, "Fps": 12}},
      {"type": "VisbleControl", "fields": {"controlAndroidShow": true}}],
    "children": [{"name": "Photo", "rect": true}, {"name": "Icon", "rect": true}, {"name": "Frame", "rect": true}]})");
  auto card = InstantiateTree(tree, canvasObject.get());
  // Copying must point the references at the copy's own children. If they still led to the
  // original, moving or destroying one card would affect the other.
  auto copy = Instantiate(*card, canvasObject.get());
  for (auto* o : {card.get(), copy.get()}) {
    SCOPED_TRACE(o == card.get() ? "original" : "copy");
    auto* cut = o->GetComponent<UGUICutRect>();
    ASSERT_TRUE(cut);
    ASSERT_EQ(cut->froms.size(), 2u);
    EXPECT_EQ(cut->froms[0].get(), o->transform()->Find("Photo")->sceneObject());
    EXPECT_EQ(cut->froms[1].get(), o->transform()->Find("Icon")->sceneObject());
    EXPECT_EQ(cut->to.get(), o->transform()->Find("Frame")->sceneObject());
    auto* aspect = o->GetComponent<AspectRatioAdpater>();
    EXPECT_EQ(aspect->_rectTransform.get(), o->transform()->Find("Frame"));
    // Enum fields are stored as plain numbers: 0 reads as Scale and 2 as Width. Reordering the
    // enums would change the meaning of existing prefabs.
    EXPECT_EQ(aspect->_stretchType, AspectRatioAdpater::StretchType::Scale);
    EXPECT_EQ(aspect->_aspectMode, AspectRatioAdpater::AspectMode::Width);
    auto* anim = o->GetComponent<RawImageAnimation>();
    EXPECT_EQ(anim->TileX, 3);
    EXPECT_EQ(anim->Fps, 12);
    EXPECT_TRUE(o->GetComponent<VisbleControl>()->controlAndroidShow);
  }
  // `froms` is a list, but here it holds a single reference. Loading has to throw instead of
  // producing a widget with an empty list.
  auto bad = nlohmann::json::parse(R"({"name": "Bad", "components": [{"type": "UGUICutRect", "fields": {"froms": {"ref": "X"}}}]})");
  EXPECT_THROW(InstantiateTree(bad, canvasObject.get()), std::exception);
}

}  // namespace
