/*
 * Draws the debugger's screens in immediate mode: a Draw call declares its buttons and reacts to
 * their clicks in the same pass. Update copies counts or rows out of BundlePool, and drawing shows
 * that copy until the next Update. The list screens share DebugUI_List for the buttons and the
 * table; a subclass adds its titles in its constructor. Changes of screen go through ResDebuger,
 * and the detail screen's Back returns to the used-bundle list instead of the main screen.
 */
#include "resource/debug/DebugViews.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/gui/gui.h"
#include "resource/bundle/BundleData.h"
#include "resource/bundle/BundlePool.h"
#include "resource/bundle/ObjectBundleData.h"
#include "resource/debug/ResDebuger.h"

namespace com::corvel::plugin::res::debuger {

using engine::ImmediateGui;
using loader::bundle::BundlePool;

namespace {

// Every list view: at (100, 100), titles 20 high, rows 18.
void SetUpList(GUI_ListView& v) {
  v.SetPosition(100, 100);
  v.SetTitleHeight(20);
  v.SetRowHeight(18);
}

}  // namespace

void DebugUI_Main::Draw() {
  bool refresh = ImmediateGui::Button({100, 50, 100, 20}, "Refresh");
  bool used = ImmediateGui::Button({100, 100, 200, 20}, "AllAssetBundle");
  bool unused = ImmediateGui::Button({300, 100, 200, 20}, "AllUnsedAssetBundle");
  bool objects = ImmediateGui::Button({500, 100, 200, 20}, "AllObject");
  ImmediateGui::Label({100, 150, 500, 20}, "All UsedAssetBundle count : " + std::to_string(m_UsedCount));
  ImmediateGui::Label({100, 180, 500, 20}, "All UnusedAssetBundle count : " + std::to_string(m_UnusedCount));
  // Views switch after the whole view is declared.
  if (refresh) Update();
  if (used) owner_.ShowUsedAssetBundle();
  else if (unused) owner_.ShowUnusedAssetBundle();
  else if (objects) owner_.ShowObjectAssetBundle();
}

void DebugUI_Main::Update() {
  m_UsedCount = m_UnusedCount = static_cast<int>(BundlePool::m_vBundleDataDic().size());
}

// AddTitle copies the title height in force at that moment, so the list is set up here, before a
// subclass constructor adds its titles.
DebugUI_List::DebugUI_List(ResDebuger& owner) : owner_(owner) { SetUpList(m_ListView); }

void DebugUI_List::Draw() {
  if (ImmediateGui::Button({100, 50, 100, 20}, "Back")) {
    Back();
    return;  // this view is no longer current
  }
  // Runs before the table is drawn, so refreshed rows show in the same frame.
  if (ImmediateGui::Button({200, 50, 100, 20}, "Refresh")) Update();
  m_ListView.Draw();
}

void DebugUI_List::Back() { owner_.ShowMain(); }

DebugUI_UsedAssetBundle::DebugUI_UsedAssetBundle(ResDebuger& owner) : DebugUI_List(owner) {
  m_ListView.AddTitle("AssetBundle", 200);
  m_ListView.AddTitle("Bundle RefCnt", 80);
  m_ListView.AddTitle("Detail", 80);
  // A click on any column opens the detail for the bundle named in column 0. The listener holds
  // this, so a copy of the view would still act on the original.
  m_ListView.AddRowClickedListener([this](int row, int) {
    if (row >= 0 && row < static_cast<int>(m_ListView.rows.size()))
      owner_.ShowAbPkgDetail(m_ListView.rows[static_cast<size_t>(row)][0].context);
  });
}

void DebugUI_UsedAssetBundle::Update() {
  m_ListView.ClearRowData();
  // By name: the registry's own order changes from run to run.
  std::vector<std::pair<std::string, int>> open;
  // Records without an open bundle are left out, so the list can be shorter than the main screen's
  // count: 5 records with 2 still loading give 3 rows.
  for (const auto& [name, data] : BundlePool::m_vBundleDataDic())
    if (data && data->HasBundle()) open.emplace_back(name, data->RefCount);
  std::sort(open.begin(), open.end());
  // The number of cells has to match the three titles, or AddRow refuses the row.
  for (const auto& [name, count] : open) m_ListView.AddRow({name, std::to_string(count), "Detail"});
}

DebugUI_UnusedAssetBundle::DebugUI_UnusedAssetBundle(ResDebuger& owner) : DebugUI_List(owner) {
  m_ListView.AddTitle("AssetBundle", 200);
  m_ListView.AddTitle("Bundle RefCnt", 100);
}

DebugUI_ObjectAssetBundle::DebugUI_ObjectAssetBundle(ResDebuger& owner) : DebugUI_List(owner) {
  m_ListView.AddTitle("Object ", 200);
  m_ListView.AddTitle("ObjectBundleData", 200);
}

void DebugUI_ObjectAssetBundle::Update() {
  // AddRow appends, so without this each refresh would add the clones again.
  m_ListView.ClearRowData();
  // The registry keeps clones by instance id; the clone itself is found through its main
  // bundle's record, which holds it weakly, so a destroyed clone has no row.
  std::vector<std::pair<int, std::pair<std::string, std::string>>> live;
  for (const auto& [id, set] : BundlePool::m_vGameObjBundleDataDic()) {
    // A set without a main bundle has no instance map to search and no bundle name to show, so it
    // is skipped.
    if (!set || !set->MainBundle()) continue;
    const auto& instances = set->MainBundle()->m_vInstanceGoAssetMap;
    auto it = instances.find(id);
    if (it == instances.end()) continue;
    auto obj = it->second.gameObject.lock();
    if (!obj || obj->IsDestroyed()) continue;
    live.push_back({id, {obj->Name(), set->MainBundle()->BundleName}});
  }
  // The instance id comes first in the pair and is unique as a map key, so it alone decides the
  // order and rows keep their place between refreshes.
  std::sort(live.begin(), live.end());
  for (const auto& [id, row] : live) m_ListView.AddRow({row.first, row.second});
}

DebugUI_AbPkgDetail::DebugUI_AbPkgDetail(ResDebuger& owner, const std::string& bundleName) : DebugUI_List(owner) {
  m_ListView.AddTitle("BundleName " + bundleName, 500);
}

void DebugUI_AbPkgDetail::SetBundle(const std::string& bundleName) {
  // The constructor added this title, so index 0 exists; at() would throw if it did not. Only the
  // text changes, the width stays.
  m_ListView.titles.at(0).title = "BundleName " + bundleName;
}

void DebugUI_AbPkgDetail::Back() { owner_.ShowUsedAssetBundle(); }

DebugUI_LoadingQueue::DebugUI_LoadingQueue(ResDebuger& owner) : DebugUI_List(owner) {
  m_ListView.AddTitle("Queue", 100);
  m_ListView.AddTitle("Count", 100);
}

}  // namespace com::corvel::plugin::res::debuger
