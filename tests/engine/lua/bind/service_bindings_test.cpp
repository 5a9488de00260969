// Time, preferences, application and screen facts, layers and the console from Lua.
#include <filesystem>
#include <string>

#include "engine/platform/platform.h"
#include "engine/platform/preferences.h"
#include "engine_lua_fixture.h"

namespace bindtest {
namespace {

using ::testing::HasSubstr;

class ServiceBindingsTest : public EngineLuaTest {};

TEST_F(ServiceBindingsTest, TimeFollowsTheVirtualClock) {
  // Two steps of 0.1 s give frameCount 2 and a time of 0.2. Sums of 0.1 are not exact in binary,
  // so the script compares within a tolerance.
  eng.Step(0.1);
  eng.Step(0.1);
  Run(R"lua(
    local function near(a, b) return math.abs(a - b) < 1e-9 end
    assert(Time.frameCount == 2, Time.frameCount)
    assert(near(Time.deltaTime, 0.1) and near(Time.unscaledDeltaTime, 0.1))
    assert(near(Time.time, 0.2) and near(Time.realtimeSinceStartup, 0.2))
    Time.timeScale = 0.5
    Time.fixedDeltaTime = 0.05
  )lua");
  // The scale set by the script takes effect on this step: 0.1 s of clock time becomes a deltaTime
  // of 0.1 * 0.5 = 0.05, while unscaledDeltaTime stays at 0.1.
  eng.Step(0.1);
  Run(R"lua(
    assert(math.abs(Time.deltaTime - 0.05) < 1e-9 and math.abs(Time.unscaledDeltaTime - 0.1) < 1e-9)
    assert(Time.fixedDeltaTime == 0.05 and Time.timeScale == 0.5)
  )lua");
  // The value must have reached the engine's own time object and not just the Lua table.
  EXPECT_DOUBLE_EQ(eng.time().fixedDeltaTime, 0.05);
}

TEST_F(ServiceBindingsTest, PreferencesRoundTripThroughTheStore) {
  auto dir = std::filesystem::path(::testing::TempDir()) / "bind_prefs";
  // Files left by an earlier run would otherwise supply keys that the test expects to be missing.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  engine::Preferences::Open(dir.string());
  // Without a default, GetInt answers 0 for a missing key. Save comes after DeleteKey, so that the
  // deletion is part of what is written.
  Run(R"lua(
    Preferences.SetInt("level", 7)
    Preferences.SetFloat("volume", 0.25)
    Preferences.SetString("name", "Mochi")
    assert(Preferences.GetInt("level") == 7 and Preferences.GetFloat("volume") == 0.25)
    assert(Preferences.GetString("name") == "Mochi" and Preferences.GetString("missing", "x") == "x")
    assert(Preferences.GetInt("missing", 3) == 3 and Preferences.GetInt("missing") == 0)
    assert(Preferences.HasKey("level"))
    Preferences.DeleteKey("level")
    assert(not Preferences.HasKey("level"))
    Preferences.Save()
  )lua");
  // Opening the same directory again replaces the values in memory, so the name can only come from
  // the saved file, and the deleted level must not return.
  engine::Preferences::Open(dir.string());  // reread from disk
  EXPECT_EQ(engine::Preferences::GetString("name"), "Mochi");
  EXPECT_FALSE(engine::Preferences::HasKey("level"));
  Run("Preferences.DeleteAll(); assert(not Preferences.HasKey('name'))");
  // The store is static, so it is closed to keep later tests from working in this directory.
  engine::Preferences::Close();
}

TEST_F(ServiceBindingsTest, ApplicationAndScreenReadTheProfile) {
  // The profile is process-wide too, and is restored below as soon as the script has run.
  engine::PlatformProfile saved = engine::Platform::Current();
  engine::PlatformProfile p;
  p.platform = engine::RuntimePlatform::Android;
  p.persistentDataPath = "/data/pet";
  p.streamingAssetsPath = "/apk/assets";
  p.dataPath = "/apk";
  p.reachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
  p.screenWidth = 720;
  p.screenHeight = 1280;
  p.safeArea = {0, 40, 720, 1200};
  p.dpi = 240;
  engine::Platform::Set(p);
  // The platform reads as a lower-case string, while reachability is an enum that compares with
  // numbers. The last two lines write to the engine instead of the profile.
  Run(R"lua(
    assert(Application.platform == "android" and not Application.isEditor and Application.isMobilePlatform)
    assert(Application.persistentDataPath == "/data/pet" and Application.streamingAssetsPath == "/apk/assets")
    assert(Application.dataPath == "/apk")
    assert(Application.internetReachability == NetworkReachability.ReachableViaCarrierDataNetwork)
    assert(NetworkReachability.NotReachable == 0)
    assert(Screen.width == 720 and Screen.height == 1280 and Screen.dpi == 240)
    assert(Screen.safeArea == Rect.New(0, 40, 720, 1200))
    Application.targetFrameRate = 30
    Application.Quit()
  )lua");
  engine::Platform::Set(saved);
  // Quit only raises a flag on the engine and does not end the process, so the test can go on and
  // read it.
  EXPECT_EQ(eng.time().targetFrameRate, 30);
  EXPECT_TRUE(eng.quitting());
  EXPECT_THAT(ErrorOf("Screen.width = 1"), HasSubstr("'width' of 'Screen' is read-only"));
}

TEST_F(ServiceBindingsTest, DebugWritesToTheConsoleAndLayersResolve) {
  // The log functions take any value and convert it to text: the number 42, an explicit nil and a
  // vector each produce an entry.
  Run(R"lua(
    Debug.Log("plain")
    Debug.LogWarning(42)
    Debug.LogError(nil)
    Debug.Log(Vector2.New(1, 2))
    assert(Layers.NameToLayer("UI") == 5 and Layers.LayerToName(5) == "UI")
    assert(Layers.NameToLayer("no such layer") == -1)
  )lua");
  // This has to be an ASSERT, because the lines below index the vector and would read past its end
  // if an entry were missing.
  ASSERT_EQ(console.size(), 4u);
  EXPECT_EQ(console[0], std::make_pair(engine::LogType::Log, std::string("plain")));
  EXPECT_EQ(console[1], std::make_pair(engine::LogType::Warning, std::string("42")));
  EXPECT_EQ(console[2], std::make_pair(engine::LogType::Error, std::string("nil")));
  // Vectors print with two decimals, so (1, 2) becomes (1.00, 2.00).
  EXPECT_EQ(console[3].second, "(1.00, 2.00)");
}

}  // namespace
}  // namespace bindtest
