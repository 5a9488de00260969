// An on-screen inspector of the bundle registry, drawn by the immediate-mode GUI. A development
// aid: the facade's ShowDebuger opens it.
#pragma once

#include <memory>
#include <string>

#include "engine/core/scene_object.h"
#include "resource/debug/DebugViews.h"

namespace com::corvel::plugin::res::debuger {

class ResDebuger : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "ResDebuger"; }

  // The one instance, on its own object "ResDebuger" that survives scene changes.
  static ResDebuger* GetInstance();
  static inline engine::Ref<ResDebuger> m_ResDebuger;

  bool m_DebugShow = false;
  IDebugUI* m_DebugUI = nullptr;
  std::unique_ptr<DebugUI_Main> m_DebugUI_Main;
  std::unique_ptr<DebugUI_UsedAssetBundle> m_UsedAssetBundleView;
  std::unique_ptr<DebugUI_UnusedAssetBundle> m_UnusedAssetBundleView;
  std::unique_ptr<DebugUI_ObjectAssetBundle> m_ObjectAssetBundleView;
  std::unique_ptr<DebugUI_AbPkgDetail> m_AbPkgDetailView;
  std::unique_ptr<DebugUI_LoadingQueue> m_LoadingQueueView;
  float m_LastUpdateTime = 0;

  void Show(bool visible);
  void ShowMain();
  void ShowUsedAssetBundle();
  void ShowUnusedAssetBundle();
  void ShowObjectAssetBundle();
  void ShowAbPkgDetail(const std::string& bundleName);
  void ShowLoadingQueue();

  void Awake() override;
  void Update() override;
  void OnDestroy() override;
  // One GUI pass.
  void DrawGui();

 private:
  void MakeCurrent(IDebugUI* view);
  int drawer_ = 0;
};

// Installs the facade's ShowDebuger handler.
void RegisterResDebugComponents();

}  // namespace com::corvel::plugin::res::debuger
