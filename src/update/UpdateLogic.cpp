/*
 * Connects the update manager to the scene: it creates the manager once, starts an interrupted
 * apply or a new download, and passes events on to onUpdateEvenet. The player's choices and the
 * step control act only by setting the manager's control flag, which its routines read as they
 * run.
 */
#include "update/UpdateLogic.h"

#include "engine/core/engine.h"
#include "update/MyFileSystem.h"
#include "update/MyHttp.h"

namespace BundleSolutionSDK {

void UpdateLogic::StartInitializes(std::string url) {
  _updtaeUrl = std::move(url);
  if (!fileSystem_) fileSystem_ = fileSystemFactory ? fileSystemFactory() : std::make_shared<MyFileSystem>();
  if (!http_) http_ = httpFactory ? httpFactory() : std::make_shared<MyHttp>();
  if (!updateManager_) {
    // Handed over as a weak pointer, so the manager does not keep its own listener alive.
    auto self = std::static_pointer_cast<UpdateLogic>(shared_from_this());
    updateManager_ = engine::Ref<UpdateManager>(
        UpdateManager::Create(sceneObject(), fileSystem_, http_, std::weak_ptr<EventListener>(self)));
  }
  // Has to run before resumeApply_ is set, because it clears that flag too.
  InitVariables();
  UpdateManager* m = manager();
  if (m->HasApplyFlag()) {
    resumeApply_ = true;
    m->verifyMode = VerifyMode::Strict;
    m->StartApplyUpdate();
  } else {
    m->concurrent = 4;
    DownLoadBegain();
  }
}

void UpdateLogic::DownLoadBegain() {
  if (auto* m = manager()) m->StartDownloadUpdate(_updtaeUrl);
}

void UpdateLogic::OnEvent(EventId id) { onUpdateEvenet.Invoke(id, manager()); }

void UpdateLogic::ClearDownload() {
  if (!fileSystem_) fileSystem_ = fileSystemFactory ? fileSystemFactory() : std::make_shared<MyFileSystem>();
  // With the downloaded files gone, the restart below has only shipped content to keep.
  for (const auto& name : fileSystem_->GetFiles(Location::Download)) fileSystem_->Delete(Location::Download, name);
  StartInitializes(_updtaeUrl);
}

void UpdateLogic::SetFlag(ControlFlag flag) {
  if (auto* m = manager()) m->controlFlag = flag;
}

void UpdateLogic::Play() {
  if (updatesAvailable_) SetFlag(ControlFlag::Quit);
}

void UpdateLogic::PlayAndDownload() {
  if (!updatesAvailable_) return;
  downloadBackground_ = true;
  SetFlag(ControlFlag::Continue);
}

void UpdateLogic::UpdateAndPlay() {
  if (!updatesAvailable_) return;
  playAfterApplied_ = true;
  downloadBackground_ = false;
  SetFlag(ControlFlag::Continue);
}

void UpdateLogic::CtrlWait() { SetFlag(ControlFlag::Wait); }
void UpdateLogic::CtrlContinue() { SetFlag(ControlFlag::Continue); }
void UpdateLogic::CtrlQuit() { SetFlag(ControlFlag::Quit); }

void UpdateLogic::CtrlStep() {
  ctrlStep_ = true;
  SetFlag(ControlFlag::Continue);
  engine::Engine* e = engine::Engine::Current();
  stepFrame_ = e ? e->time().frameCount : 0;
}

void UpdateLogic::Update() {
  engine::Engine* e = engine::Engine::Current();
  // If the step was asked for in frame 100, an Update in that frame lets the manager run on; the
  // one in frame 101 sets it waiting again.
  if (ctrlStep_ && e && e->time().frameCount > stepFrame_) {
    SetFlag(ControlFlag::Wait);
    ctrlStep_ = false;
  }
}

void UpdateLogic::InitVariables() {
  resumeApply_ = repair_ = playAfterApplied_ = updatesAvailable_ = downloadBackground_ = ctrlStep_ = false;
}

}  // namespace BundleSolutionSDK
