/*
 * Loads a panel's bundle, then builds the panel in the load callback: CreatePanel derives the
 * names and starts the load, and OnLoaded instantiates, parents, places and hands the object to
 * the script. Layer roots are looked up on first use and cached in Refs, with the guide and
 * foremost roots found through the pop root.
 */
#include "lua/PanelManager.h"

#include <algorithm>
#include <cctype>

#include "engine/core/console.h"
#include "engine/core/layers.h"
#include "engine/lua/errors.h"
#include "engine/scene/scene_loading.h"
#include "lua/LuaBehaviour.h"
#include "resource/host/ResourceManager.h"
#include "shell/AppConst.h"

namespace LuaFramework {

// A miss leaves the cache empty, so the next call searches again; a root that appears later is
// still picked up.
engine::Transform* PanelManager::ByTag(engine::Ref<engine::Transform>& cache, const char* tag) {
  if (engine::Transform* t = cache.get()) return t;
  engine::SceneObject* o = engine::SceneObject::FindWithTag(tag);
  cache = o ? engine::Ref<engine::Transform>(o->transform()) : engine::Ref<engine::Transform>();
  return cache.get();
}

// Searches below the parent of the pop root, so the result is null when the pop root is absent or
// has no parent.
engine::Transform* PanelManager::BesidePop(engine::Ref<engine::Transform>& cache, const char* name) {
  if (engine::Transform* t = cache.get()) return t;
  engine::Transform* pop = popParent();
  engine::Transform* holder = pop ? pop->parent() : nullptr;
  engine::Transform* found = holder ? holder->Find(name) : nullptr;
  cache = found ? engine::Ref<engine::Transform>(found) : engine::Ref<engine::Transform>();
  return found;
}

engine::Transform* PanelManager::normalParent() { return ByTag(m_NormalParent, "NormalRoot"); }
engine::Transform* PanelManager::fixedParent() { return ByTag(m_FixedParent, "FixedRoot"); }
engine::Transform* PanelManager::popParent() { return ByTag(m_PopParent, "PopRoot"); }
engine::Transform* PanelManager::guideParent() { return BesidePop(m_GuideParent, "GuideRoot"); }
engine::Transform* PanelManager::foremostParent() { return BesidePop(m_ForemostParent, "ForeMostRoot"); }

// An unknown panelType gives null, and OnLoaded then sets no parent on the panel.
engine::Transform* PanelManager::LayerRoot(int panelType) {
  switch (panelType) {
    case Normal: return normalParent();
    case Fixed: return fixedParent();
    case Pop: return popParent();
    case Guide: return guideParent();
    case Foremost: return foremostParent();
    default: return nullptr;
  }
}

void PanelManager::CreatePanel(const std::string& name, int panelType, const engine::lua::Function& func) {
  std::string bundle = name;
  // The unsigned char parameter matters: tolower is undefined for negative char values, which
  // UTF-8 bytes can be.
  std::transform(bundle.begin(), bundle.end(), bundle.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  bundle += AppConst::ExtName;
  const size_t slash = name.rfind('/');
  // For "Shop/ShopPanel" the bundle is "shop/shoppanel" plus the extension, while the asset name
  // is "ShopPanel" with its case kept.
  const std::string assetName = slash == std::string::npos ? name : name.substr(slash + 1);
  auto* res = dynamic_cast<ResourceManager*>(ResManager());
  if (!res) throw std::runtime_error("PanelManager.CreatePanel: there is no ResourceManager");
  engine::Ref<engine::Object> self(this);
  // The manager may be destroyed before the load ends, so the callback holds a Ref and gives up
  // when it is empty. The names and func are captured by value because the caller's references may
  // be gone by then.
  res->LoadAsset(bundle, [self, name, assetName, panelType, func](const ResourceManager::ObjectArray& objs) {
    auto* me = dynamic_cast<PanelManager*>(self.get());
    if (!me) return;
    me->OnLoaded(name, assetName, panelType, func, objs.empty() ? nullptr : objs.front());
  }, nullptr, 0);
}

void PanelManager::OnLoaded(const std::string& name, const std::string& assetName, int panelType,
                            const engine::lua::Function& func, const engine::ObjectPtr& loaded) {
  // With nothing loaded there is no panel, and func is not called.
  if (!loaded) return;
  engine::SceneObjectPtr go = engine::InstantiateObject(loaded);
  if (!go) return;  // not a panel object
  // Gives the instance the plain asset name, which is what ClosePanel later searches by.
  go->SetName(assetName);
  go->SetLayer(engine::Layers::NameToLayer("UI"));
  if (engine::Transform* root = LayerRoot(panelType)) go->SetParent(root->sceneObject(), false);
  engine::Transform* t = go->transform();
  t->localScale = {1, 1, 1};
  t->localPosition = {0, 0, 0};
  if (engine::RectTransform* r = go->rectTransform()) {
    // A rectangle's place is its anchored position: put its pivot on the parent's origin.
    engine::Vector2 anchorPoint{0, 0};
    // anchorPoint is where the anchors put the pivot, in the parent's coordinates. With a parent
    // rect at (-960, -540) sized 1920 by 1080 and both anchors at (0, 0) it is (-960, -540), so
    // the anchored position becomes (960, 540). Without a rectangle parent it stays zero.
    if (auto* p = dynamic_cast<engine::RectTransform*>(r->parent())) {
      auto pr = p->rect();
      anchorPoint = engine::Vector2(pr.x, pr.y) +
                    engine::Vector2(pr.width, pr.height) * (r->anchorMin + (r->anchorMax - r->anchorMin) * r->pivot);
    }
    r->anchoredPosition = -anchorPoint;
  }
  // Added before the callback, so the script receives a panel that already has its behaviour.
  go->AddComponent<LuaBehaviour>();
  if (func) {
    try {
      func.Call(go.get());
    } catch (const engine::lua::LuaException& e) {
      engine::Console::Exception("CreatePanel " + name + ": " + e.message(), e.traceback());
    }
  }
  engine::Console::Warning("CreatePanel::>> " + name + " " + loaded->Name() + " (" + std::string(loaded->TypeName()) + ")");
}

void PanelManager::ClosePanel(const std::string& name) {
  // ClosePanel("Shop") destroys the object named "ShopPanel"; when there is none, nothing happens.
  if (engine::SceneObject* panel = engine::SceneObject::Find(name + "Panel")) engine::Destroy(panel);
}

}  // namespace LuaFramework
