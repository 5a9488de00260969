// The renderer beside raw GLES on the same headless display: a 1080p screenshot against
// glReadPixels plus libpng written directly, and a UI screen of 2 000 images and 500 labels drawn
// through our canvases against raw GLES drawing the same quads in the fewest draw calls. The UI
// pair also reports draw calls after batching against the number of graphics and the number of
// material or texture changes in draw order (the goal). Each pair prints peer time / our time.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "engine/core/engine.h"
#include "engine/render/render_system.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_renderer.h"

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

// Raw GLES: vertices built once, one draw call per texture run, no per-frame recording.
void UIScreen_peer(benchmark::State& state) {
  Context().MakeCurrent();
  std::vector<Quad> quads = Screen();
  struct V {
    float x, y, u, v;
    uint8_t c[4];
  };
  std::vector<V> verts;
  std::vector<uint32_t> idx;
  std::vector<std::pair<int, int>> runs;  // texture, index count
  for (const Quad& q : quads) {
    uint32_t b = static_cast<uint32_t>(verts.size());
    verts.push_back({q.x, q.y, 0, 0, {255, 255, 255, 255}});
    verts.push_back({q.x + q.w, q.y, 1, 0, {255, 255, 255, 255}});
    verts.push_back({q.x + q.w, q.y + q.h, 1, 1, {255, 255, 255, 255}});
    verts.push_back({q.x, q.y + q.h, 0, 1, {255, 255, 255, 255}});
    idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    if (runs.empty() || runs.back().first != q.texture) runs.push_back({q.texture, 0});
    runs.back().second += 6;
  }
  GLuint prog = glCreateProgram();
  glAttachShader(prog, Shader(GL_VERTEX_SHADER, kVs));
  glAttachShader(prog, Shader(GL_FRAGMENT_SHADER, kFs));
  glBindAttribLocation(prog, 0, "a_pos");
  glBindAttribLocation(prog, 1, "a_uv");
  glBindAttribLocation(prog, 2, "a_color");
  glLinkProgram(prog);
  GLuint tex[2], fbTex, fb, vao, vbo, ibo;
  glGenTextures(2, tex);
  std::vector<uint8_t> px(256 * 256 * 4, 200);
  for (GLuint t : tex) {
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  }
  glGenTextures(1, &fbTex);
  glBindTexture(GL_TEXTURE_2D, fbTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fbTex, 0);
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);
  glGenBuffers(1, &vbo);
  glGenBuffers(1, &ibo);
  glBindBuffer(GL_ARRAY_BUFFER, vbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(verts.size() * sizeof(V)), verts.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 4), idx.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(8));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), reinterpret_cast<void*>(16));
  glUseProgram(prog);
  float mvp[16] = {2.0f / kW, 0, 0, 0, 0, 2.0f / kH, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
  glUniformMatrix4fv(glGetUniformLocation(prog, "u_mvp"), 1, GL_FALSE, mvp);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glViewport(0, 0, kW, kH);
  for (auto _ : state) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    size_t offset = 0;
    for (auto [t, count] : runs) {
      glBindTexture(GL_TEXTURE_2D, tex[t]);
      glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, reinterpret_cast<void*>(offset * 4));
      offset += static_cast<size_t>(count);
    }
    glFinish();
  }
  state.counters["draw_calls"] = static_cast<double>(runs.size());
  glDisable(GL_BLEND);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  glDeleteTextures(1, &fbTex);
  glDeleteTextures(2, tex);
  glDeleteBuffers(1, &vbo);
  glDeleteBuffers(1, &ibo);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(prog);
  glUseProgram(0);
}

}  // namespace

BENCHMARK(Screenshot_ours)->Name("Screenshot1080p/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Screenshot_peer)->Name("Screenshot1080p/peer")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UIScreen_ours)->Name("UIScreen2500/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(UIScreen_peer)->Name("UIScreen2500/peer")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
