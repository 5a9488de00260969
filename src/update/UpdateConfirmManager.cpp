/*
 * Shows the update's question and error dialogs and reports which button was pressed. The public
 * calls all go through Show, which fills a dialog that is already up, or stores the request and
 * loads the template. When the load ends, the dialog is built under the UI root and the stored
 * request is filled in. At most one load runs and one request waits at a time.
 */
#include "update/UpdateConfirmManager.h"

#include <nlohmann/json.hpp>

#include "engine/assets/text_asset.h"
#include "engine/core/scene_json.h"
#include "engine/ui/controls.h"
#include "shell/BootInterfaces.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

using com::Log::plugin::log::LogSystem;

namespace {

// Searches depth first and leaves out the root itself. With duplicate names the first in that
// order wins: a match nested under the first child is found before a second child of the same
// name.
engine::SceneObject* FindDeep(engine::SceneObject* root, std::string_view name) {
  for (const auto& child : root->children()) {
    if (child->Name() == name) return child.get();
    if (auto* found = FindDeep(child.get(), name)) return found;
  }
  return nullptr;
}

// Gives null both when no object has the name and when the first one found lacks the component;
// the search does not go on to later objects of that name.
template <class T>
T* ChildComponent(engine::SceneObject* root, std::string_view name) {
  engine::SceneObject* o = FindDeep(root, name);
  return o ? o->GetComponent<T>() : nullptr;
}

}  // namespace

// A null asset or one of another type gives null, and an exception from parsing or building goes
// to the caller, which logs it.
engine::SceneObjectPtr UpdateConfirmManager::DefaultInstantiate(const std::shared_ptr<engine::Object>& original,
                                                                engine::SceneObject* parent) {
  if (auto* live = dynamic_cast<engine::SceneObject*>(original.get())) return engine::Instantiate(*live, parent);
  if (auto text = std::dynamic_pointer_cast<engine::TextAsset>(original))
    return engine::InstantiateTree(engine::ParseJsonText(text->text(), _confrimPanelPaths), parent, _confrimPanelPaths);
  return nullptr;
}

void UpdateConfirmManager::NetErrorConfirm(Callback callback, const std::string& text) {
  Show("错误提示", std::move(callback), text);
}

void UpdateConfirmManager::DowdLoadConfirm(Callback callback, const std::string& text) {
  Show("更新提示", std::move(callback), text);
}

void UpdateConfirmManager::UnCompressErrorConfirm(Callback callback, const std::string& text) {
  Show("错误提示", std::move(callback), text);
}

void UpdateConfirmManager::Show(const std::string& title, Callback callback, const std::string& text) {
  if (_confirmGamejj) {
    ConfirmSetting(title, std::move(callback), text);
    return;
  }
  // The latest request wins while the template loads.
  pending_ = Pending{title, text, std::move(callback)};
  LoadConfirmObjects();
}

void UpdateConfirmManager::LoadConfirmObjects() {
  // A load already running will pick up whatever pending_ holds when it ends, so a second one is
  // not needed.
  if (loading_) return;
  if (!_resMager) {
    LogSystem::ErrorT("", "No resource manager to load {0} from", _confrimPanelPaths);
    return;
  }
  loading_ = true;
  // The load may end after this object is gone; a weak pointer lets the callback notice that
  // without keeping the object alive.
  std::weak_ptr<UpdateConfirmManager> weak = weak_from_this();
  _resMager->LoadAssetAsync(_confrimPanelPaths, [weak](std::shared_ptr<engine::Object> asset) {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the dialog is built, so that after a failed build the next request can start
    // a new load.
    self->loading_ = false;
    engine::SceneObject* uiRoot = engine::SceneObject::FindWithTag("UIRoot");
    engine::Transform* normal = uiRoot ? uiRoot->transform()->Find("NormalRoot") : nullptr;
    engine::SceneObjectPtr dialog;
    try {
      if (asset) dialog = (instantiate ? instantiate : DefaultInstantiate)(asset, normal ? normal->sceneObject() : nullptr);
    } catch (const std::exception& e) {
      LogSystem::ErrorT("", "The dialog template {0} cannot be built: {1}", _confrimPanelPaths, e.what());
    }
    if (!dialog) {
      LogSystem::ErrorT("", "The dialog template {0} is not available", _confrimPanelPaths);
      return;
    }
    self->_confirmGamejj = engine::Ref<engine::SceneObject>(dialog.get());
    self->_tranform = engine::Ref<engine::Transform>(dialog->transform());
    // Moving from an optional leaves it engaged with an emptied value, so it needs the reset below
    // to count as empty.
    if (auto pending = std::move(self->pending_)) {
      self->pending_.reset();
      self->ConfirmSetting(pending->title, std::move(pending->callback), pending->text);
    }
  });
}

void UpdateConfirmManager::ConfirmSetting(const std::string& title, Callback callback, const std::string& text) {
  engine::SceneObject* dialog = _confirmGamejj.get();
  if (!dialog) return;
  if (auto* t = ChildComponent<engine::Text>(dialog, "biaoti")) t->SetText(title);
  if (auto* t = ChildComponent<engine::Text>(dialog, "Text")) t->SetText(text);
  // Both buttons share one callback object, so state held inside it is the same whichever is
  // pressed.
  auto shared = std::make_shared<Callback>(std::move(callback));
  if (auto* ok = ChildComponent<engine::Button>(dialog, "OK")) {
    // The dialog is reused between requests; without this, a press would also call the callbacks
    // of earlier ones.
    ok->onClick.RemoveAllListeners();
    ok->onClick.AddListener([shared] {
      if (*shared) (*shared)(_okConfirm);
    });
  }
  if (auto* quit = ChildComponent<engine::Button>(dialog, "Quit")) {
    quit->onClick.RemoveAllListeners();
    quit->onClick.AddListener([shared] {
      if (*shared) (*shared)(_quitConfirm);
    });
  }
}

// Both references are dropped with the dialog, so the next Show loads the template instead of
// filling a destroyed one.
void UpdateConfirmManager::CloseConfirm() {
  if (auto* dialog = _confirmGamejj.get()) engine::DestroyImmediate(dialog);
  _confirmGamejj.reset();
  _tranform.reset();
}

}  // namespace BundleSolutionSDK
