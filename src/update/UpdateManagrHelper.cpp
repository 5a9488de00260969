#include "update/UpdateManagrHelper.h"

#include <unistd.h>
#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "engine/core/component_fields.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "shell/AppConst.h"
#include "update/APKFileSystem.h"
#include "update/Settings.h"
#include "update/UnZip.h"
#include "update/UpdateMain.h"
#include "util/format.h"
#include "util/log/LogSystem.h"

namespace BundleSolutionSDK {

namespace fs = std::filesystem;
using BundleSolution::Settings;
using com::Log::plugin::log::LogSystem;

namespace {

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Percent(float progress) { return std::to_string(static_cast<int>(std::lround(progress * 100.0f))) + "%"; }

double Megabytes(int64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Flushes everything written under folder to the device (one call for a whole unpack).
void SyncTree(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

}  // namespace

void UpdateManagrHelper::Awake() { _managerObjs = engine::Ref<engine::SceneObject>(sceneObject()); }

void UpdateManagrHelper::Start() {
  _managerFlag = UpdateManagerFlag::Update;
  unCompressProgess = 0;
  mRuningUpdates = false;
  _loadingText.clear();
  const auto& platform = engine::Platform::Current();
  mWriteRoot = (fs::path(platform.persistentDataPath) / "LuaScripts" / "lua").string();
  mDownloadRoot = (fs::path(platform.persistentDataPath) / "download").string();
  mAssetBoundRoot = (fs::path(platform.streamingAssetsPath) / "bundles").string();
  useHotUpdate = LuaFramework::RunSettings::GetBool("useHotUpdate", false);
  started_ = true;
  StartUpdate();
}

void UpdateManagrHelper::StartUpdate() {
  const bool phone = engine::Platform::IsMobile();
  if (!useHotUpdate || !phone) {
    if (phone) OnUpdateManagerCallEnd();
    else onUpdateExit.Invoke();
    return;
  }
  if (engine::Platform::Current().reachability == engine::NetworkReachability::NotReachable) {
    engine::Ref<UpdateManagrHelper> self(this);
    Confirm().NetErrorConfirm(
        [self](const std::string& button) {
          auto* me = self.get();
          if (!me) return;
          if (button == UpdateConfirmManager::_quitConfirm) {
            me->Confirm().CloseConfirm();
            me->StartUpdate();
          } else {
            me->QuitApplication();
          }
        },
        Settings::netError);
    return;
  }
  engine::Ref<UpdateManagrHelper> self(this);
  VersionCheck::CurrentVersionCheck(
      ResManager(), [self](const std::string&, const std::string& currentVersion, bool needUpdates, const std::string& urls) {
        auto* me = self.get();
        if (!me) return;
        if (!needUpdates) {
          me->OnUpdateManagerCallEnd();
          return;
        }
        me->mRuningUpdates = true;
        me->mDeliveredVersion = currentVersion;
        engine::SceneObject* host = me->_managerObjs ? me->_managerObjs.get() : me->sceneObject();
        if (!me->_UpdateMain) {
          auto* logic = host->GetComponent<UpdateLogic>();
          if (!logic) logic = host->AddComponent<UpdateLogic>();
          me->_UpdateMain = engine::Ref<UpdateLogic>(logic);
          logic->onUpdateEvenet.AddListener([self](EventId id, UpdateManager* m) {
            if (auto* h = self.get()) h->OnUpdateEvenet(id, m);
          });
        }
        me->_UpdateMain->StartInitializes(urls);
      });
}

std::string UpdateManagrHelper::PackagedArchive(std::string& error) {
  const auto& platform = engine::Platform::Current();
  if (!engine::Platform::IsAndroid()) return (fs::path(platform.streamingAssetsPath) / "bundles" / "zov.zip").string();
  // Inside the package: read it whole, then unpack a copy on disk.
  try {
    Android::APKFileSystem apk("bundles", platform.dataPath);
    engine::StreamPtr in = apk.OpenRead(LuaFramework::AppConst::LuaPackFix);
    std::vector<uint8_t> bytes = in->ReadToEnd();
    in->Close();
    const fs::path zipDir = fs::path(platform.persistentDataPath) / "Zip";
    fs::remove_all(zipDir);
    fs::create_directories(zipDir);
    const std::string copy = (zipDir / LuaFramework::AppConst::LuaPackFix).string();
    engine::WriteFileAtomic(copy, std::span<const uint8_t>(bytes));
    return copy;
  } catch (const std::exception& e) {
    error = e.what();
    return {};
  }
}

void UpdateManagrHelper::OnUpdateManagerCallEnd() {
  LogSystem::InfoT("", "{0}", "OnUpdateManagerCallEnd start...");
  _managerFlag = UpdateManagerFlag::UnCompress;
  const std::string downloaded = (fs::path(mDownloadRoot) / LuaFramework::AppConst::LuaPackFix).string();
  if (fs::exists(downloaded)) {
    LogSystem::InfoT("", "Download zip exists,unCompress it .{0}", downloaded);
    if (Unpack(downloaded)) {
      // The scripts now belong to the downloaded content: remember its version, or the next start
      // would see a changed version and unpack the shipped scripts over the downloaded ones. The
      // server named it; an archive left by an earlier run is looked up in the configuration.
      if (!mDeliveredVersion.empty()) {
        SetPreAppVersion(mDeliveredVersion);
      } else {
        VersionCheck::GetAppVersion(ResManager(),
                                    [](const std::string&, const std::string& version, bool) { SetPreAppVersion(version); });
      }
    }
    return;
  }
  engine::Ref<UpdateManagrHelper> self(this);
  VersionCheck::GetAppVersion(ResManager(), [self](const std::string&, const std::string& currentVersion, bool changed) {
    auto* me = self.get();
    if (!me) return;
    me->mRuningUpdates = changed;
    SetPreAppVersion(currentVersion);
    if (!changed && fs::is_directory(me->mWriteRoot)) {
      LogSystem::InfoT("", "unCompress dir exists .{0}", me->mWriteRoot);
      me->OnUpdateExitting();
      return;
    }
    const std::string shown = engine::Platform::IsAndroid()
                                  ? "jar:file://" + engine::Platform::Current().dataPath + "!/assets/bundles/zov.zip"
                                  : (fs::path(engine::Platform::Current().streamingAssetsPath) / "bundles" / "zov.zip").string();
    LogSystem::InfoT("", "Download zip not exists,unCompress from streammingAssets .{0}", shown);
    std::string error;
    const std::string archive = me->PackagedArchive(error);
    if (archive.empty()) {
      LogSystem::ErrorT("", "The packed scripts cannot be read from the package: {0}", error);
      fs::remove_all(me->mWriteRoot);
      me->OfferRetry([self] {
        if (auto* h = self.get()) h->OnUpdateManagerCallEnd();
      });
      return;
    }
    me->Unpack(archive);
  });
}

bool UpdateManagrHelper::Unpack(const std::string& archive) {
  const fs::path target(mWriteRoot);
  const fs::path staging = target.string() + ".unpacking";
  std::error_code ec;
  fs::remove_all(target, ec);
  fs::remove_all(staging, ec);
  LogSystem::InfoT("", "UPKFolder.UnPackFolderAsync,{0},{1}", archive, mWriteRoot);
  try {
    fs::create_directories(staging);
    BundleSolutionSDK::UnZipDirectory(archive, staging.string(), LuaFramework::AppConst::LuaPackFixPassWorld());
    SyncTree(staging.string());
    fs::rename(staging, target);
    engine::SyncDirectory(target.parent_path().string());
  } catch (const std::exception& e) {
    // Half-unpacked scripts must not run: the folder stays missing, so the next start unpacks again.
    LogSystem::ErrorT("", "Unpacking the scripts failed: {0}", e.what());
    fs::remove_all(staging, ec);
    fs::remove_all(target, ec);
    engine::Ref<UpdateManagrHelper> self(this);
    OfferRetry([self] {
      if (auto* h = self.get()) h->OnUpdateManagerCallEnd();
    });
    return false;
  }
  _managerFlag = UpdateManagerFlag::UnCompressExit;
  progressMsg = Settings::unCompress;
  showProgress_ = true;
  engine::Engine* e = engine::Engine::Current();
  unpackFrame_ = e ? e->time().frameCount : 0;
  return true;
}

void UpdateManagrHelper::UnZipDirectory(const std::string& zipPath, const std::string& targetDir,
                                        const std::string& password) {
  BundleSolutionSDK::UnZipDirectory(zipPath, targetDir, password);
}

void UpdateManagrHelper::OfferRetry(std::function<void()> retry) {
  engine::Ref<UpdateManagrHelper> self(this);
  Confirm().UnCompressErrorConfirm(
      [self, retry](const std::string& button) {
        auto* me = self.get();
        if (!me) return;
        if (button == UpdateConfirmManager::_quitConfirm) {
          me->Confirm().CloseConfirm();
          retry();
        } else {
          me->QuitApplication();
        }
      },
      Settings::updateFail);
}

void UpdateManagrHelper::QuitApplication() {
  if (auto* e = engine::Engine::Current()) e->Quit();
}

void UpdateManagrHelper::OnUpdateExitting() {
  progressMsg = Settings::loadingResource;
  SetProgressNum(0.7f);
  SetProgressDesc(progressMsg);
  onUpdateExit.Invoke();
}

void UpdateManagrHelper::FindLoadingControls() {
  if (slider && text) return;
  engine::SceneObject* panel = engine::SceneObject::Find(_loadingPanelUrl);
  if (!panel) return;
  if (!slider)
    if (auto* t = panel->transform()->Find("_Slider_01"))
      slider = engine::Ref<engine::Slider>(t->sceneObject()->GetComponent<engine::Slider>());
  if (!text)
    if (auto* t = panel->transform()->Find("_ProgressText"))
      text = engine::Ref<engine::Text>(t->sceneObject()->GetComponent<engine::Text>());
}

void UpdateManagrHelper::SetProgressNum(float value) {
  FindLoadingControls();
  if (auto* s = slider.get()) s->SetValue(value);
}

void UpdateManagrHelper::SetProgressDesc(const std::string& value) {
  FindLoadingControls();
  if (auto* t = text.get()) t->SetText(value);
}

void UpdateManagrHelper::GetAppVersion(VersionCheck::LocalCallback callback) {
  VersionCheck::GetAppVersion(nullptr, std::move(callback));
}

void UpdateManagrHelper::CurrentVersionCheck(VersionCheck::ServerCallback callback) {
  VersionCheck::CurrentVersionCheck(nullptr, std::move(callback));
}

void UpdateManagrHelper::Update() {
  if (started_) Step();
}

void UpdateManagrHelper::Step() {
  if (showProgress_) {
    UpdateManager* m = _UpdateMain ? _UpdateMain->manager() : nullptr;
    if (m && _managerFlag != UpdateManagerFlag::UnCompress) {
      SetProgressNum(m->progress);
      if (progressMsg == Settings::downloading) {
        _loadingText = util::Format(Settings::downloading, Fixed(Megabytes(m->bytesDownloaded), 2),
                                    Fixed(Megabytes(m->downloadSize), 2));
      } else {
        _loadingText = progressMsg + Percent(m->progress);
      }
      SetProgressDesc(_loadingText);
    } else {
      SetProgressNum(unCompressProgess);
      SetProgressDesc(progressMsg + Percent(unCompressProgess));
    }
  }
  engine::Engine* e = engine::Engine::Current();
  const bool laterFrame = !e || e->time().frameCount > unpackFrame_;
  if (_managerFlag == UpdateManagerFlag::UnCompressExit && laterFrame) {
    std::error_code ec;
    fs::remove(fs::path(mDownloadRoot) / LuaFramework::AppConst::LuaPackFix, ec);
    _managerFlag = UpdateManagerFlag::ResourcesInit;
    progressMsg = Settings::unCompressExit;
    SetProgressDesc(Settings::unCompressExit + "70%");
    OnUpdateExitting();
  }
}

UpdateConfirmManager& UpdateManagrHelper::Confirm() {
  if (!updateConfirmManager) updateConfirmManager = std::make_shared<UpdateConfirmManager>(ResManager());
  return *updateConfirmManager;
}

void UpdateManagrHelper::ConfirmOnMobileData(UpdateManager* m, const std::string& message) {
  if (!m) return;
  m->controlFlag = ControlFlag::Wait;
  engine::Ref<UpdateManagrHelper> self(this);
  engine::Ref<UpdateManager> manager(m);
  Confirm().DowdLoadConfirm(
      [self, manager](const std::string& button) {
        auto* me = self.get();
        if (!me) return;
        if (button == UpdateConfirmManager::_quitConfirm) {
          me->Confirm().CloseConfirm();
          if (auto* um = manager.get()) um->controlFlag = ControlFlag::Continue;
        } else {
          me->QuitApplication();
        }
      },
      message);
}

void UpdateManagrHelper::OnUpdateEvenet(EventId id, UpdateManager* m) {
  LogSystem::InfoT("", "Event {0}", ToString(id));
  UpdateLogic* logic = _UpdateMain.get();
  switch (id) {
    case EventId::DownloadCheck:
      progressMsg = Settings::checking;
      showProgress_ = true;
      break;
    case EventId::DownloadUptodate:
      progressMsg = Settings::upToData;
      showProgress_ = false;
      OnUpdateManagerCallEnd();
      break;
    case EventId::DownloadReady:
      if (!repair_) {
        showProgress_ = false;
        if (logic) logic->updatesAvailable_ = true;
      }
      if (m && engine::Platform::Current().reachability == engine::NetworkReachability::ReachableViaCarrierDataNetwork)
        ConfirmOnMobileData(m, util::Format(Settings::updateConfirm, Fixed(Megabytes(m->downloadSize), 0)));
      break;
    case EventId::DownloadFinished:
      if (m && !(logic && logic->downloadBackground_)) {
        m->verifyMode = VerifyMode::Relaxed;
        m->StartApplyUpdate();
        progressMsg = Settings::downFinshined;
      }
      break;
    case EventId::DownloadFailed: {
      // The record and the staged files stay: a retry resumes where this run stopped.
      engine::Ref<UpdateManagrHelper> self(this);
      OfferRetry([self] {
        auto* me = self.get();
        if (me && me->_UpdateMain) me->_UpdateMain->DownLoadBegain();
      });
      break;
    }
    case EventId::ApplyCheck:
      progressMsg = Settings::applyCheck;
      showProgress_ = true;
      break;
    case EventId::ApplyReady:
      showProgress_ = false;
      break;
    case EventId::ApplyFinished:
      OnUpdateManagerCallEnd();
      break;
    case EventId::ApplyFailed: {
      auto repair = [](UpdateManagrHelper* me) {
        UpdateLogic* l = me->_UpdateMain.get();
        UpdateManager* um = l ? l->manager() : nullptr;
        if (!um) return;
        l->InitVariables();
        me->repair_ = true;
        l->repair_ = true;
        l->playAfterApplied_ = true;
        um->ClearApplyFlag();
        um->verifyMode = VerifyMode::Strict;
        l->DownLoadBegain();
      };
      if (!repair_) {
        repair(this);
      } else {
        // A repair that failed again: ask before trying once more instead of looping.
        engine::Ref<UpdateManagrHelper> self(this);
        OfferRetry([self, repair] {
          if (auto* me = self.get()) repair(me);
        });
      }
      break;
    }
    case EventId::TransferBegin:
      progressMsg = Settings::downloading;
      showProgress_ = true;
      break;
    case EventId::TransferEnd:
      progressMsg = Settings::downFinshined;
      showProgress_ = false;
      break;
    case EventId::PatchBegin:
      progressMsg = Settings::patchBegin;
      showProgress_ = true;
      break;
    case EventId::PatchEnd:
      progressMsg = Settings::patchEnd;
      showProgress_ = false;
      break;
    case EventId::FailedRequests:
      if (m) ConfirmOnMobileData(m, Settings::netError);
      break;
    default:
      break;
  }
}

void RegisterUpdateComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterComponent<UpdateManagrHelper>("UpdateManagrHelper", "Base");
  engine::RegisterComponent<UpdateLogic>("UpdateLogic", "Behaviour");
  engine::RegisterComponent<UpdateManager>("UpdateManager", "Behaviour");
  engine::RegisterComponent<UpdateMain>("UpdateMain", "Behaviour");
}

}  // namespace BundleSolutionSDK
