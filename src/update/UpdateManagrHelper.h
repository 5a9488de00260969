// The update step of the boot: decides whether the scripts are unpacked again and whether the
// content server is asked for new content, drives the update manager, shows progress on the
// loading panel, asks the user in dialogs, and raises its exit event when the step is over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/event.h"
#include "engine/ui/controls.h"
#include "shell/Base.h"
#include "shell/BootInterfaces.h"
#include "update/UpdateConfirmManager.h"
#include "update/UpdateLogic.h"
#include "update/VersionCheck.h"

namespace BundleSolutionSDK {

enum class UpdateManagerFlag : int32_t { Update = 0, UnCompress = 1, UnCompressExit = 2, ResourcesInit = 3 };

class UpdateManagrHelper : public LuaFramework::Base, public LuaFramework::IUpdateFlow {
 public:
  std::string_view TypeName() const override { return "UpdateManagrHelper"; }

  static constexpr const char* APP_VERSION_KEY = "APP_VERSION_KEY";
  static constexpr const char* _loadingPanelUrl = "UIRoot/NormalRoot/Loading_01_UI";
  static constexpr const char* _versionTextUrl = "Assets/_Resource/Config/BuildConfig.txt";
  // Preferences: the content folder and version of the update last started, so that a start
  // that finds it half done can finish it or fetch what it lost.
  static constexpr const char* UPDATE_CONTENT_URL_KEY = "UPDATE_CONTENT_URL_KEY";
  static constexpr const char* UPDATE_CONTENT_VERSION_KEY = "UPDATE_CONTENT_VERSION_KEY";

  std::vector<uint8_t> buffer = std::vector<uint8_t>(2048);
  engine::Ref<engine::SceneObject> _managerObjs;
  UpdateManagerFlag _managerFlag = UpdateManagerFlag::Update;
  engine::Ref<UpdateLogic> _UpdateMain;
  engine::Ref<engine::Slider> slider;
  engine::Ref<engine::Text> text;
  std::shared_ptr<UpdateConfirmManager> updateConfirmManager;
  engine::Event<> onUpdateExit;
  bool showProgress_ = false;
  bool repair_ = false;
  std::string progressMsg;
  bool mRuningUpdates = false;
  // The content version the server is delivering in this run ("" when none).
  std::string mDeliveredVersion;
  std::string mWriteRoot;
  std::string mDownloadRoot;
  std::string mAssetBoundRoot;
  std::string _loadingText;
  float unCompressProgess = 0;
  // The setting "useHotUpdate" (false as shipped).
  bool useHotUpdate = false;

  engine::Event<>& ExitEvent() override { return onUpdateExit; }

  void Awake() override;
  void Start() override;
  void Update() override;

  void StartUpdate();
  void OnUpdateManagerCallEnd();
  // See UnZip.h.
  static void UnZipDirectory(const std::string& zipPath, const std::string& targetDir, const std::string& password);
  void OnUpdateExitting();
  void SetProgressNum(float value);
  void SetProgressDesc(const std::string& value);

  static void GetAppVersion(VersionCheck::LocalCallback callback);
  static std::string GetPreAppVersion() { return VersionCheck::GetPreAppVersion(); }
  static void SetPreAppVersion(const std::string& value) { VersionCheck::SetPreAppVersion(value); }
  static void CurrentVersionCheck(VersionCheck::ServerCallback callback);
  static std::string GetVersionUrl() { return VersionCheck::GetVersionUrl(); }

  void OnUpdateEvenet(EventId id, UpdateManager* updateManager);

  // The per-frame step (also run by UpdateMain).
  void Step();

 private:
  UpdateConfirmManager& Confirm();
  void FindLoadingControls();
  // Attaches the update-manager owner when missing and starts it on url; an error ends in the
  // failure dialog.
  void StartLogic(const std::string& url);
  void OnServerVersion(const std::string& currentVersion, bool needUpdates, const std::string& urls);
  // Whether the download folder holds the flag of an apply that was cut off.
  bool ApplyInterrupted() const;
  // The hash download/_list gives the script archive ("" when it names none): the scripts then
  // belong to downloaded content.
  std::string ClaimedScriptsHash() const;
  // The hash of the archive the script folder was unpacked from ("" when unknown).
  std::string UnpackedScriptsHash() const;
  // Takes the script archive off download/_list so that the next download fetches it again.
  void ForgetDownloadedScripts();
  // Fetches the script archive of the downloaded content again (once per run); false when no
  // content address is known or hot update is off.
  bool RefetchScripts(const std::string& why);
  // The unpack decision for the packaged archive, after the local version lookup.
  void UnpackPackaged(bool changed);
  // Stores the version looked up for the packaged scripts as the last seen one.
  void RememberVersion();
  // Unpacks archive into mWriteRoot through a sibling folder; the old scripts are replaced only
  // once the new ones are complete. Returns false after handling the failure.
  bool Unpack(const std::string& archive, bool downloaded);
  void OnDownloadedArchiveFailed(const std::string& archive, const std::string& error);
  // The packaged archive on Android is read out of the package into <persistent>/Zip/zov.zip.
  std::string PackagedArchive(std::string& error);
  void OfferRetry(std::function<void()> retry);
  void QuitApplication();
  void ConfirmOnMobileData(UpdateManager* m, const std::string& message);
  void HandleEvent(EventId id, UpdateManager* m);
  // Runs body; an error ends in the failure dialog, whose retry starts the step again.
  void Guarded(const char* step, const std::function<void()>& body);
  bool started_ = false;
  bool exited_ = false;         // the panel belongs to the game from then on
  bool refetchTried_ = false;   // the script archive is fetched again at most once per run
  std::string pendingVersion_;  // the build's version, stored once its scripts are unpacked
  int64_t unpackFrame_ = -1;    // the exit follows on a later frame
};

// Registers the update's components by type name ("UpdateManagrHelper", "UpdateLogic",
// "UpdateManager", "UpdateMain"); idempotent.
void RegisterUpdateComponents();

}  // namespace BundleSolutionSDK
