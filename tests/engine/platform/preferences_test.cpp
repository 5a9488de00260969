/*
 * Tests the key-value preferences kept in a directory, and the parser for platform profile files.
 * Preferences are static state: each test opens them on its own temporary directory and closes
 * them at the end. Opening the same directory again stands in for a restart, so the checks after
 * it depend on what was saved. The failure cases cover an interrupted write, a corrupt file and a
 * bad profile line.
 */
#include "engine/platform/preferences.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "engine/core/console.h"
#include "engine/platform/platform.h"
#include "support/temp_dir.h"

namespace {

using engine::Preferences;
using testing_support::TempDir;

TEST(Preferences, RoundTripsTypedValuesAcrossReopen) {
  TempDir dir;
  Preferences::Open(dir.str());
  Preferences::SetInt("APP_VERSION_KEY_int", 7);
  Preferences::SetFloat("volume", 0.25f);
  Preferences::SetString("APP_VERSION_KEY", "1.0.3");
  Preferences::Save();
  Preferences::Open(dir.str());
  EXPECT_EQ(Preferences::GetInt("APP_VERSION_KEY_int"), 7);
  EXPECT_FLOAT_EQ(Preferences::GetFloat("volume"), 0.25f);
  EXPECT_EQ(Preferences::GetString("APP_VERSION_KEY"), "1.0.3");
  // The key holds a float, so the integer getter returns the given -1 rather than converting 0.25
  // to 0.
  EXPECT_EQ(Preferences::GetInt("volume", -1), -1) << "a value of another type reads as the default";
  EXPECT_EQ(Preferences::GetString("missing", "d"), "d");
  Preferences::DeleteKey("volume");
  Preferences::Save();
  Preferences::Open(dir.str());
  EXPECT_FALSE(Preferences::HasKey("volume"));
  Preferences::Close();
}

TEST(Preferences, CrashBeforeRenameKeepsTheOldFile) {
  TempDir dir;
  Preferences::Open(dir.str());
  Preferences::SetString("k", "old");
  Preferences::Save();
  // A write that died before its rename leaves only a stray temporary file.
  testing_support::WriteFile(dir / "prefs.json.tmp", "{\"k\": {\"t\": \"s\", \"v\": \"ne");
  Preferences::Open(dir.str());
  // The truncated temporary file holds "ne", yet the saved value still wins.
  EXPECT_EQ(Preferences::GetString("k"), "old");
  Preferences::Close();
}

TEST(Preferences, CorruptFileIsReportedAndSetAside) {
  TempDir dir;
  testing_support::WriteFile(dir / "prefs.json", "{ not json");
  std::string reported;
  // The sink appends to a local string, so it is reset right after the open, the only call whose
  // messages matter here.
  engine::Console::SetSink([&](engine::LogType, std::string_view m) { reported += std::string(m); });
  Preferences::Open(dir.str());
  engine::Console::SetSink(nullptr);
  EXPECT_NE(reported.find("corrupt"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "prefs.json.corrupt"));
  // The bad content is kept byte for byte under the new name, so it can still be inspected, while
  // the store starts empty.
  EXPECT_EQ(testing_support::ReadFile(dir / "prefs.json.corrupt"), "{ not json");
  EXPECT_FALSE(Preferences::HasKey("anything"));
  Preferences::Close();
}

TEST(PlatformProfile, ReadsProfileFileAndNamesBadLines) {
  TempDir dir;
  // The first line is a comment, which the parser must skip.
  testing_support::WriteFile(dir / "p.txt", "# phone\nplatform = android\nreachability = carrier\nscreenWidth = 720\n"
                                            "safeArea = 0 40 720 1240\nlocale = zh-CN\ntimeZone = Asia/Shanghai\n");
  engine::PlatformProfile p;
  engine::Platform::LoadProfileFile((dir / "p.txt").string(), p);
  EXPECT_EQ(p.platform, engine::RuntimePlatform::Android);
  EXPECT_EQ(p.reachability, engine::NetworkReachability::ReachableViaCarrierDataNetwork);
  EXPECT_EQ(p.screenWidth, 720);
  EXPECT_EQ(p.safeArea, (engine::Rect{0, 40, 720, 1240}));
  EXPECT_EQ(p.locale, "zh-CN");
  EXPECT_EQ(p.timeZone, "Asia/Shanghai");
  testing_support::WriteFile(dir / "bad.txt", "platform = android\nscreenWidth = wide\n");
  try {
    engine::Platform::LoadProfileFile((dir / "bad.txt").string(), p);
    FAIL() << "expected an error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("bad.txt:2"), std::string::npos) << e.what();
  }
}

}  // namespace
