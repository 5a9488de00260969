/*
 * Runs the consent dialog and opens its two linked pages. OK hides the dialog, calls the script's
 * callback and stores the consent; No asks the platform to quit. The page buttons read an address
 * from the run settings and pass it to OpenPage, which checks it with IsWebAddress before anything
 * is started. With a window the system browser is tried first, and the platform's handler is the
 * fallback.
 */
#include "ui/widgets/Shop2UI.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

#include "engine/core/console.h"
#include "engine/platform/platform.h"
#include "engine/platform/preferences.h"
#include "engine/render/render_system.h"
#include "shell/AppConst.h"

// POSIX leaves this declaration to the program; it is passed on so the opener inherits the game's
// environment.
extern char** environ;

namespace widgets {

bool IsWebAddress(std::string_view url) {
  auto startsWith = [&](std::string_view p) {
    if (url.size() < p.size()) return false;
    for (size_t i = 0; i < p.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(url[i])) != p[i]) return false;
    return true;
  };
  size_t rest = 0;
  if (startsWith("https://")) rest = 8;
  else if (startsWith("http://")) rest = 7;
  else return false;
  // Bytes above 0x7f pass, so an address with raw UTF-8 letters is accepted.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return false;
  // A host must follow the scheme.
  return rest < url.size() && url[rest] != '/' && url[rest] != '?' && url[rest] != '#';
}

bool OpenInSystemBrowser(const std::string& url, const std::string& program) {
#ifdef __APPLE__
  const std::string opener = program.empty() ? "open" : program;
#else
  const std::string opener = program.empty() ? "xdg-open" : program;
#endif
  // The argv array takes non-const char pointers, hence the local copies.
  std::string arg0 = opener, arg1 = url;
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // waitpid blocks until the opener exits, so it runs on its own thread; without it the finished
  // child would stay a zombie. The pid is captured by value because this function returns first.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace widgets

void Shop2UI::Hide() {
  if (auto* o = sceneObject()) o->SetActive(false);
}

void Shop2UI::OK() {
  // Comes before the callback, so the dialog is closed even when the callback throws.
  Hide();
  if (mAction) {
    try {
      mAction();
    } catch (const std::exception& e) {
      // The player has agreed whatever the script did with it: the consent is still kept.
      engine::Console::Error(std::string("Shop2UI: the consent callback failed: ") + e.what());
    }
  }
  engine::Preferences::SetInt(kConsentKey, 1);
}

void Shop2UI::No() {
  engine::Platform::Quit();
  Hide();
}

bool Shop2UI::OpenPage(const std::string& url) {
  if (!widgets::IsWebAddress(url)) {
    engine::Console::Warning("Shop2UI: not an http(s) address, not opened: '" + url + "'");
    return false;
  }
  auto* rs = engine::RenderSystem::Current();
  if (rs && rs->context().hasWindow()) {
    if (widgets::OpenInSystemBrowser(url)) return true;
    engine::Console::Warning("Shop2UI: the system browser could not be started for " + url);
  }
  // Also reached when the browser failed to start. The true below means the address was accepted,
  // not that a page appeared.
  engine::Platform::OpenURL(url);
  return true;
}

namespace {

void OpenSetting(const char* key, const char* what) {
  const std::string url = LuaFramework::RunSettings::Get(key);
  // Reported apart from a malformed address so that the log names the setting to fill in.
  if (url.empty()) {
    engine::Console::Warning(std::string("Shop2UI: no address for the ") + what + "; set the run setting " + key);
    return;
  }
  Shop2UI::OpenPage(url);
}

}  // namespace

void Shop2UI::OpenYongHu() { OpenSetting(kUserAgreementSetting, "user agreement"); }

void Shop2UI::OpenYinSi() { OpenSetting(kPrivacyPolicySetting, "privacy policy"); }
