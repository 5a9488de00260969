// Scrolling a family tree of 10 000 members (100 generations of 100): the culling redraw that
// shows only the cards and lines inside the window, beside drawing every card and line on each
// scroll event. Both run on the same laid-out tree with warmed pools; in the "frame" pair a whole
// engine frame (the scroll control's event, layout and the mesh rebuild of what is shown) follows
// every move.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/ui/canvas.h"
#include "visuals/familytree/FamilyTreeComponents.h"
#include "visuals/familytree/JiaZuTree.h"
#include "visuals/familytree/UIScrollViewNode.h"
#include "../tests/visuals/familytree_scene.h"

namespace {

using familytree_fixture::kTreeScene;

constexpr int kGenerations = 100, kPerGeneration = 100;

struct Scene {
  Scene() {
    RegisterFamilyTreeComponents();
    engine::CanvasUpdate::SetScreenSize({800, 600});
    canvasObject = engine::SceneObject::Create("Canvas", true);
    canvasObject->AddComponent<engine::Canvas>();
    root = engine::InstantiateTree(nlohmann::json::parse(kTreeScene), canvasObject.get(), "bench");
    tree = root->GetComponent<JiaZuTree>();
    view = root->transform()->Find("View")->GetComponent<UIScrollViewNode>();
    content = view->GetComponent<engine::ScrollRect>()->content.get();
    eng.Step(1.0 / 60);
    for (int g = 0; g < kGenerations; ++g) {
      auto cell = std::make_shared<JiaZuCellInfo>();
      for (int i = 0; i < kPerGeneration; ++i) {
        auto p = std::make_shared<PeopleInfo>();
        p->PeoPleID = g * kPerGeneration + i + 1;
        p->TempTreeFrontID = g == 0 ? 0 : (g - 1) * kPerGeneration + (i * 7 % kPerGeneration) + 1;
        p->Name = "pet" + std::to_string(p->PeoPleID);
        p->taptapName = "owner";
        p->age = i % 9;
        p->IsHudDead = i % 5 == 0;
        cell->AddPeopleInfo(std::move(p));
      }
      tree->AddJiaZuCellInfo(std::move(cell));
    }
    view->SetIsFirst(true);
    tree->UpdateInfo();
  }
  ~Scene() {
    engine::DestroyImmediate(canvasObject.get());
    engine::CanvasUpdate::SetScreenSize({0, 0});
  }
  // The content positions a slow diagonal scroll passes through, one per event.
  engine::Vector2 Position(int step) const {
    const float x = -static_cast<float>((step * 37) % 22000);
    const float y = static_cast<float>((step * 23) % 20000) - 10000.0f;
    return {x, y};
  }

  std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
  engine::Engine eng{clock};
  engine::SceneObjectPtr canvasObject, root;
  JiaZuTree* tree = nullptr;
  UIScrollViewNode* view = nullptr;
  engine::RectTransform* content = nullptr;
};

size_t Shown(const JiaZuTree& t) {
  size_t n = 0;
  for (auto& c : t.headnodelist)
    if (c && c->sceneObject()->activeSelf()) ++n;
  return n;
}

void Run(benchmark::State& state, bool cull, bool frame) {
  Scene s;
  if (!cull) {
    s.tree->DrawAll();  // the pools hold every card and line before timing
    s.view->jiazutree = {};  // the scroll control's events no longer cull
  }
  int step = 0;
  for (auto _ : state) {
    s.content->anchoredPosition = s.Position(step++);
    if (!cull) s.tree->DrawAll();
    else if (!frame) s.view->OnScrollRectValueChange({0, 0});
    // In a frame the scroll control reports the move itself, which redraws through the view.
    if (frame) s.eng.Step(1.0 / 60);
  }
  state.counters["cards_shown"] = static_cast<double>(Shown(*s.tree));
  state.counters["card_pool"] = static_cast<double>(s.tree->headnodelist.size());
}

void BM_RedrawOurs(benchmark::State& state) { Run(state, true, false); }
void BM_RedrawPeer(benchmark::State& state) { Run(state, false, false); }
void BM_FrameOurs(benchmark::State& state) { Run(state, true, true); }
void BM_FramePeer(benchmark::State& state) { Run(state, false, true); }

BENCHMARK(BM_RedrawOurs)->Name("scroll_redraw/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedrawPeer)->Name("scroll_redraw/peer")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameOurs)->Name("scroll_frame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FramePeer)->Name("scroll_frame/peer")->Unit(benchmark::kMicrosecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
