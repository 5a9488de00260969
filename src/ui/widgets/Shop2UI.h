// The privacy-consent dialog: consent stores a preference and runs the script's callback, refusal
// quits, and two buttons open the user agreement and the privacy policy.
#pragma once

#include <functional>
#include <string>

#include "engine/core/scene_object.h"

class Shop2UI : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "Shop2UI"; }
  static constexpr const char* kConsentKey = "User_Privce_Prox1";
  // Run settings holding the two pages' addresses.
  static constexpr const char* kUserAgreementSetting = "userAgreementUrl";
  static constexpr const char* kPrivacyPolicySetting = "privacyPolicyUrl";

  std::function<void()> mAction;

  void SetOkAction(std::function<void()> action) { mAction = std::move(action); }
  void OK();
  void No();
  void OpenYongHu();
  void OpenYinSi();

  // Opens an http(s) address: the system browser when a window shows the game, the platform's
  // handler (which logs it) otherwise. Other addresses are refused with a warning; false then.
  static bool OpenPage(const std::string& url);

 private:
  void Hide();
};

namespace widgets {

// Whether url is an absolute http:// or https:// address with a host and nothing a browser or
// the program that starts it could misread (no spaces or control characters).
bool IsWebAddress(std::string_view url);

// Starts the desktop's URL opener (a fixed program) with url as its one argument, never through
// a shell; false when it could not be started. The child is reaped in the background.
bool OpenInSystemBrowser(const std::string& url, const std::string& program = {});

}  // namespace widgets
