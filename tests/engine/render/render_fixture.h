// A small frame on the headless display, an engine on the virtual clock, and quads made by hand.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/image_codec.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/render/image_compare.h"
#include "engine/render/render_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"

namespace rendertest {

using namespace engine;

// One context for the whole test program: the display is per process anyway.
inline GLContext& SharedContext() {
  // Created on the first call and kept until the program exits, so the render systems of
  // successive tests share it.
  static std::unique_ptr<HeadlessContext> ctx = HeadlessContext::Create();
  return *ctx;
}

struct Box {
  float x0, y0, x1, y1;  // frame pixels, lower-left origin
};

// Each test gets its own engine and render system. Draw steps the engine and stores the frame, At
// looks pixels up in that store, and MakeCanvas and Quad build the scene in between.
class RenderTest : public ::testing::Test {
 protected:
  static constexpr int kW = 32, kH = 32;

  void SetUp() override {
    Console::SetSink([this](LogType t, std::string_view m) {
      // Plain log lines are dropped; warnings and errors are kept for CountMessages.
      if (t != LogType::Log) messages.emplace_back(m);
    });
    rs = std::make_unique<RenderSystem>(SharedContext());
    rs->SetFrameSize(kW, kH);
    rs->Attach(eng);
  }
  void TearDown() override {
    // The render system goes first, while the engine and scene objects are still alive as members.
    rs.reset();
    // The screen size is shared by the whole process, so a value set by MakeCanvas must not reach
    // the next test.
    CanvasUpdate::SetScreenSize({0, 0});
    // The sink captured this fixture and must not outlive it.
    Console::SetSink(nullptr);
  }

  // Advances by a fixed sixtieth of a second and leaves the stored pixels as they were, so At
  // still shows the last Draw.
  void Frame() { eng.Step(1.0 / 60); }
  Color32 At(int x, int y) {
    if (pixels.empty()) pixels = rs->ReadFrame();
    // Four bytes a pixel, bottom row first: in a frame 32 wide, (16, 27) starts at byte (27 * 32 +
    // 16) * 4 = 3520. The coordinates must lie inside the frame.
    const uint8_t* p = &pixels[(static_cast<size_t>(y) * rs->frameWidth() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Draws a frame and keeps its pixels for At.
  void Draw() {
    Frame();
    pixels = rs->ReadFrame();
  }
  int CountMessages(std::string_view part) const {
    int n = 0;
    // A message counts once however often the text occurs in it.
    for (auto& m : messages) n += m.find(part) != std::string::npos;
    return n;
  }

  // A root canvas, which the UI lays over the frame (no scaler). Each quad sits at the canvas's
  // lower-left corner, so its box is frame pixels.
  SceneObject* MakeCanvas(int sortingOrder = 0, RenderMode mode = RenderMode::ScreenSpaceOverlay) {
    CanvasUpdate::SetScreenSize({static_cast<float>(kW), static_cast<float>(kH)});
    auto o = SceneObject::Create("Canvas" + std::to_string(objects.size()), true);
    auto* c = o->AddComponent<Canvas>();
    c->sortingOrder = sortingOrder;
    c->renderMode = mode;
    // The list keeps the canvas alive after the raw pointer is returned.
    objects.push_back(o);
    return o.get();
  }
  CanvasRenderer* Quad(SceneObject* parent, Box b, Color32 color, int depth, std::shared_ptr<Texture2D> tex = nullptr,
                       std::shared_ptr<Material> mat = nullptr, glm::vec4 uv = {0, 0, 1, 1}) {
    auto o = SceneObject::Create("Quad", true);
    o->SetParent(parent, false);
    auto* rt = o->rectTransform();
    // Zero anchors and pivot pin the quad to the parent's lower-left corner, so vertex positions
    // need no offset.
    rt->anchorMin = rt->anchorMax = rt->pivot = {0, 0};
    auto* cr = o->AddComponent<CanvasRenderer>();
    std::vector<UIVertex> v(4);
    // Corners run from the lower left through the lower right, upper right and upper left; the two
    // triangles share the diagonal from 0 to 2.
    v[0].position = {b.x0, b.y0, 0};
    v[1].position = {b.x1, b.y0, 0};
    v[2].position = {b.x1, b.y1, 0};
    v[3].position = {b.x0, b.y1, 0};
    // The uv argument holds left, bottom, right, top: {0, 0, 1/3, 1/3} shows the lower-left ninth
    // of the texture.
    v[0].uv0 = {uv.x, uv.y};
    v[1].uv0 = {uv.z, uv.y};
    v[2].uv0 = {uv.z, uv.w};
    v[3].uv0 = {uv.x, uv.w};
    for (auto& x : v) x.color = color;
    cr->SetMesh(v, {0, 1, 2, 0, 2, 3});
    cr->texture = std::move(tex);
    cr->material = std::move(mat);
    cr->absoluteDepth = depth;
    return cr;
  }
  // Colours are listed row by row from the bottom, each row left to right.
  static std::shared_ptr<Texture2D> Tex(int w, int h, std::vector<Color32> px) {
    auto t = std::make_shared<Texture2D>(w, h);
    t->SetPixels32(px);
    t->Apply();
    return t;
  }
  static std::shared_ptr<Material> Mat(const std::string& shader) {
    return std::make_shared<Material>(std::make_shared<Shader>(shader), shader);
  }

  // Declared first and so destroyed last, after the scene objects that live in it.
  Engine eng{std::make_shared<VirtualClock>()};
  std::unique_ptr<RenderSystem> rs;
  std::vector<SceneObjectPtr> objects;
  std::vector<uint8_t> pixels;
  std::vector<std::string> messages;
};

inline constexpr Color32 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255}, kBlack{0, 0, 0, 255};

// Compares with tests/data/render/NAME.png. A mismatch writes NAME.actual.png and NAME.diff.png
// into the build folder. PETHOST_UPDATE_GOLDENS=1 (scripts/update-goldens) writes the golden.
inline ::testing::AssertionResult MatchesGolden(const std::vector<uint8_t>& rgba, int w, int h, const std::string& name,
                                                ImageTolerance tol) {
  namespace fs = std::filesystem;
  fs::path golden = fs::path(PETHOST_TEST_DATA) / "render" / (name + ".png");
  // Only the exact value 1 rewrites the golden; that run then succeeds without comparing anything.
  if (const char* u = std::getenv("PETHOST_UPDATE_GOLDENS"); u && std::string(u) == "1") {
    auto png = EncodePng(rgba, w, h, true);
    std::FILE* f = std::fopen(golden.c_str(), "wb");
    if (!f) return ::testing::AssertionFailure() << "cannot write " << golden;
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    return ::testing::AssertionSuccess();
  }
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen(golden.c_str(), "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  // A file that cannot be opened and an empty one both end here, before the decoder sees them.
  if (bytes.empty()) return ::testing::AssertionFailure() << "no golden image " << golden << " (make it with scripts/update-goldens)";
  DecodedImage e = DecodePng(bytes);
  ImageComparison c = CompareImages(rgba, w, h, e.rgba, e.width, e.height, tol);
  if (c.matches) return ::testing::AssertionSuccess();
  fs::path out = fs::path(PETHOST_BINARY).parent_path() / "golden-failures";
  fs::create_directories(out);
  auto write = [&](const fs::path& p, const std::vector<uint8_t>& px, int pw, int ph) {
    auto png = EncodePng(px, pw, ph, true);
    if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
      std::fwrite(png.data(), 1, png.size(), f);
      std::fclose(f);
    }
  };
  write(out / (name + ".actual.png"), rgba, w, h);
  // A diff picture needs both images to be the same size; otherwise just the actual frame is
  // written.
  if (c.sameSize) write(out / (name + ".diff.png"), c.diff, w, h);
  return ::testing::AssertionFailure() << name << ": " << c.Describe() << "; see " << out;
}

}  // namespace rendertest
