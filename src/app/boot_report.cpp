/*
 * Turns the live state of the boot into one sentence for the log. DescribeBootWait reads the game
 * manager's step name and, for the resource and update steps, asks ResourceWork and UpdateWait for
 * details. Both look into the loaders' and the update flow's own containers without changing them,
 * so the text describes the moment of the call.
 */
#include "app/boot_report.h"

#include <vector>

#include "engine/assets/asset_bundle.h"
#include "resource/bundle/BundleResourceLoader.h"
#include "resource/bundle/SceneLoader.h"
#include "shell/Facade.h"
#include "shell/GameManager.h"
#include "update/UpdateManagrHelper.h"
#include "update/UpdateManager.h"

namespace app {

namespace {

using com::corvel::plugin::res::loader::bundle::BundleResourceLoader;
using com::corvel::plugin::res::loader::bundle::ResourceData;
using com::corvel::plugin::res::loader::bundle::SceneLoader;

// The separator goes in only once out holds text, so {"a", "b"} with "; " gives "a; b", while
// empty parts at the front leave no separator behind.
std::string Join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// A single config wins over the array. For an array only the first path is shown and the rest are
// counted, so three entries read "'x' and 2 more".
std::string PathOf(const ResourceData& r) {
  if (r.config) return "'" + r.config->AssetPath + "'";
  if (r.configArray.empty() || !r.configArray.front()) return "(an empty request)";
  std::string out = "'" + r.configArray.front()->AssetPath + "'";
  if (r.configArray.size() > 1) out += " and " + std::to_string(r.configArray.size() - 1) + " more";
  return out;
}

// The bundle loader's unfinished work, most advanced first.
std::vector<std::string> ResourceWork() {
  std::vector<std::string> out;
  auto* l = BundleResourceLoader::Instance();
  if (l) {
    size_t waiting = l->m_LoadedResourceDataList.size() + l->m_InstantiateSceneAsyncResourceList.size();
    if (waiting > 0) out.push_back(std::to_string(waiting) + " resource callback(s) not yet delivered");
    std::vector<std::string> opening;
    for (const auto& [name, rec] : l->m_vBundleAsyncDataDic) opening.push_back(name);
    for (const auto& rec : l->m_AsyncResourceDataList)
      if (rec)
        out.push_back("the load of " + PathOf(*rec) +
                      (opening.empty() ? std::string() : ", opening bundle(s) " + Join(opening, ", ")));
    size_t queued = 0;
    const ResourceData* first = nullptr;
    // The count covers all pipes, but only one request is named: the first one of the first
    // non-empty pipe. Its pointer may be null, hence the "?" below.
    for (const auto& [p, pipe] : l->m_MultiPipeLoadResourceDic) {
      queued += pipe.size();
      if (!first && !pipe.empty()) first = pipe.begin()->second.get();
    }
    if (queued > 0)
      out.push_back(std::to_string(queued) + " queued load(s), the first of " + (first ? PathOf(*first) : "?"));
    if (const SceneLoader* s = l->m_SceneLoader.get(); s && s->m_CurrLoadState != SceneLoader::LoadState::Idle)
      out.push_back("the scene load of '" + s->m_CurrSceneName + "'");
  }
  // The engine-wide count of opens is a fallback, used only when the loader itself reported
  // nothing, so the same wait is not listed twice.
  if (out.empty() && engine::AssetSystem::PendingOpens() > 0)
    out.push_back(std::to_string(engine::AssetSystem::PendingOpens()) + " bundle open(s)");
  return out;
}

// Early returns cover a flow that is missing or not started, where the later fields would say
// nothing useful. After that, causes add up, because a dialog, a download and resource loads can
// be pending together.
std::string UpdateWait(const LuaFramework::GameManager& gm) {
  auto* flow = dynamic_cast<BundleSolutionSDK::UpdateManagrHelper*>(gm.updateManagerHelper.get());
  if (!flow) return "the update flow, which is gone";
  if (!flow->started()) return "the update flow's first frame";
  std::vector<std::string> parts;
  if (flow->_managerFlag == BundleSolutionSDK::UpdateManagerFlag::UnCompressExit)
    parts.push_back("the end of the scripts' unpack (on the frame after it)");
  if (flow->updateConfirmManager && flow->updateConfirmManager->_confirmGamejj)
    parts.push_back("an answer in the update's confirmation dialog");
  if (auto* logic = flow->_UpdateMain.get())
    if (auto* m = logic->manager())
      parts.push_back("the content update (" + std::to_string(static_cast<int>(m->progress * 100.0f)) + "% done)");
  for (auto& w : ResourceWork()) parts.push_back(std::move(w));
  if (parts.empty()) return "the update flow's exit (no dialog, download, resource load or bundle open is pending)";
  return Join(parts, "; ");
}

}  // namespace

std::string DescribeBootWait() {
  auto* gm = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::GameManager>("GameManager");
  if (!gm) return "before the boot: no game manager (the first scene has no \"Application\" object, or no frame ran)";
  const std::string& step = gm->bootStep();
  // The empty string is the caller's sign that nothing is being waited for, so no other branch may
  // return it.
  if (step == "running") return {};
  if (step == "start") return "at the start step, waiting for the game manager's first frame";
  // rfind with position 0 is a prefix test: it matches only at the start of the step name.
  if (step.rfind("stopped at ", 0) == 0) return step + ": see the error logged there";
  if (step == "resources") {
    std::vector<std::string> work = ResourceWork();
    return "at the resources step, waiting for the resource manager to finish its set-up" +
           (work.empty() ? std::string() : " (" + Join(work, "; ") + ")");
  }
  if (step == "update") return "at the update step, waiting for " + UpdateWait(*gm);
  if (step == "lua") {
    // A negative time means that no OnInitOK moment was recorded, which this step reports as an
    // error instead of a wait.
    if (gm->initOkTime() < 0) return "at the Lua step, which ended with the error logged as \"OnInitialize error\"";
    return "at the Lua step, waiting for the 0.1 s after Game.OnInitOK";
  }
  return "at the " + step + " step";
}

}  // namespace app
