// Owner and event listener of the update manager: creates it with the update's file system and
// HTTP, starts the right phase and passes every event on.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/core/event.h"
#include "engine/core/scene_object.h"
#include "update/FileSystem.h"
#include "update/Http.h"
#include "update/UpdateManager.h"

namespace BundleSolutionSDK {

class UpdateLogic : public engine::Behaviour, public EventListener {
 public:
  std::string_view TypeName() const override { return "UpdateLogic"; }

  engine::Event<EventId, UpdateManager*> onUpdateEvenet;
  std::string _updtaeUrl;
  std::shared_ptr<Http> http_;
  std::shared_ptr<FileSystem> fileSystem_;
  engine::Ref<UpdateManager> updateManager_;
  bool resumeApply_ = false;
  bool repair_ = false;
  bool playAfterApplied_ = false;
  bool updatesAvailable_ = false;
  bool downloadBackground_ = false;
  bool ctrlStep_ = false;

  // Used when fileSystem_ / http_ are missing; MyFileSystem and MyHttp unless replaced (tests).
  static inline std::function<std::shared_ptr<FileSystem>()> fileSystemFactory;
  static inline std::function<std::shared_ptr<Http>()> httpFactory;

  void StartInitializes(std::string url);
  void DownLoadBegain();
  void OnEvent(EventId id) override;
  void ClearDownload();
  void Play();
  void PlayAndDownload();
  void UpdateAndPlay();
  void CtrlWait();
  void CtrlContinue();
  void CtrlQuit();
  void CtrlStep();
  void InitVariables();

  UpdateManager* manager() const { return updateManager_.get(); }
  void Update() override;

 private:
  void SetFlag(ControlFlag flag);
  int64_t stepFrame_ = -1;
};

}  // namespace BundleSolutionSDK
