// The UI: rebuilding a screen after a resize and the steady frame, measuring text against
// SDL2_ttf on the same font and size, and one pointer event over many graphics against a
// brute-force loop over their rectangles.
#include <SDL_ttf.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/core/engine.h"
#include "engine/text/font_face.h"
#include "engine/text/text_layout.h"
#include "engine/text/utf.h"
#include "engine/ui/canvas.h"
#include "engine/ui/controls.h"
#include "engine/ui/event_system.h"
#include "engine/ui/layout.h"

// Every allocation counts, so the steady frame can show it makes none.
static std::atomic<long> g_allocs{0};
// Kept out of line: inlined into a delete expression, GCC takes free() of a new'd pointer for a
// mismatch.
[[gnu::noinline]] void* operator new(size_t n) {
  // Relaxed order is enough, since the counter guards no other data.
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would read here as out of memory, so an empty request asks
  // for one byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// The default array forms of new and delete forward to these, so arrays are counted too.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace engine;

// 20 characters a label, Latin and CJK mixed.
std::string Label(int i) {
  static const char* words[] = {"苹果", "apple", "香蕉", "banana", "小猫", "cat", "喂食", "feed"};
  // s.size() counts UTF-8 bytes, while the loop's limit counts UTF-16 units. For i = 1 the picks
  // are words[1] (5 bytes), words[(1 + 5) % 8 = 6], words[4] and so on, ending at 21 units. Only i
  // modulo 8 matters, so there are at most eight different labels.
  std::string s;
  while (Utf8ToUtf16(s).size() < 20) s += words[(i + s.size()) % 8];
  // The last word may overshoot, so this cuts to exactly 20. Each of these characters takes one
  // UTF-16 unit, so no pair is split.
  std::u16string u = Utf8ToUtf16(s);
  return Utf16ToUtf8(u.substr(0, 20));
}

// A whole scene for one benchmark. clock stands before engine because the engine's initializer
// reads it.
struct Screen {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(clock);
  SceneObjectPtr root;
  std::vector<Text*> labels;

  Screen(int images, int texts) {
    RegisterUiComponents();
    CanvasUpdate::SetScreenSize({1920, 1080});
    root = SceneObject::Create("Canvas", true);
    root->AddComponent<Canvas>();
    root->AddComponent<GraphicRaycaster>();
    auto* scaler = root->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    auto grid = SceneObject::Create("Grid", true);
    grid->SetParent(root.get(), false);
    auto* g = grid->AddComponent<GridLayoutGroup>();
    g->cellSize = {30, 20};
    g->spacing = {2, 2};
    auto* rt = grid->rectTransform();
    // Anchors at opposite corners with no extra size make the grid cover its parent, so it follows
    // the screen.
    rt->anchorMin = {0, 0};
    rt->anchorMax = {1, 1};
    rt->sizeDelta = {0, 0};
    for (int i = 0; i < images; ++i) {
      auto o = SceneObject::Create("I", true);
      o->SetParent(grid.get(), false);
      o->AddComponent<Image>();
    }
    auto list = SceneObject::Create("List", true);
    list->SetParent(root.get(), false);
    list->AddComponent<VerticalLayoutGroup>();
    list->rectTransform()->sizeDelta = {600, 1000};
    for (int i = 0; i < texts; ++i) {
      auto o = SceneObject::Create("T", true);
      o->SetParent(list.get(), false);
      auto* t = o->AddComponent<Text>();
      t->fontSize = 18;
      t->SetText(Label(i));
      labels.push_back(t);
    }
    // The first layout happens here, outside the timed loops.
    CanvasUpdate::PerformUpdate();
  }
  // Left to the members' own destruction, the scene and engine would still exist when the global
  // screen size drops to zero. The resets take them down first, scene before engine.
  ~Screen() {
    root.reset();
    engine.reset();
    CanvasUpdate::SetScreenSize({0, 0});
  }
};

void BM_Rebuild(benchmark::State& state) {
  Screen s(2000, 500);
  bool small = false;
  int rebuilt = 0, layouts = 0;
  for (auto _ : state) {
    // The screen starts at 1920 wide, so the first pass goes to 1440 and each later one flips:
    // every pass sees a real change.
    small = !small;
    // 4:3 against 16:9, matched by width: glyphs change size and the stretched grid relays out.
    CanvasUpdate::SetScreenSize(small ? Vector2(1440, 1080) : Vector2(1920, 1080));
    CanvasUpdate::PerformUpdate();
    rebuilt = CanvasUpdate::lastStats().graphicsRebuilt;
    layouts = CanvasUpdate::lastStats().layoutsRebuilt;
  }
  // Both counts come from the last pass alone, not from a sum.
  state.counters["graphics_rebuilt"] = rebuilt;
  state.counters["layouts_rebuilt"] = layouts;
}
// With no matching /peer name, this one gets no ratio line.
BENCHMARK(BM_Rebuild)->Name("ui_resize_rebuild/ours")->Unit(benchmark::kMillisecond);

void BM_Steady(benchmark::State& state) {
  Screen s(2000, 500);
  CanvasUpdate::PerformUpdate();
  // The UI's part of a frame with a resting mouse: the input step, then the layout pass.
  Input::SetMousePosition({960, 540});
  EventSystem* es = EventSystem::current();
  // One untimed step takes in the mouse's jump to its new place, so the loop sees only a pointer
  // at rest.
  es->Process();
  long allocs = 0;
  int rebuilt = 0;
  for (auto _ : state) {
    // Reading the counter on both sides of the work leaves out allocations made between passes.
    // The totals add up over all iterations, so even one allocation shows.
    long before = g_allocs.load();
    es->Process();
    CanvasUpdate::PerformUpdate();
    allocs += g_allocs.load() - before;
    rebuilt += CanvasUpdate::lastStats().graphicsRebuilt;
  }
  state.counters["allocations"] = static_cast<double>(allocs);
  state.counters["graphics_rebuilt"] = rebuilt;
}
BENCHMARK(BM_Steady)->Name("ui_steady_frame/ours")->Unit(benchmark::kMicrosecond);

// 10 000 characters in one string, measured unwrapped at 24 px.
std::string TenThousand() {
  std::string s;
  for (int i = 0; i < 500; ++i) s += Label(i);
  return s;
}

void BM_MeasureOurs(benchmark::State& state) {
  auto face = FontFace::Default();
  std::string text = TenThousand();
  ParsedText parsed;
  // These buffers outlive the loop so that later passes can reuse them. Decoding stays in the
  // timed part because TTF_SizeUTF8 starts from UTF-8 too.
  std::u16string units;
  TextLayoutResult scratch;
  TextSettings s;
  s.fontSize = 24;
  float w = 0;
  for (auto _ : state) {
    Utf8ToUtf16(text, units);
    ParseRichText(units, false, parsed);
    w = PreferredWidth(parsed, s, *face, scratch);
    benchmark::DoNotOptimize(w);
  }
  state.counters["width"] = w;
}
BENCHMARK(BM_MeasureOurs)->Name("measure_10k_chars/ours")->Unit(benchmark::kMicrosecond);

void BM_MeasurePeer(benchmark::State& state) {
  TTF_Font* font = TTF_OpenFont(FontFace::DefaultPath(), 24);
  if (!font) {
    state.SkipWithError("SDL2_ttf cannot open the font");
    return;
  }
  std::string text = TenThousand();
  int w = 0, h = 0;
  for (auto _ : state) {
    TTF_SizeUTF8(font, text.c_str(), &w, &h);
    benchmark::DoNotOptimize(w);
  }
  state.counters["width"] = w;
  TTF_CloseFont(font);
}
BENCHMARK(BM_MeasurePeer)->Name("measure_10k_chars/peer")->Unit(benchmark::kMicrosecond);

// 10 000 small images in a grid; one click in the middle of the screen.
void BM_PointerOurs(benchmark::State& state) {
  Screen s(10000, 0);
  CanvasUpdate::PerformUpdate();
  int clicks = 0;
  Button* b = nullptr;
  // b keeps the last match in draw order, the one in front. It stays null if no graphic holds the
  // point; then nothing listens and the clicks counter stays 0.
  for (Graphic* g : s.root->GetComponent<Canvas>()->drawOrder())
    if (g && g->ContainsScreenPoint({960, 540})) b = g->sceneObject()->AddComponent<Button>();
  if (b) b->onClick.AddListener([&] { ++clicks; });
  EventSystem* es = EventSystem::current();
  for (auto _ : state) {
    Input::SetMousePosition({960, 540});
    Input::SetMouseButton(0, true);
    Input::SetMouseButton(0, false);
    es->Process();
  }
  state.counters["clicks"] = clicks;
  // Input is global, so its state would otherwise carry over to the next benchmark.
  Input::Reset();
}
BENCHMARK(BM_PointerOurs)->Name("pointer_10k_graphics/ours")->Unit(benchmark::kMicrosecond);

void BM_PointerPeer(benchmark::State& state) {
  Screen s(10000, 0);
  CanvasUpdate::PerformUpdate();
  // The same rectangles, tested one by one from the front.
  std::vector<RectTransform::RectF> rects;
  for (Graphic* g : s.root->GetComponent<Canvas>()->drawOrder())
    if (g) {
      auto& p = g->placement();
      rects.push_back({p.screenMin.x, p.screenMin.y, p.screenMax.x - p.screenMin.x, p.screenMax.y - p.screenMin.y});
    }
  int hit = -1;
  for (auto _ : state) {
    hit = -1;
    // The test comes before the decrement, so the unsigned i runs from size - 1 down to 0 in the
    // body, and an empty list is skipped.
    for (size_t i = rects.size(); i-- > 0;) {
      const auto& r = rects[i];
      // Near edges count as inside, far ones do not: x 930 with width 30 misses, since 960 < 960
      // is false, while x 960 hits.
      if (960 >= r.x && 540 >= r.y && 960 < r.x + r.width && 540 < r.y + r.height) {
        hit = static_cast<int>(i);
        break;
      }
    }
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit"] = hit;
}
BENCHMARK(BM_PointerPeer)->Name("pointer_10k_graphics/peer")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Checked first because the measuring benchmark dereferences the default face without a test of
  // its own.
  if (!FontFace::Default()) {
    std::fprintf(stderr, "the packaged font %s is missing\n", FontFace::DefaultPath());
    return 1;
  }
  // SDL2_ttf must be up before BM_MeasurePeer opens its font, and stays up until all benchmarks
  // have ended.
  if (TTF_Init() != 0) return 1;
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  TTF_Quit();
  return 0;
}
