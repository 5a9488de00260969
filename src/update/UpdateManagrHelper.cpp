/*
 * Carries the boot from the update check to a usable Lua script folder, then raises onUpdateExit.
 * Start sets the paths and enters StartUpdate, which finishes an interrupted apply, goes straight
 * to the unpack, or asks the server. A content update runs in UpdateLogic and reports back through
 * OnUpdateEvenet; once the content is settled, OnUpdateManagerCallEnd unpacks the downloaded
 * archive or decides whether the packaged one is needed. Update then shows the progress and
 * completes the exit on a later frame. Between runs the state lives in the preferences, the
 * download folder's list and a ".source" file beside the scripts.
 */
#include "update/UpdateManagrHelper.h"

#include <unistd.h>
#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/component_fields.h"
#include "engine/core/engine.h"
#include "engine/platform/platform.h"
#include "engine/platform/preferences.h"
#include "update/FileList.h"
#include "update/FileUtility.h"
#include "update/Util.h"
#include "shell/AppConst.h"
#include "update/APKFileSystem.h"
#include "update/MyFileSystem.h"
#include "update/UpdateManager.h"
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

// Keeps trailing zeros, so 1.5 with two decimals gives "1.50" and the amounts on the panel keep
// their width. snprintf cuts an overlong number at 63 characters instead of overrunning the
// buffer.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Rounds to the nearest whole number, because a float product such as 28.999998 would show as 28%
// if it were only cut. The value is not clamped: 1.2 gives "120%".
std::string Percent(float progress) { return std::to_string(static_cast<int>(std::lround(progress * 100.0f))) + "%"; }

double Megabytes(int64_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Looks for '@' only between the scheme and the first '/', '?' or '#', since it marks credentials
// only there. "user:pw@host/a" is cut to "user:pw@host" and gives true; "host/a@b" is cut to
// "host" and gives false. Without a scheme the search starts at the first character.
bool HasCredentials(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start).find('@') != std::string::npos;
}

// The text form matters: Unpack stores it in the ".source" file, and UnpackPackaged compares that
// as a plain string with the hash in the downloaded list.
std::string FileMd5(const std::string& path) {
  engine::StreamPtr in = engine::OpenFile(path, engine::FileMode::Open, engine::FileAccess::Read);
  const Digest digest = Utility::Md5(*in);
  in->Close();
  return BundleSolution::Util::HashToString(digest);
}

// Throws when the file cannot be opened. The three callers catch this, because a missing list or
// ".source" file is an ordinary state for them.
std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw engine::IOError("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Flushes everything written under folder to the device (one call for a whole unpack).
void SyncTree(const std::string& folder) {
  // syncfs works on the whole file system that holds the folder, so one descriptor covers every
  // unpacked file. This is best effort: if the folder cannot be opened, the unpack goes on without
  // the flush.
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
  // The path has no trailing slash, so appending ".unpacking", ".old" or ".source" to it names
  // siblings of the script folder. They share its parent, which lets Unpack swap folders by
  // renaming.
  mWriteRoot = (fs::path(platform.persistentDataPath) / "LuaScripts" / "lua").string();
  mDownloadRoot = (fs::path(platform.persistentDataPath) / "download").string();
  mAssetBoundRoot = (fs::path(platform.streamingAssetsPath) / "bundles").string();
  useHotUpdate = LuaFramework::RunSettings::GetBool("useHotUpdate", false);
  started_ = true;
  // Comes last because StartUpdate reads the download folder and useHotUpdate at once, and may
  // reach the unpack before it returns.
  Guarded("the start", [this] { StartUpdate(); });
}

// Also the way back in for most retries, so it must be able to run again from the top. An
// interrupted apply is tested first, even with hot update off; the network is tested only when the
// server is really going to be asked.
void UpdateManagrHelper::StartUpdate() {
  const bool phone = engine::Platform::IsMobile();
  if (phone && ApplyInterrupted()) {
    // The moved files already describe the new content (its config answers the version check
    // as up to date), so the apply is finished first, whatever the server would say.
    LogSystem::InfoT("", "{0}", "An interrupted apply was found in the download folder; finishing it first");
    // OnServerVersion stored both values before the interrupted run began. Either may be empty: an
    // empty version is looked up after the unpack, and an empty address matters only if the apply
    // fails and has to be repaired.
    mDeliveredVersion = engine::Preferences::GetString(UPDATE_CONTENT_VERSION_KEY);
    mRuningUpdates = true;
    StartLogic(engine::Preferences::GetString(UPDATE_CONTENT_URL_KEY));
    return;
  }
  // A phone without hot update still needs its scripts unpacked; on other platforms there is
  // nothing to prepare and the game goes on at once.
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
          // In the dialogs opened here _quitConfirm is the button that goes on, and any other
          // button quits the application.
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
  // The answer may come after this component is gone, so the callback holds a Ref and tests it
  // instead of capturing this. It also needs a Guarded of its own, because the one in Start covers
  // only what runs before Start returns.
  engine::Ref<UpdateManagrHelper> self(this);
  VersionCheck::CurrentVersionCheck(
      ResManager(), [self](const std::string&, const std::string& currentVersion, bool needUpdates, const std::string& urls) {
        if (auto* me = self.get())
          me->Guarded("the version check", [&] { me->OnServerVersion(currentVersion, needUpdates, urls); });
      });
}

// Runs body and turns a std::exception into the retry dialog. The retry does not repeat body; it
// starts over with StartUpdate, because the state that body relied on may have changed.
void UpdateManagrHelper::Guarded(const char* step, const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    // Whatever fails, the user is told and may retry; the boot never stops silently.
    LogSystem::ErrorT("", "The update step stopped after {0}: {1}", step, e.what());
    engine::Ref<UpdateManagrHelper> self(this);
    OfferRetry([self] {
      if (auto* me = self.get()) me->StartUpdate();
    });
  }
}

void UpdateManagrHelper::OnServerVersion(const std::string& currentVersion, bool needUpdates, const std::string& urls) {
  if (!needUpdates) {
    try {
      // Leftovers of a finished update do not stop the boot, so a failure here is logged and the
      // scripts are handled as usual.
      MyFileSystem fs;
      UpdateManager::ForgetFinishedUpdate(fs);
    } catch (const std::exception& e) {
      LogSystem::WarnT("", "The rest of an earlier update could not be removed: {0}", e.what());
    }
    OnUpdateManagerCallEnd();
    return;
  }
  mRuningUpdates = true;
  mDeliveredVersion = currentVersion;
  // Kept for a later start that finds this update half done. An address carrying credentials
  // is not stored in the clear; such an update is then finished or repeated from the next check.
  if (HasCredentials(urls)) engine::Preferences::DeleteKey(UPDATE_CONTENT_URL_KEY);
  else engine::Preferences::SetString(UPDATE_CONTENT_URL_KEY, urls);
  engine::Preferences::SetString(UPDATE_CONTENT_VERSION_KEY, currentVersion);
  // Saved before the update starts, so that a run cut off at any later point leaves the version,
  // and the address if it may be stored, for the next start.
  engine::Preferences::Save();
  StartLogic(urls);
}

void UpdateManagrHelper::StartLogic(const std::string& url) {
  engine::Ref<UpdateManagrHelper> self(this);
  try {
    engine::SceneObject* host = _managerObjs ? _managerObjs.get() : sceneObject();
    // The component is looked up and the listener added only the first time. Retries come through
    // here again, and a second listener would handle each event twice.
    if (!_UpdateMain) {
      auto* logic = host->GetComponent<UpdateLogic>();
      if (!logic) logic = host->AddComponent<UpdateLogic>();
      _UpdateMain = engine::Ref<UpdateLogic>(logic);
      logic->onUpdateEvenet.AddListener([self](EventId id, UpdateManager* m) {
        if (auto* h = self.get()) h->OnUpdateEvenet(id, m);
      });
    }
    _UpdateMain->StartInitializes(url);
  } catch (const std::exception& e) {
    LogSystem::ErrorT("", "The content update cannot start: {0}", e.what());
    OfferRetry([self] {
      if (auto* me = self.get()) me->StartUpdate();
    });
  }
}

// The error_code form makes a missing folder or an unreadable path count as "no interrupted apply"
// instead of throwing.
bool UpdateManagrHelper::ApplyInterrupted() const {
  std::error_code ec;
  return fs::is_regular_file(fs::path(mDownloadRoot) / UpdateManager::applyFileLocator_.filename, ec);
}

// The hash that the downloaded list gives for the script archive. It is empty when there is no
// list, no such entry or no readable list, and UnpackPackaged then takes the packaged scripts as
// the right ones.
std::string UpdateManagrHelper::ClaimedScriptsHash() const {
  try {
    const fs::path list = fs::path(mDownloadRoot) / Settings::listFileName;
    if (!fs::is_regular_file(list)) return "";
    for (const auto& item : BundleSolution::FileList::ParseList(ReadTextFile(list.string())))
      if (item.name == LuaFramework::AppConst::LuaPackFix) return item.hash;
  } catch (const std::exception&) {
    // An unreadable list is set aside by the next download; it vouches for nothing.
  }
  return "";
}

std::string UpdateManagrHelper::UnpackedScriptsHash() const {
  try {
    // Written by Unpack after the swap. A missing file gives an empty string, which cannot equal a
    // claimed hash, so a folder of unknown origin is not taken for the downloaded scripts.
    return ReadTextFile(mWriteRoot + ".source");
  } catch (const std::exception&) {
    return "";
  }
}

// Takes only the script archive's entry off the list and keeps the others. ClaimedScriptsHash is
// empty afterwards, so a later start does not look for scripts that could not be had.
void UpdateManagrHelper::ForgetDownloadedScripts() {
  const fs::path list = fs::path(mDownloadRoot) / Settings::listFileName;
  try {
    auto items = BundleSolution::FileList::ParseList(ReadTextFile(list.string()));
    std::erase_if(items, [](const FileItem& item) { return item.name == LuaFramework::AppConst::LuaPackFix; });
    engine::WriteFileAtomic(list.string(), BundleSolution::FileList::ToText(items));
  } catch (const std::exception& e) {
    LogSystem::WarnT("", "Cannot take {0} off {1}: {2}", LuaFramework::AppConst::LuaPackFix, list.string(), e.what());
  }
}

// True means that a new update run has been started and the caller must return without unpacking,
// since the events of that run lead back to OnUpdateManagerCallEnd. False leaves the fallback to
// the caller.
bool UpdateManagrHelper::RefetchScripts(const std::string& why) {
  const std::string url = engine::Preferences::GetString(UPDATE_CONTENT_URL_KEY);
  if (refetchTried_ || !useHotUpdate || url.empty()) return false;
  // Set before the run starts, so that a second damaged or missing archive gets false here and
  // falls back instead of downloading in a circle.
  refetchTried_ = true;
  ForgetDownloadedScripts();
  LogSystem::WarnT("", "{0}; fetching {1} again from {2}", why, LuaFramework::AppConst::LuaPackFix, url);
  mRuningUpdates = true;
  mDeliveredVersion = engine::Preferences::GetString(UPDATE_CONTENT_VERSION_KEY);
  StartLogic(url);
  return true;
}

// Gives the path of an archive that can be opened as a plain file. On Android that is a copy in
// the "Zip" folder, emptied first so no earlier copy remains. A failure there gives an empty path
// and fills error; elsewhere the path is returned unchecked, and a missing file shows up in
// Unpack.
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
  // Step deletes this archive after a successful unpack, so one found here is still to be
  // unpacked, or the last run ended before the deletion. It goes before the packaged scripts in
  // either case.
  if (fs::exists(downloaded)) {
    LogSystem::InfoT("", "Download zip exists,unCompress it .{0}", downloaded);
    if (Unpack(downloaded, true)) {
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
    // Remembered once the scripts for it are in place: a failed unpack must run again on the
    // retry and at the next start, and the old scripts stay meanwhile.
    me->pendingVersion_ = currentVersion;
    me->Guarded("the local version check", [&] { me->UnpackPackaged(changed); });
  });
}

// Does nothing when no version is pending, as when the packaged scripts replace a damaged
// download; the stored version then stays as it was. Clearing it keeps a later call from writing
// the same version again.
void UpdateManagrHelper::RememberVersion() {
  if (!pendingVersion_.empty()) SetPreAppVersion(pendingVersion_);
  pendingVersion_.clear();
}

// Picks the scripts in order. With an unchanged version, an existing folder is kept. Otherwise, if
// the downloaded list claims scripts with hash H, a folder whose ".source" holds H is kept, and
// any other state leads to one refetch. Only without a claim, or when the refetch is not possible,
// are the packaged scripts unpacked.
void UpdateManagrHelper::UnpackPackaged(bool changed) {
  if (!changed && fs::is_directory(mWriteRoot)) {
    LogSystem::InfoT("", "unCompress dir exists .{0}", mWriteRoot);
    RememberVersion();
    OnUpdateExitting();
    return;
  }
  const std::string claimed = ClaimedScriptsHash();
  if (!claimed.empty()) {
    // The downloaded content came with scripts of its own, deleted once unpacked: the shipped
    // ones do not belong to it.
    if (fs::is_directory(mWriteRoot) && UnpackedScriptsHash() == claimed) {
      LogSystem::InfoT("", "unCompress dir exists .{0}", mWriteRoot);
      RememberVersion();
      OnUpdateExitting();
      return;
    }
    if (RefetchScripts("The scripts of the downloaded content are missing")) return;
    LogSystem::WarnT("", "{0}", "The scripts of the downloaded content are missing and cannot be fetched; using the "
                                "packaged scripts until the next update brings them");
    ForgetDownloadedScripts();
  }
  // Only for the log. The archive that is really opened comes from PackagedArchive and on Android
  // is a copy on disk.
  const std::string shown = engine::Platform::IsAndroid()
                                ? "jar:file://" + engine::Platform::Current().dataPath + "!/assets/bundles/zov.zip"
                                : (fs::path(engine::Platform::Current().streamingAssetsPath) / "bundles" / "zov.zip").string();
  LogSystem::InfoT("", "Download zip not exists,unCompress from streammingAssets .{0}", shown);
  std::string error;
  const std::string archive = PackagedArchive(error);
  if (archive.empty()) {
    LogSystem::ErrorT("", "The packed scripts cannot be read from the package: {0}", error);
    engine::Ref<UpdateManagrHelper> self(this);
    // Goes back to the unpack and not to StartUpdate: the content is settled by now and only the
    // scripts are missing.
    OfferRetry([self] {
      if (auto* h = self.get()) h->OnUpdateManagerCallEnd();
    });
    return;
  }
  if (Unpack(archive, false)) RememberVersion();
}

// Returns true only when the new scripts are in place. On false the next move has already been
// arranged, be it a retry dialog, a refetch or a fallback, so the caller must start nothing else
// and must not record a version.
bool UpdateManagrHelper::Unpack(const std::string& archive, bool downloaded) {
  const fs::path target(mWriteRoot);
  const fs::path staging = target.string() + ".unpacking";
  const fs::path old = target.string() + ".old";
  engine::Ref<UpdateManagrHelper> self(this);
  auto retry = [this, self] {
    OfferRetry([self] {
      if (auto* h = self.get()) h->OnUpdateManagerCallEnd();
    });
  };
  std::error_code ec;
  // Files of a half-finished unpack would otherwise mix with the new scripts. The second folder
  // must go as well, because a directory cannot be renamed onto one that is not empty.
  fs::remove_all(staging, ec);
  fs::remove_all(old, ec);
  LogSystem::InfoT("", "UPKFolder.UnPackFolderAsync,{0},{1}", archive, mWriteRoot);
  try {
    fs::create_directories(target.parent_path());
    // The old scripts stay until the new ones are complete, so there must be room for both.
    const uint64_t needed = UnZipTotalSize(archive);
    const uint64_t available = fs::space(target.parent_path()).available;
    // Checked before anything is written. With 40,000,000 bytes to unpack and 30,000,000 free, the
    // user is asked to retry and the present scripts stay untouched; an exact fit passes.
    if (available < needed) {
      LogSystem::ErrorT("", "Not enough space to unpack {0}: {1} bytes needed, {2} free; the scripts in {3} are kept",
                        archive, needed, available, mWriteRoot);
      retry();
      return false;
    }
    fs::create_directories(staging);
    const std::string source = FileMd5(archive);
    BundleSolutionSDK::UnZipDirectory(archive, staging.string(), LuaFramework::AppConst::LuaPackFixPassWorld());
    // The data must reach the device before the renames do. Otherwise a power cut could leave the
    // script folder under its final name with files that are empty or cut short.
    SyncTree(staging.string());
    // Put aside, not deleted, so that the swap is two renames; a cut between them leaves no
    // script folder, and the next start unpacks again. The archive's hash beside the folder
    // tells later starts which archive the scripts came from.
    fs::remove(mWriteRoot + ".source", ec);
    if (fs::exists(target)) fs::rename(target, old);
    fs::rename(staging, target);
    // Written after the swap, with the earlier one removed before it. A cut in between leaves no
    // hash at all, which reads as unknown, instead of the old archive's hash beside the new
    // scripts.
    engine::WriteFileAtomic(mWriteRoot + ".source", source);
    engine::SyncDirectory(target.parent_path().string());
    // Last of all, once the renames are synced: until then the old folder is what the storage
    // error branch below puts back.
    fs::remove_all(old, ec);
  } catch (const UnZipWriteError& e) {
    // A failed write says nothing against the archive, so even a downloaded one is kept for the
    // retry. The next branch treats the archive itself as bad.
    LogSystem::ErrorT("", "Unpacking the scripts failed: {0}", e.what());
    fs::remove_all(staging, ec);
    retry();
    return false;
  } catch (const UnZipError& e) {
    fs::remove_all(staging, ec);
    // A damaged download can be fetched again, whereas the packaged archive has no other source
    // and can only be tried once more.
    if (downloaded) {
      OnDownloadedArchiveFailed(archive, e.what());
    } else {
      LogSystem::ErrorT("", "Unpacking the scripts failed: {0}", e.what());
      retry();
    }
    return false;
  } catch (const std::exception& e) {
    // Storage errors: the old scripts (or what could be put back of them) stay.
    LogSystem::ErrorT("", "Unpacking the scripts failed: {0}", e.what());
    fs::remove_all(staging, ec);
    // Needed only when the failure fell between the two renames. Before the first one the target
    // still exists, and after the second it holds the new scripts.
    if (!fs::exists(target, ec) && fs::exists(old, ec)) fs::rename(old, target, ec);
    retry();
    return false;
  }
  _managerFlag = UpdateManagerFlag::UnCompressExit;
  progressMsg = Settings::unCompress;
  showProgress_ = true;
  engine::Engine* e = engine::Engine::Current();
  // Step finishes only on a later frame, so the unpack message gets a frame on the panel. Unpacked
  // in frame 120, the exit happens in frame 121 at the earliest.
  unpackFrame_ = e ? e->time().frameCount : 0;
  return true;
}

void UpdateManagrHelper::OnDownloadedArchiveFailed(const std::string& archive, const std::string& error) {
  // A damaged delivery is not used again: it is dropped and fetched once more, or the scripts
  // that ran before stay, or the packaged ones are unpacked.
  LogSystem::ErrorT("", "The downloaded script archive cannot be unpacked ({0}); it is dropped", error);
  std::error_code ec;
  // Must come before the refetch, or OnUpdateManagerCallEnd would find the same damaged archive
  // again and unpack it first.
  fs::remove(archive, ec);
  if (RefetchScripts("The downloaded script archive was damaged")) return;
  ForgetDownloadedScripts();
  if (fs::is_directory(mWriteRoot, ec)) {
    LogSystem::WarnT("", "Keeping the scripts in {0}", mWriteRoot);
    OnUpdateExitting();
    return;
  }
  LogSystem::WarnT("", "{0}", "Using the packaged scripts");
  // No script folder exists here. With the claim off the list, this goes straight to the packaged
  // archive.
  UnpackPackaged(true);
}

void UpdateManagrHelper::UnZipDirectory(const std::string& zipPath, const std::string& targetDir,
                                        const std::string& password) {
  // The qualified name reaches the free function; without it the method would call itself.
  BundleSolutionSDK::UnZipDirectory(zipPath, targetDir, password);
}

void UpdateManagrHelper::OfferRetry(std::function<void()> retry) {
  engine::Ref<UpdateManagrHelper> self(this);
  Confirm().UnCompressErrorConfirm(
      [self, retry](const std::string& button) {
        auto* me = self.get();
        if (!me) return;
        if (button == UpdateConfirmManager::_quitConfirm) {
          // Closed before the retry runs, because a retry can fail at once and open the dialog
          // again, and closing it afterwards would take the new one away.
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
  // Makes Step return at once from now on, so nothing here overwrites what the listeners of
  // onUpdateExit put on the panel.
  exited_ = true;
  showProgress_ = false;
  progressMsg = Settings::loadingResource;
  SetProgressNum(0.7f);
  SetProgressDesc(progressMsg);
  onUpdateExit.Invoke();
}

void UpdateManagrHelper::FindLoadingControls() {
  // Looked up on each call until both are found, since the panel may appear later than this
  // component. While a control is missing, its setter simply does nothing.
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
  if (exited_) return;  // the game owns the panel now
  if (showProgress_) {
    UpdateManager* m = _UpdateMain ? _UpdateMain->manager() : nullptr;
    // During the unpack the manager's progress still belongs to the finished content update, so
    // the helper's own value is shown instead.
    if (m && _managerFlag != UpdateManagerFlag::UnCompress) {
      SetProgressNum(m->progress);
      if (progressMsg == Settings::downloading) {
        // This text is a format with two places for amounts, not a prefix like the others: 1572864
        // of 10485760 bytes fills in "1.50" and "10.00".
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
  // Without an engine there is no frame count to compare, so the exit is not held back.
  const bool laterFrame = !e || e->time().frameCount > unpackFrame_;
  if (_managerFlag == UpdateManagerFlag::UnCompressExit && laterFrame) {
    std::error_code ec;
    // Deleted only now that the scripts are in place; from here on the ".source" hash stands for
    // the archive. After a packaged unpack there is usually nothing to delete, and ec absorbs
    // that.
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
  // Set before the dialog opens, so the manager holds at its next checkpoint while the user
  // decides; Continue releases it. The manager has its own Ref, as it may be gone while this
  // component still lives.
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
  // Keeps an exception from running back into the code that raised the event. The retry starts the
  // whole check again, not just the event.
  try {
    HandleEvent(id, m);
  } catch (const std::exception& e) {
    LogSystem::ErrorT("", "The content update stopped on {0}: {1}", ToString(id), e.what());
    engine::Ref<UpdateManagrHelper> self(this);
    OfferRetry([self] {
      if (auto* me = self.get()) me->StartUpdate();
    });
  }
}

void UpdateManagrHelper::HandleEvent(EventId id, UpdateManager* m) {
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
      // Asks before spending mobile data, in a repair too. The size is shown in whole megabytes.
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
      // Starts the download again instead of the version check, since the address and version of
      // this update are already known.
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
      // Compared by text, the same "write error" that the transfer step reports. If the wording
      // changed on one side only, a full disk would be taken for bad content and downloaded again.
      if (m && m->errorMessage == "write error") {
        // Storage, not content: the flag, the record and the staged files stay, and the apply
        // goes on once the user has made room (or at the next start).
        engine::Ref<UpdateManager> manager(m);
        OfferRetry([manager] {
          if (auto* um = manager.get()) um->StartApplyUpdate();
        });
        break;
      }
      // Takes the helper as a parameter and captures nothing, so it can run at once or be copied
      // into the dialog's callback, which may outlive this call.
      auto repair = [](UpdateManagrHelper* me) {
        UpdateLogic* l = me->_UpdateMain.get();
        UpdateManager* um = l ? l->manager() : nullptr;
        if (!um) return;
        if (!me->useHotUpdate) {
          // The server is not to be asked: the apply is given up and the content stays as it is.
          LogSystem::WarnT("", "Applying the update failed ({0}); hot update is off, so it is not downloaded again",
                           um->errorMessage);
          um->ClearApplyFlag();
          me->OnUpdateManagerCallEnd();
          return;
        }
        if (l->_updtaeUrl.empty()) {
          // An apply finished from an earlier run without a known content address: ask the
          // server again, after the flag has gone, rather than fetching from nowhere.
          LogSystem::WarnT("", "{0}", "The interrupted apply cannot be completed and its content address is unknown; "
                                      "checking with the server again");
          um->ClearApplyFlag();
          um->verifyMode = VerifyMode::Strict;  // the download that follows hashes the local files
          me->repair_ = true;
          me->StartUpdate();
          return;
        }
        l->InitVariables();
        me->repair_ = true;
        l->repair_ = true;
        l->playAfterApplied_ = true;
        // The flag goes before the download starts; if the repair is cut off, the next start then
        // does not take it for an apply that only needs finishing.
        um->ClearApplyFlag();
        um->verifyMode = VerifyMode::Strict;
        l->DownLoadBegain();
      };
      // The first failure is repaired without asking. repair_ is set by then, so a further failure
      // waits for the user.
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
      // Too many failed requests also pause the manager, through the same dialog but with the
      // network message; agreeing lets the transfer go on.
      if (m) ConfirmOnMobileData(m, Settings::netError);
      break;
    default:
      break;
  }
}

void RegisterUpdateComponents() {
  // Lets several start paths call this, while each component is registered once.
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterComponent<UpdateManagrHelper>("UpdateManagrHelper", "Base");
  engine::RegisterComponent<UpdateLogic>("UpdateLogic", "Behaviour");
  engine::RegisterComponent<UpdateManager>("UpdateManager", "Behaviour");
  engine::RegisterComponent<UpdateMain>("UpdateMain", "Behaviour");
}

}  // namespace BundleSolutionSDK
