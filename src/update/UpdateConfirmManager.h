// The update's confirmation dialogs: one template with a title, a message and the buttons "OK"
// and "Quit", loaded through the script-facing resource manager.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/scene_object.h"

namespace LuaFramework {
class IResourceHost;
}

namespace BundleSolutionSDK {

class UpdateConfirmManager : public std::enable_shared_from_this<UpdateConfirmManager> {
 public:
  static constexpr const char* _okConfirm = "_okConfirm";
  static constexpr const char* _quitConfirm = "_quitConfirm";
  static constexpr const char* _confrimPanelPaths = "Assets/_Resource/Panel/UpdateConfirmPanel.prefab";

  // Receives "_okConfirm" from the "OK" button, "_quitConfirm" from the "Quit" button.
  using Callback = std::function<void(const std::string&)>;
  // Makes a live copy of the loaded template under parent. By default a live object tree or a
  // text asset holding a JSON object tree; the application installs the prefab instantiation.
  using Instantiator = std::function<engine::SceneObjectPtr(const std::shared_ptr<engine::Object>&, engine::SceneObject*)>;
  static inline Instantiator instantiate;

  explicit UpdateConfirmManager(LuaFramework::IResourceHost* resMager) : _resMager(resMager) {}

  void NetErrorConfirm(Callback callback, const std::string& text);
  void DowdLoadConfirm(Callback callback, const std::string& text);
  void UnCompressErrorConfirm(Callback callback, const std::string& text);
  // Destroys the dialog at once; the next dialog loads the template again.
  void CloseConfirm();

  engine::Ref<engine::SceneObject> _confirmGamejj;
  engine::Ref<engine::Transform> _tranform;
  LuaFramework::IResourceHost* _resMager;

  static engine::SceneObjectPtr DefaultInstantiate(const std::shared_ptr<engine::Object>& original, engine::SceneObject* parent);

 private:
  struct Pending {
    std::string title, text;
    Callback callback;
  };
  void Show(const std::string& title, Callback callback, const std::string& text);
  void LoadConfirmObjects();
  void ConfirmSetting(const std::string& title, Callback callback, const std::string& text);
  std::optional<Pending> pending_;
  bool loading_ = false;
};

}  // namespace BundleSolutionSDK
