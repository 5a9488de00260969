/*
 * Runs the on-screen bundle inspector as a single component that owns six views and shows one at a
 * time. Views are built on first use and kept, so going back to one reuses it. Switching goes
 * through MakeCurrent, which refreshes the view at once; after that Update refreshes it about once
 * a second, and DrawGui draws it in each GUI pass while m_DebugShow is set.
 * RegisterResDebugComponents connects all this to the resource facade.
 */
#include "resource/debug/ResDebuger.h"

#include "engine/core/component_fields.h"
#include "engine/core/engine.h"
#include "engine/gui/gui.h"
#include "resource/ResourceManager.h"

namespace com::corvel::plugin::res::debuger {

ResDebuger* ResDebuger::GetInstance() {
  if (auto* d = m_ResDebuger.get()) return d;
  auto o = engine::SceneObject::Create("ResDebuger");
  o->DontDestroyOnLoad();
  auto* d = o->AddComponent<ResDebuger>();
  m_ResDebuger = engine::Ref<ResDebuger>(d);
  return d;
}

void ResDebuger::Awake() {
  // The drawer captures a Ref rather than this, so a pass that comes after the component is gone
  // finds null and draws nothing.
  engine::Ref<ResDebuger> self(this);
  drawer_ = engine::GuiSystem::AddDrawer([self] {
    if (auto* d = self.get()) d->DrawGui();
  });
}

void ResDebuger::OnDestroy() {
  engine::GuiSystem::RemoveDrawer(drawer_);
  drawer_ = 0;
  // Clears the shared reference only if it names this component, so destroying a second one leaves
  // the registered instance in place.
  if (m_ResDebuger.get() == this) m_ResDebuger.reset();
}

void ResDebuger::Show(bool visible) {
  m_DebugShow = visible;
  // Runs on hiding too, so the next opening starts at the main view rather than the last one
  // visited.
  ShowMain();
}

void ResDebuger::MakeCurrent(IDebugUI* view) {
  m_DebugUI = view;
  view->Update();
}

void ResDebuger::ShowMain() {
  if (!m_DebugUI_Main) m_DebugUI_Main = std::make_unique<DebugUI_Main>(*this);
  MakeCurrent(m_DebugUI_Main.get());
}

void ResDebuger::ShowUsedAssetBundle() {
  if (!m_UsedAssetBundleView) m_UsedAssetBundleView = std::make_unique<DebugUI_UsedAssetBundle>(*this);
  MakeCurrent(m_UsedAssetBundleView.get());
}

void ResDebuger::ShowUnusedAssetBundle() {
  if (!m_UnusedAssetBundleView) m_UnusedAssetBundleView = std::make_unique<DebugUI_UnusedAssetBundle>(*this);
  MakeCurrent(m_UnusedAssetBundleView.get());
}

void ResDebuger::ShowObjectAssetBundle() {
  if (!m_ObjectAssetBundleView) m_ObjectAssetBundleView = std::make_unique<DebugUI_ObjectAssetBundle>(*this);
  MakeCurrent(m_ObjectAssetBundleView.get());
}

void ResDebuger::ShowAbPkgDetail(const std::string& bundleName) {
  // One detail view serves every bundle: the first call passes the name to the constructor, later
  // calls retarget the view before MakeCurrent refreshes it.
  if (!m_AbPkgDetailView) m_AbPkgDetailView = std::make_unique<DebugUI_AbPkgDetail>(*this, bundleName);
  else m_AbPkgDetailView->SetBundle(bundleName);
  MakeCurrent(m_AbPkgDetailView.get());
}

void ResDebuger::ShowLoadingQueue() {
  if (!m_LoadingQueueView) m_LoadingQueueView = std::make_unique<DebugUI_LoadingQueue>(*this);
  MakeCurrent(m_LoadingQueueView.get());
}

void ResDebuger::Update() {
  engine::Engine* e = engine::Engine::Current();
  if (!e || !m_DebugUI) return;
  float now = static_cast<float>(e->realtimeSinceStartup());
  // With a last refresh at 10.0, the next comes on the first frame past 11.0. MakeCurrent leaves
  // this timer alone.
  if (now - m_LastUpdateTime > 1.0f) {
    m_DebugUI->Update();
    m_LastUpdateTime = now;
  }
}

void ResDebuger::DrawGui() {
  if (!m_DebugShow || !m_DebugUI) return;
  engine::ImmediateGui::Box({90, 25, 600, 300});
  m_DebugUI->Draw();
}

void RegisterResDebugComponents() {
  // The component type is registered once per process, while the handler below is set again on
  // each call.
  static bool done = false;
  if (!done) {
    done = true;
    engine::RegisterComponent<ResDebuger>("ResDebuger", "Behaviour").Field("m_DebugShow", &ResDebuger::m_DebugShow);
  }
  ResourceManager::ShowDebugerHandler = [](bool visible) { ResDebuger::GetInstance()->Show(visible); };
}

}  // namespace com::corvel::plugin::res::debuger
