// The renderer beside raw GLES on the same headless display: a 1080p screenshot against
// glReadPixels plus libpng written directly; a UI screen of 2 000 images and 500 labels drawn
// through our canvases (as prepared canvas renderers, and as real Image and Text controls laid out
// each frame) against raw GLES drawing the same quads in the fewest draw calls; and the demo's
// title panel with its pet card at 1920x1080 against raw GLES drawing that frame's own meshes with
// the same textures. The UI pairs also report draw calls after batching against the number of
// graphics and the number of texture changes in draw order (the goal). Each pair prints
// peer time / our time.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <png.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "bench_support.h"
#include "engine/anim/animator.h"
#include "engine/assets/sprite.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/render/image_file.h"
#include "engine/render/render_system.h"
#include "engine/text/utf.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/text.h"
#include "resource/editor/LooseAssetFolder.h"
#include "ui/inputs/UiInputsComponents.h"
#include "ui/localize/LocalizeComponents.h"

namespace {

using namespace engine;

constexpr int kW = 1920, kH = 1080;

GLContext& Context() {
  static std::unique_ptr<HeadlessContext> c = HeadlessContext::Create();
  return *c;
}

// --- Screenshot ----------------------------------------------------------------------------

void Screenshot_ours(benchmark::State& state) {
  bench::ScratchDir dir;
  Engine eng(std::make_shared<VirtualClock>());
  RenderSystem rs(Context());
  rs.SetFrameSize(kW, kH);
  rs.emptyColor = {0.2f, 0.4f, 0.6f, 1};
  rs.RenderFrame();
  std::string path = (dir.dir / "shot.png").string();
  for (auto _ : state) rs.SaveFramePng(path);
}

void Screenshot_peer(benchmark::State& state) {
  bench::ScratchDir dir;
  Context().MakeCurrent();
  GLuint tex = 0, fb = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glClearColor(0.2f, 0.4f, 0.6f, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
  std::vector<png_bytep> rows(kH);
  std::string path = (dir.dir / "shot.png").string();
  for (auto _ : state) {
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    FILE* f = std::fopen(path.c_str(), "wb");
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // RGBA rows in, RGB out
    for (int y = 0; y < kH; ++y) rows[y] = px.data() + static_cast<size_t>(kH - 1 - y) * kW * 4;
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  glDeleteTextures(1, &tex);
}

// --- A UI screen of 2 000 images and 500 labels ------------------------------------------------
// Cards of four images from one atlas and one label from a glyph atlas: texture changes twice per
// card in draw order. Labels are 8 glyph quads each.

struct Quad {
  float x, y, w, h;
  int texture;  // 0 image atlas, 1 glyph atlas
};

std::vector<Quad> Screen() {
  std::vector<Quad> q;
  for (int card = 0; card < 500; ++card) {
    float x = static_cast<float>((card % 25) * 76), y = static_cast<float>((card / 25) * 54);
    for (int i = 0; i < 4; ++i) q.push_back({x + i * 18.0f, y, 16, 40, 0});
    for (int g = 0; g < 8; ++g) q.push_back({x + g * 8.0f, y + 42, 7, 10, 1});
  }
  return q;
}

int TextureChanges(const std::vector<Quad>& q) {
  int changes = 0;
  for (size_t i = 0; i < q.size(); ++i) changes += i == 0 || q[i].texture != q[i - 1].texture;
  return changes;
}

std::shared_ptr<Texture2D> Atlas(Color32 c) {
  auto t = std::make_shared<Texture2D>(256, 256);
  std::vector<Color32> px(256 * 256, c);
  t->SetPixels32(px);
  t->Apply();
  return t;
}

void UIScreen_ours(benchmark::State& state) {
  Engine eng(std::make_shared<VirtualClock>());
  RenderSystem rs(Context());
  rs.SetFrameSize(kW, kH);
  auto images = Atlas({200, 120, 60, 255}), glyphs = Atlas({255, 255, 255, 255});
  auto canvas = SceneObject::Create("Canvas", true);
  canvas->AddComponent<Canvas>();
  std::vector<Quad> quads = Screen();
  // One renderer per graphic: an image is one quad, a label its eight glyphs.
  int depth = 0, graphics = 0;
  for (size_t i = 0; i < quads.size();) {
    auto o = SceneObject::Create("G", true);
    o->SetParent(canvas.get(), false);
    auto* cr = o->AddComponent<CanvasRenderer>();
    size_t n = quads[i].texture == 1 ? 8 : 1;
    std::vector<UIVertex> v;
    std::vector<uint32_t> idx;
    for (size_t k = i; k < i + n; ++k) {
      const Quad& q = quads[k];
      uint32_t b = static_cast<uint32_t>(v.size());
      float x0 = q.x, y0 = q.y;
      v.push_back({{x0, y0, 0}, {255, 255, 255, 255}, {0, 0}, {0, 0}});
      v.push_back({{x0 + q.w, y0, 0}, {255, 255, 255, 255}, {1, 0}, {0, 0}});
      v.push_back({{x0 + q.w, y0 + q.h, 0}, {255, 255, 255, 255}, {1, 1}, {0, 0}});
      v.push_back({{x0, y0 + q.h, 0}, {255, 255, 255, 255}, {0, 1}, {0, 0}});
      idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    }
    cr->SetMesh(v, idx);
    cr->texture = quads[i].texture ? glyphs : images;
    cr->absoluteDepth = depth++;
    ++graphics;
    i += n;
  }
  for (auto _ : state) {
    rs.RenderFrame();
    glFinish();
  }
  state.counters["graphics"] = graphics;
  state.counters["changes"] = TextureChanges(quads);
  state.counters["draw_calls"] = rs.frameStats().drawCalls;
}

// --- Raw GLES: what a hand-written UI renderer does at best ------------------------------------
// Vertices in screen pixels built once, one draw call per texture run in draw order, nothing
// recorded per frame.

struct RawVertex {
  float x, y, u, v;
  uint8_t c[4];
};

struct RawTexture {
  int width = 1, height = 1;
  std::vector<uint8_t> rgba{255, 255, 255, 255};
};

// A run of triangles drawn with one texture and one scissor rectangle (w == 0: none).
struct RawRun {
  int texture = 0, count = 0;
  int clip[4] = {0, 0, 0, 0};
};

struct RawScene {
  std::vector<RawVertex> vertices;
  std::vector<uint32_t> indices;
  std::vector<RawTexture> textures;
  std::vector<RawRun> runs;

  void Run(int texture, size_t indexCount, const int (&clip)[4] = {0, 0, 0, 0}) {
    if (runs.empty() || runs.back().texture != texture || !std::equal(clip, clip + 4, runs.back().clip)) {
      runs.push_back({texture, 0, {clip[0], clip[1], clip[2], clip[3]}});
    }
    runs.back().count += static_cast<int>(indexCount);
  }
};

// The meshes a laid-out overlay canvas hands the renderer, placed in screen pixels (the world
// space of an overlay canvas), with copies of their textures.
RawScene CaptureCanvas(const Canvas& root) {
  RawScene out;
  std::map<const Texture2D*, int> ids;
  for (Graphic* g : root.drawOrder()) {
    if (!g || !g->isActiveAndEnabled()) continue;
    CanvasRenderer* cr = g->canvasRenderer();
    if (!cr || cr->cull || cr->indices().empty()) continue;
    const Texture2D* t = cr->texture.get();
    auto [it, added] = ids.try_emplace(t, static_cast<int>(ids.size()));
    if (added) {
      RawTexture tex;
      if (t) {
        tex.width = t->Width();
        tex.height = t->Height();
        std::vector<Color32> px = t->GetPixels32();
        tex.rgba.resize(px.size() * 4);
        for (size_t i = 0; i < px.size(); ++i) {
          tex.rgba[i * 4] = px[i].r;
          tex.rgba[i * 4 + 1] = px[i].g;
          tex.rgba[i * 4 + 2] = px[i].b;
          tex.rgba[i * 4 + 3] = px[i].a;
        }
      }
      out.textures.push_back(std::move(tex));
    }
    Matrix4x4 m = g->transform()->localToWorldMatrix();
    auto base = static_cast<uint32_t>(out.vertices.size());
    for (const UIVertex& v : cr->vertices()) {
      Vector4 p = m * Vector4(v.position, 1);
      auto ch = [](uint8_t c, float tint) { return static_cast<uint8_t>(std::clamp(c * tint + 0.5f, 0.0f, 255.0f)); };
      out.vertices.push_back({p.x, p.y, v.uv0.x, v.uv0.y,
                              {ch(v.color.r, cr->tint.r), ch(v.color.g, cr->tint.g), ch(v.color.b, cr->tint.b),
                               ch(v.color.a, cr->tint.a)}});
    }
    for (uint32_t i : cr->indices()) out.indices.push_back(base + i);
    // A mask's rectangle is in root units from the root's lower-left corner: screen pixels once
    // scaled by the canvas's scale factor.
    int clip[4] = {0, 0, 0, 0};
    if (cr->hasRectClipping) {
      float k = root.scaleFactor();
      const UIRect& r = cr->clipRect;
      clip[0] = static_cast<int>(std::floor(r.xMin * k + 1e-3f));
      clip[1] = static_cast<int>(std::floor(r.yMin * k + 1e-3f));
      clip[2] = std::max(0, static_cast<int>(std::ceil(r.xMax * k - 1e-3f)) - clip[0]);
      clip[3] = std::max(0, static_cast<int>(std::ceil(r.yMax * k - 1e-3f)) - clip[1]);
      if (clip[2] == 0 || clip[3] == 0) continue;
    }
    out.Run(it->second, cr->indices().size(), clip);
  }
  return out;
}

constexpr const char* kVs = R"(#version 300 es
in vec2 a_pos; in vec2 a_uv; in vec4 a_color;
uniform mat4 u_mvp; out vec2 v_uv; out vec4 v_color;
void main() { v_uv = a_uv; v_color = a_color; gl_Position = u_mvp * vec4(a_pos, 0.0, 1.0); })";
constexpr const char* kFs = R"(#version 300 es
precision mediump float; in vec2 v_uv; in vec4 v_color; uniform sampler2D u_tex; out vec4 o;
void main() { o = texture(u_tex, v_uv) * v_color; })";

GLuint Shader(GLenum stage, const char* src) {
  GLuint s = glCreateShader(stage);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  return s;
}

class RawGles {
 public:
  explicit RawGles(const RawScene& scene) : runs_(scene.runs) {
    Context().MakeCurrent();
    prog_ = glCreateProgram();
    GLuint vs = Shader(GL_VERTEX_SHADER, kVs), fs = Shader(GL_FRAGMENT_SHADER, kFs);
    glAttachShader(prog_, vs);
    glAttachShader(prog_, fs);
    glBindAttribLocation(prog_, 0, "a_pos");
    glBindAttribLocation(prog_, 1, "a_uv");
    glBindAttribLocation(prog_, 2, "a_color");
    glLinkProgram(prog_);
    glDeleteShader(vs);
    glDeleteShader(fs);
    tex_.resize(scene.textures.size());
    glGenTextures(static_cast<GLsizei>(tex_.size()), tex_.data());
    for (size_t i = 0; i < tex_.size(); ++i) {
      const RawTexture& t = scene.textures[i];
      glBindTexture(GL_TEXTURE_2D, tex_[i]);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, t.rgba.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glGenTextures(1, &fbTex_);
    glBindTexture(GL_TEXTURE_2D, fbTex_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fb_);
    glBindFramebuffer(GL_FRAMEBUFFER, fb_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbTex_, 0);
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.vertices.size() * sizeof(RawVertex)),
                 scene.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.indices.size() * 4), scene.indices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(RawVertex), reinterpret_cast<void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(RawVertex), reinterpret_cast<void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(RawVertex), reinterpret_cast<void*>(16));
    glUseProgram(prog_);
    float mvp[16] = {2.0f / kW, 0, 0, 0, 0, 2.0f / kH, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(prog_, "u_mvp"), 1, GL_FALSE, mvp);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, kW, kH);
  }
  ~RawGles() {
    glDisable(GL_BLEND);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fb_);
    glDeleteTextures(1, &fbTex_);
    glDeleteTextures(static_cast<GLsizei>(tex_.size()), tex_.data());
    glDeleteBuffers(1, &vbo_);
    glDeleteBuffers(1, &ibo_);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao_);
    glUseProgram(0);
    glDeleteProgram(prog_);
  }
  RawGles(const RawGles&) = delete;
  RawGles& operator=(const RawGles&) = delete;

  void Frame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    size_t offset = 0;
    bool scissor = false;
    for (const RawRun& r : runs_) {
      if ((r.clip[2] > 0) != scissor) {
        scissor = !scissor;
        scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
      }
      if (scissor) glScissor(r.clip[0], r.clip[1], r.clip[2], r.clip[3]);
      glBindTexture(GL_TEXTURE_2D, tex_[static_cast<size_t>(r.texture)]);
      glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_INT, reinterpret_cast<void*>(offset * 4));
      offset += static_cast<size_t>(r.count);
    }
    if (scissor) glDisable(GL_SCISSOR_TEST);
    glFinish();
  }
  std::vector<uint8_t> Read() {
    std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  int drawCalls() const { return static_cast<int>(runs_.size()); }

 private:
  std::vector<RawRun> runs_;
  GLuint prog_ = 0, fbTex_ = 0, fb_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0;
  std::vector<GLuint> tex_;
};

// Mean absolute difference of the colour channels of two frames: near 0 when the peer drew what
// we drew, so the pair compares like with like.
double FrameDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (i % 4 != 3) sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
  return sum / (static_cast<double>(a.size()) * 3 / 4);
}

void UIScreen_peer(benchmark::State& state) {
  RawScene scene;
  RawTexture atlas;
  atlas.width = atlas.height = 256;
  atlas.rgba.assign(256 * 256 * 4, 200);
  scene.textures = {atlas, atlas};
  for (const Quad& q : Screen()) {
    auto b = static_cast<uint32_t>(scene.vertices.size());
    scene.vertices.push_back({q.x, q.y, 0, 0, {255, 255, 255, 255}});
    scene.vertices.push_back({q.x + q.w, q.y, 1, 0, {255, 255, 255, 255}});
    scene.vertices.push_back({q.x + q.w, q.y + q.h, 1, 1, {255, 255, 255, 255}});
    scene.vertices.push_back({q.x, q.y + q.h, 0, 1, {255, 255, 255, 255}});
    scene.indices.insert(scene.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    scene.Run(q.texture, 6);
  }
  RawGles gl(scene);
  for (auto _ : state) gl.Frame();
  state.counters["draw_calls"] = gl.drawCalls();
}

// --- The same screen as real controls: 500 cards of four images and a 20-character label ------
// (10 000 characters, Latin and CJK), laid out and drawn each frame.

std::string Label(int i) {
  static const char* words[] = {"苹果", "apple", "香蕉", "banana", "小猫", "cat", "喂食", "feed"};
  std::string s;
  while (Utf8ToUtf16(s).size() < 20) s += words[(static_cast<size_t>(i) + s.size()) % 8];
  return Utf16ToUtf8(Utf8ToUtf16(s).substr(0, 20));
}

RectTransform* Place(SceneObject& o, Vector2 pos, Vector2 size) {
  auto* rt = o.rectTransform();
  rt->anchorMin = rt->anchorMax = {0, 0};
  rt->pivot = {0, 0};
  rt->anchoredPosition = pos;
  rt->sizeDelta = size;
  return rt;
}

// Changes of texture, material or clip rectangle in draw order: the fewest draw calls a renderer
// can make for the canvas without reordering it.
int StateChanges(const Canvas& root) {
  int changes = 0;
  const CanvasRenderer* last = nullptr;
  for (Graphic* g : root.drawOrder()) {
    CanvasRenderer* cr = g ? g->canvasRenderer() : nullptr;
    if (!cr || cr->cull || cr->indices().empty()) continue;
    changes += !last || cr->texture != last->texture || cr->material != last->material ||
               cr->hasRectClipping != last->hasRectClipping || (cr->hasRectClipping && !(cr->clipRect == last->clipRect));
    last = cr;
  }
  return changes;
}

struct ControlsScreen {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(std::make_shared<VirtualClock>());
  SceneObjectPtr root;
  Canvas* canvas = nullptr;
  std::shared_ptr<Texture2D> atlas = Atlas({200, 120, 60, 255});

  ControlsScreen() {
    RegisterUiComponents();
    CanvasUpdate::SetScreenSize({kW, kH});
    root = SceneObject::Create("Canvas", true);
    canvas = root->AddComponent<Canvas>();
    std::shared_ptr<Sprite> sprites[4];
    for (int i = 0; i < 4; ++i)
      sprites[i] = std::make_shared<Sprite>(atlas, Rect{(i % 2) * 128.0f, (i / 2) * 128.0f, 128, 128});
    for (int card = 0; card < 500; ++card) {
      auto c = SceneObject::Create("Card", true);
      c->SetParent(root.get(), false);
      Place(*c, {(card % 25) * 76.8f, (card / 25) * 54.0f}, {76, 54});
      for (int i = 0; i < 4; ++i) {
        auto o = SceneObject::Create("Image", true);
        o->SetParent(c.get(), false);
        Place(*o, {i * 18.0f, 14}, {16, 40});
        o->AddComponent<Image>()->SetSprite(sprites[i]);
      }
      auto o = SceneObject::Create("Label", true);
      o->SetParent(c.get(), false);
      Place(*o, {0, 0}, {76, 14});
      auto* t = o->AddComponent<Text>();
      t->fontSize = 12;
      t->horizontalOverflow = HorizontalWrapMode::Overflow;
      t->verticalOverflow = VerticalWrapMode::Overflow;
      t->SetText(Label(card));
    }
    CanvasUpdate::PerformUpdate();
  }
  ~ControlsScreen() {
    root.reset();
    engine.reset();
    CanvasUpdate::SetScreenSize({0, 0});
  }
};

void UIControls_ours(benchmark::State& state) {
  ControlsScreen s;
  RenderSystem rs(Context());
  rs.SetFrameSize(kW, kH);
  for (auto _ : state) {
    CanvasUpdate::PerformUpdate();
    rs.RenderFrame();
    glFinish();
  }
  state.counters["graphics"] = static_cast<double>(s.canvas->drawOrder().size());
  state.counters["rebuilt"] = CanvasUpdate::lastStats().graphicsRebuilt;
  state.counters["changes"] = StateChanges(*s.canvas);
  state.counters["draw_calls"] = rs.frameStats().drawCalls;
  state.counters["triangles"] = static_cast<double>(rs.frameStats().triangles);
}

// Each peer draws what our renderer drew for the same canvas, checked against our frame.
void DrawCapturedPeer(benchmark::State& state, const Canvas& canvas, const std::string& what) {
  std::vector<uint8_t> ours;
  {
    RenderSystem rs(Context());
    rs.SetFrameSize(kW, kH);
    rs.RenderFrame();
    ours = rs.ReadFrame();
  }
  RawScene scene = CaptureCanvas(canvas);
  RawGles gl(scene);
  gl.Frame();
  std::vector<uint8_t> theirs = gl.Read();
  state.counters["frame_difference"] = FrameDifference(ours, theirs);
  // Two empty frames match as well as two full ones: how much of ours is not the clear colour.
  size_t drawn = 0;
  for (size_t i = 0; i + 3 < ours.size(); i += 4) drawn += ours[i] | ours[i + 1] | ours[i + 2] ? 1 : 0;
  state.counters["frame_coverage"] = static_cast<double>(drawn) / (static_cast<double>(kW) * kH);
  // PETHOST_BENCH_FRAMES=<folder> keeps both frames, to look at what was compared.
  if (const char* dir = std::getenv("PETHOST_BENCH_FRAMES")) {
    std::string base = std::string(dir) + "/" + what;
    WritePngFileAtomically(base + "-ours.png", ours, kW, kH, false);
    WritePngFileAtomically(base + "-peer.png", theirs, kW, kH, false);
  }
  for (auto _ : state) gl.Frame();
  state.counters["draw_calls"] = gl.drawCalls();
  state.counters["triangles"] = static_cast<double>(scene.indices.size() / 3);
}

void UIControls_peer(benchmark::State& state) {
  ControlsScreen s;
  DrawCapturedPeer(state, *s.canvas, "UIControls2500");
}

// --- The demo's title panel with its pet card, from the demo's own prefabs and art ------------

namespace res = com::corvel::plugin::res::loader::editor;

std::string ReadText(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + p.string());
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The descendant at a slash-separated path of names, or null.
SceneObject* Child(SceneObject* o, std::string_view path) {
  while (o && !path.empty()) {
    auto slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    SceneObject* next = nullptr;
    for (auto& c : o->children())
      if (c->Name() == name) next = c.get();
    o = next;
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return o;
}

struct DemoFrame {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(std::make_shared<VirtualClock>());
  SceneObjectPtr root;
  Canvas* canvas = nullptr;
  std::vector<SceneObjectPtr> panels;

  DemoFrame() {
    // What the two prefabs use: UI controls, the portrait's animator, the name field's input
    // limit and the localised labels.
    RegisterUiComponents();
    RegisterAnimComponents();
    RegisterUiInputsComponents();
    RegisterLocalizeComponents();
    static res::LooseAssetFolder folder(std::filesystem::path(PETHOST_SOURCE_DIR) / "examples/demo");
    SetUiAssetLoader([](const std::string& path, std::string_view type) -> std::shared_ptr<Object> {
      const AssetType* t = AssetType::Find(type);
      return folder.Load(path, t ? *t : AssetType::Object());
    });
    CanvasUpdate::SetScreenSize({kW, kH});
    // The boot scene's UI root: a portrait reference resolution matched by height.
    root = SceneObject::Create("UIRoot", true);
    canvas = root->AddComponent<Canvas>();
    auto* scaler = root->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1080, 1920};
    scaler->matchWidthOrHeight = 1;
    auto normal = SceneObject::Create("NormalRoot", true);
    normal->SetParent(root.get(), false);
    auto* rt = normal->rectTransform();
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, 0};
    // The prefab files are in the description format (the content build turns them into bundle
    // trees); sprites and textures come through the loose-asset loader above.
    for (const char* name : {"TitlePanel", "PetCard"}) {
      std::string file = std::string("Assets/_Resource/Panel/") + name + ".prefab";
      panels.push_back(InstantiateTree(ParseJsonText(ReadText(*folder.Resolve(file)), file), normal.get(), file));
    }
    // What the game's script writes on the card in English, with the food list built from the
    // hidden template for the eight foods of the demo's table.
    SceneObject* card = panels.back().get();
    const std::pair<const char*, const char*> texts[] = {
        {"NameLabel", "Mochi"},
        {"AgeLabel", "3 days old"},
        {"HappyLabel", "Happy 50 (5.00万 hearts)"},
        {"NameInput/Placeholder", "Rename your pet"},
        {"FoodTitle", "Food"},
        {"FeedButton/Label", "Feed"},
        {"VoiceButton/Label", "Voice"},
        {"LanguageToggle/Label", "中文"},
    };
    for (auto [path, text] : texts)
      if (SceneObject* o = Child(card, path))
        if (auto* t = o->GetComponent<Text>()) t->SetText(text);
    if (SceneObject* o = Child(card, "NameInput"))
      if (auto* field = o->GetComponent<InputField>()) field->SetText("Mochi");
    SceneObject* content = Child(card, "FoodList/Viewport/Content");
    SceneObject* food = Child(card, "FoodList/Viewport/Content/FoodTemplate");
    if (content && food) {
      const std::pair<const char*, int> foods[] = {{"Fish", 8}, {"Milk", 5},  {"Berry", 3}, {"Carrot", 4},
                                                   {"Rice", 6}, {"Cake", 10}, {"Apple", 4}, {"Egg", 7}};
      for (auto [name, happy] : foods) {
        SceneObjectPtr item = Instantiate(*food, content);
        item->SetName(name);
        item->SetActive(true);
        if (auto* img = item->GetComponent<Image>()) img->color = {1, 0.85f, 0.6f, 1};
        if (SceneObject* label = Child(item.get(), "Label"))
          label->GetComponent<Text>()->SetText(std::string(name) + " +" + std::to_string(happy));
      }
    }
    CanvasUpdate::PerformUpdate();
  }
  ~DemoFrame() {
    panels.clear();
    root.reset();
    engine.reset();
    SetUiAssetLoader(nullptr);
    CanvasUpdate::SetScreenSize({0, 0});
  }
};

// A prefab that gained a component type not registered above fails the pair, not the program.
std::unique_ptr<DemoFrame> MakeDemoFrame(benchmark::State& state) {
  try {
    return std::make_unique<DemoFrame>();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return nullptr;
  }
}

void DemoFrame_ours(benchmark::State& state) {
  auto frame = MakeDemoFrame(state);
  if (!frame) return;
  DemoFrame& d = *frame;
  RenderSystem rs(Context());
  rs.SetFrameSize(kW, kH);
  for (auto _ : state) {
    CanvasUpdate::PerformUpdate();
    rs.RenderFrame();
    glFinish();
  }
  state.counters["graphics"] = static_cast<double>(d.canvas->drawOrder().size());
  state.counters["rebuilt"] = CanvasUpdate::lastStats().graphicsRebuilt;
  state.counters["changes"] = StateChanges(*d.canvas);
  state.counters["draw_calls"] = rs.frameStats().drawCalls;
}

void DemoFrame_peer(benchmark::State& state) {
  auto frame = MakeDemoFrame(state);
  if (frame) DrawCapturedPeer(state, *frame->canvas, "DemoTitleCard1080p");
}

}  // namespace

BENCHMARK(Screenshot_ours)->Name("Screenshot1080p/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Screenshot_peer)->Name("Screenshot1080p/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UIScreen_ours)->Name("UIScreen2500/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UIScreen_peer)->Name("UIScreen2500/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UIControls_ours)->Name("UIControls2500/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UIControls_peer)->Name("UIControls2500/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoFrame_ours)->Name("DemoTitleCard1080p/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DemoFrame_peer)->Name("DemoTitleCard1080p/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
