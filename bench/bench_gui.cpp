// One GUI pass over the resource debugger's list with 1 000 rows of three cells, beside Dear
// ImGui alone declaring the same scroll view and buttons in its own context (no list clipper).
// Both must produce the same triangles; ours skips the cells outside the view before measuring.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/gui/gui.h"
#include "resource/debug/GUI_ListView.h"

namespace {

using com::corvel::plugin::res::debuger::GUI_ListView;

// Draws the same table through two GUI paths and compares both their time and their geometry. Each
// benchmark fills its rows from Cells, runs one untimed pass, times the following passes and
// leaves its last triangle count in a global. After all benchmarks have run, main compares the two
// counts and fails the process if they differ. Positions, widths and heights are written out on
// both sides and must be changed together.
constexpr int kRows = 1000;
// -1 means the benchmark did not run, for instance because a filter left it out; main then skips
// the comparison.
int g_ours_triangles = -1, g_peer_triangles = -1;

std::vector<std::vector<std::string>> Cells() {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < kRows; ++r) rows.push_back({"bundles/ui/panel_" + std::to_string(r), std::to_string(r % 7), "Detail"});
  return rows;
}

void BM_ListView_ours(benchmark::State& state) {
  engine::GuiSystem gui;
  gui.displaySize = {800, 400};
  GUI_ListView list;
  list.SetPosition(100, 100);
  list.SetTitleHeight(20);
  list.SetRowHeight(18);
  list.AddTitle("AssetBundle", 200);
  list.AddTitle("Bundle RefCnt", 80);
  list.AddTitle("Detail", 80);
  for (auto& r : Cells()) list.AddRow(r);
  int id = engine::GuiSystem::AddDrawer([&] { list.Draw(); });
  gui.RunPass();
  for (auto _ : state) gui.RunPass();
  // The drawer captures list by reference, so it has to be removed before list goes out of scope.
  engine::GuiSystem::RemoveDrawer(id);
  g_ours_triangles = gui.lastTriangleCount();
  state.counters["triangles"] = g_ours_triangles;
}
BENCHMARK(BM_ListView_ours)->Name("ListView1000/ours")->Unit(benchmark::kMicrosecond);

void BM_ListView_peer(benchmark::State& state) {
  // ImGui keeps one current context per process, so the caller's is remembered and put back at the
  // end.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImFontAtlas atlas;
  atlas.AddFontFromFileTTF("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", 14, nullptr,
                           atlas.GetGlyphRangesChineseSimplifiedCommon());
  unsigned char* px;
  int w, h;
  // Asking for the pixels builds the atlas, which NewFrame requires; the pixels themselves are not
  // used.
  atlas.GetTexDataAsRGBA32(&px, &w, &h);
  ImGuiContext* ctx = ImGui::CreateContext(&atlas);
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  // Keeps ImGui from loading or saving window settings on disk.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800, 400);
  io.DeltaTime = 1.0f / 60;
  auto rows = Cells();
  const float widths[3] = {200, 80, 80};
  const char* titles[3] = {"AssetBundle", "Bundle RefCnt", "Detail"};
  auto pass = [&] {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    // The content is 20 + 18 * 1000 + 100 = 18120 high and 510 wide, larger than the 500 by 200
    // view in both directions.
    ImGui::SetNextWindowContentSize(ImVec2(510, 20 + 18.0f * kRows + 100));
    ImGui::BeginChild("list", ImVec2(500, 200), false, ImGuiWindowFlags_HorizontalScrollbar);
    ImVec2 o = ImGui::GetWindowPos();
    float x = 0;
    for (int c = 0; c < 3; ++c) {
      ImGui::SetCursorScreenPos(ImVec2(o.x + x, o.y));
      ImGui::PushID(c);
      ImGui::Button(titles[c], ImVec2(widths[c], 20));
      ImGui::PopID();
      x += widths[c];
    }
    for (int r = 0; r < kRows; ++r) {
      x = 0;
      for (int c = 0; c < 3; ++c) {
        ImGui::SetCursorScreenPos(ImVec2(o.x + x, o.y + 20 + 18.0f * r));
        // Labels such as "Detail" repeat, so the ID comes from the position: titles take 0 to 2,
        // row 0 starts at 3 and the last cell is 3002.
        ImGui::PushID(3 + r * 3 + c);
        ImGui::Button(rows[static_cast<size_t>(r)][static_cast<size_t>(c)].c_str(), ImVec2(widths[c], 18));
        ImGui::PopID();
        x += widths[c];
      }
    }
    ImGui::EndChild();
    ImGui::End();
    ImGui::Render();
  };
  pass();
  for (auto _ : state) pass();
  // Three indices make a triangle. The draw data belongs to the context, so it is read before the
  // context is destroyed.
  g_peer_triangles = ImGui::GetDrawData()->TotalIdxCount / 3;
  state.counters["triangles"] = g_peer_triangles;
  ImGui::DestroyContext(ctx);
  ImGui::SetCurrentContext(previous);
}
BENCHMARK(BM_ListView_peer)->Name("ListView1000/peer")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Equal counts show that skipping hidden cells did not change how much is drawn.
  if (g_ours_triangles >= 0 && g_peer_triangles >= 0 && g_ours_triangles != g_peer_triangles) {
    std::fprintf(stderr, "the passes differ: %d triangles ours, %d the peer's\n", g_ours_triangles, g_peer_triangles);
    return 1;
  }
  return 0;
}
