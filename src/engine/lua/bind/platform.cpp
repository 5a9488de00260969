// Preferences, the application and screen facts of the platform profile, and reachability.
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/core/scene_object.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/registry.h"
#include "engine/platform/platform.h"
#include "engine/platform/preferences.h"

namespace engine::lua::bind {

namespace {

// Fills a Lua registry with stored preferences, application facts, touch and mouse input, and
// screen measurements. BindPlatform does the work in one pass, and enums go in ahead of the
// classes whose members use them. The application and screen getters are lambdas that ask
// Platform::Current() again at the time of the read, so a script sees the present state and not
// that of binding time. The two empty structs have no data: they give the registry a C++ type to
// hang static members on.
struct ApplicationApi {};
struct ScreenApi {};

// Turns a missing engine into an exception, so callers can use the reference without a null check.
// It looks the engine up on each call, and callers should do the same instead of keeping the
// reference.
Engine& RunningEngine() {
  Engine* e = Engine::Current();
  if (!e) throw std::runtime_error("no engine is running");
  return *e;
}

}  // namespace

void BindPlatform(Registry& r) {
  r.Enum<NetworkReachability>("NetworkReachability")
      .Value("NotReachable", NetworkReachability::NotReachable)
      .Value("ReachableViaCarrierDataNetwork", NetworkReachability::ReachableViaCarrierDataNetwork)
      .Value("ReachableViaLocalAreaNetwork", NetworkReachability::ReachableViaLocalAreaNetwork);

  // The getters are wrapped because their default is optional for scripts while the C++ functions
  // take it as a plain argument. With an empty default, GetInt("lives") becomes
  // Preferences::GetInt("lives", 0).
  r.Class<Preferences>("Preferences")
      .Static("SetInt", &Preferences::SetInt, {"key", "value"})
      .Static("SetFloat", &Preferences::SetFloat, {"key", "value"})
      .Static("SetString", &Preferences::SetString, {"key", "value"})
      .Static("GetInt", [](const std::string& k, std::optional<int> d) { return Preferences::GetInt(k, d.value_or(0)); },
              {"key", "defaultValue"})
      .Static("GetFloat", [](const std::string& k, std::optional<float> d) {
        return Preferences::GetFloat(k, d.value_or(0.0f));
      }, {"key", "defaultValue"})
      .Static("GetString", [](const std::string& k, std::optional<std::string> d) {
        return Preferences::GetString(k, d.value_or(""));
      }, {"key", "defaultValue"})
      .Static("HasKey", &Preferences::HasKey, {"key"})
      .Static("DeleteKey", &Preferences::DeleteKey, {"key"})
      .Static("DeleteAll", &Preferences::DeleteAll)
      .Static("Save", &Preferences::Save);

  // Of these properties, targetFrameRate alone has a setter. Both its directions go through
  // RunningEngine, so reading or writing it throws when no engine runs, while the others ask
  // Platform. The platform value goes out as text from ToString, so scripts compare strings, not
  // enum values.
  r.Class<ApplicationApi>("Application")
      .StaticProperty("platform", [] { return std::string(ToString(Platform::Current().platform)); })
      .StaticProperty("isEditor", [] { return Platform::IsEditor(); })
      .StaticProperty("isMobilePlatform", [] { return Platform::IsMobile(); })
      .StaticProperty("persistentDataPath", [] { return Platform::Current().persistentDataPath; })
      .StaticProperty("streamingAssetsPath", [] { return Platform::Current().streamingAssetsPath; })
      .StaticProperty("dataPath", [] { return Platform::Current().dataPath; })
      .StaticProperty("temporaryCachePath", [] { return Platform::Current().temporaryCachePath; })
      .StaticProperty("internetReachability", [] { return Platform::Current().reachability; })
      .StaticProperty("targetFrameRate", [] { return RunningEngine().time().targetFrameRate; },
                      [](int fps) { RunningEngine().time().targetFrameRate = fps; })
      .Static("Quit", [] { Platform::Quit(); })
      .Static("OpenURL", [](const std::string& url) { Platform::OpenURL(url); }, {"url"})
      .StaticProperty("systemLanguage", [] { return Platform::Current().locale; });

  r.Enum<TouchPhase>("TouchPhase")
      .Value("Began", TouchPhase::Began)
      .Value("Moved", TouchPhase::Moved)
      .Value("Stationary", TouchPhase::Stationary)
      .Value("Ended", TouchPhase::Ended)
      .Value("Canceled", TouchPhase::Canceled);
  // Fields are read-only to scripts, since a Touch reports input and is not a way to change it.
  r.Value<Touch>("Touch")
      .ReadOnlyField("fingerId", &Touch::fingerId)
      .ReadOnlyField("position", &Touch::position)
      .ReadOnlyField("deltaPosition", &Touch::deltaPosition)
      .ReadOnlyField("phase", &Touch::phase)
      .ReadOnlyField("pressure", &Touch::pressure)
      .ReadOnlyField("maximumPossiblePressure", &Touch::maximumPossiblePressure)
      .ReadOnlyField("tapCount", &Touch::tapCount);
  r.Class<Input>("Input")
      .StaticProperty("touchCount", &Input::touchCount)
      .StaticProperty("touchPressureSupported", &Input::touchPressureSupported)
      .StaticProperty("mousePosition", &Input::mousePosition)
      .Static<&Input::GetTouch>("GetTouch", {"index"})
      .Static<&Input::GetMouseButton>("GetMouseButton", {"button"})
      .Static<&Input::GetMouseButtonDown>("GetMouseButtonDown", {"button"})
      .Static<&Input::GetMouseButtonUp>("GetMouseButtonUp", {"button"});

  // The rectangle type is the one bound with the transforms (same fields).
  r.Class<ScreenApi>("Screen")
      .StaticProperty("width", [] { return Platform::Current().screenWidth; })
      .StaticProperty("height", [] { return Platform::Current().screenHeight; })
      .StaticProperty("dpi", [] { return Platform::Current().dpi; })
      .StaticProperty("safeArea", [] {
        // RectF is filled by position, so the order x, y, width, height must hold. An area at 0,
        // 44 sized 390 by 800 becomes RectF{0, 44, 390, 800}, a new value detached from the
        // profile.
        const auto& a = Platform::Current().safeArea;
        return RectTransform::RectF{a.x, a.y, a.width, a.height};
      });
}

}  // namespace engine::lua::bind
