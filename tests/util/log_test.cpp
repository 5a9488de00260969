/*
 * Runs messages through the logging layers and checks where they arrive: the log file, the copy in
 * memory and the engine console. Callers enter through LogSystem, which formats and tags, or
 * through Dbg, which first applies a level; tests of trimming call BaseLogSystem::Output directly.
 * Settings and buffers are static, so the fixture resets and configures them around each test. The
 * last test drives the error window, which listens to the console instead.
 */
#include "util/log/LogSystem.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "support/temp_dir.h"
#include "util/UtilComponents.h"
#include "util/log/Dbg.h"
#include "util/log/ErrorLogOnGUIMyTools.h"

namespace {

using com::Log::plugin::BaseLogSystem;
using com::Log::plugin::log::LogSystem;
using KBEngine::DEBUGLEVEL;
using KBEngine::Dbg;
namespace fs = std::filesystem;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BaseLogSystem::ResetForTests();
    BaseLogSystem::Configure(dir.str(), false);
    Dbg::debugLevel = DEBUGLEVEL::DEBUG;
    engine::Console::SetEnabled(true);
    // The prefix records the level, so a test can check it from the captured text; types other
    // than Warning and Error get "L:".
    engine::Console::SetSink([this](engine::LogType t, std::string_view m) {
      console.push_back((t == engine::LogType::Warning ? "W:" : t == engine::LogType::Error ? "E:" : "L:") + std::string(m));
    });
  }
  void TearDown() override {
    // The sink captures this fixture and must be removed before the fixture is destroyed.
    engine::Console::SetSink(nullptr);
    BaseLogSystem::ResetForTests();
    Dbg::debugLevel = DEBUGLEVEL::DEBUG;
  }
  std::string FileText() { return testing_support::ReadFile(BaseLogSystem::StrLogPath); }

  testing_support::TempDir dir;
  std::vector<std::string> console;
};

TEST_F(LogTest, LineFormatTagsAndArguments) {
  LogSystem::InfoT("ResMgr", "Load {0} in {1:F2} s", "a.prefab", 0.5);
  LogSystem::WarnT("", "{0}");
  LogSystem::Info("{0}");
  LogSystem::ErrorT("Net", "code {0:D3}", 7);
  std::string text = FileText();
  const std::regex line(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d{4}\]\[ResMgr\]\[Info\]:Load a\.prefab in 0\.50 s\r\n)");
  EXPECT_TRUE(std::regex_search(text, line)) << text;
  EXPECT_NE(text.find("][Warn]:{0}\r\n"), std::string::npos) << "no arguments: the text is not a format";
  EXPECT_NE(text.find("][Info]:{0}\r\n"), std::string::npos);
  EXPECT_NE(text.find("][Net][Error]:code 007\r\n"), std::string::npos);
  // One console entry per call, in call order, so index 1 is the WarnT line and index 3 the ErrorT
  // line.
  EXPECT_EQ(console.size(), 4u);
  EXPECT_EQ(console[1].substr(0, 2), "W:");
  EXPECT_EQ(console[3].substr(0, 2), "E:");
  // The file is named after the local file time and lives in persistent storage.
  EXPECT_TRUE(std::regex_match(fs::path(BaseLogSystem::StrLogPath).filename().string(), std::regex(R"(\d{17,19}Log\.txt)")));
  EXPECT_EQ(fs::path(BaseLogSystem::StrLogPath).parent_path(), dir.path());
}

TEST_F(LogTest, BadFormatKeepsTheMessage) {
  // The unclosed brace makes formatting fail, yet the raw text must still be logged.
  LogSystem::InfoT("", "broken {0", 1);
  EXPECT_NE(FileText().find("broken {0"), std::string::npos);
}

TEST_F(LogTest, DuplicatesAreDroppedAndTheMemoryCopyTrims) {
  BaseLogSystem::Output(com::Log::plugin::Log_Type::LT_Info, "same");
  BaseLogSystem::Output(com::Log::plugin::Log_Type::LT_Info, "same");
  EXPECT_EQ(BaseLogSystem::StrLogInfo, "same\n");
  std::string chunk(999, 'x');
  // The digit at the end makes each line differ from the one before, which would otherwise be
  // dropped as a duplicate. A line is 999 + 1 characters plus a newline. After eight of them the
  // copy holds 8013, still under the limit, so the ninth causes the single trim.
  for (int i = 0; i < 9; ++i) BaseLogSystem::Output(com::Log::plugin::Log_Type::LT_Info, chunk + std::to_string(i));
  // 5 + 9 * 1001 = 9014 characters > 8192: the first 6144 are cut once.
  EXPECT_EQ(BaseLogSystem::StrLogInfo.size(), 9014u - 6144u);
  EXPECT_EQ(std::count(console.begin(), console.end(), "L:Clear Visual Log."), 1);
}

TEST_F(LogTest, OnAVirtualClockStampsFollowTheFramesSoDuplicatesDropTheSameOnAnyMachine) {
  auto clock = std::make_shared<engine::VirtualClock>();
  // Building the engine on this clock is what ties the log stamps to it, so time moves just when
  // the test advances it.
  engine::Engine frames(clock);
  LogSystem::Info("tick");
  LogSystem::Info("tick");  // same frame, same stamp: dropped however long the machine took
  clock->Advance(1.5);
  LogSystem::Info("tick");  // a later frame keeps its line
  const std::regex stamped(R"(\[(\d{4}-\d\d-\d\d \d\d):(\d\d):(\d\d):(\d{4})\]\[Info\]:tick\r\n)");
  std::string text = FileText();
  std::vector<double> seconds;
  // Turns minutes, seconds and ten-thousandths into seconds: 07:30:2500 gives 420 + 30 + 0.25 =
  // 450.25. The hour is left out.
  for (std::sregex_iterator it(text.begin(), text.end(), stamped), end; it != end; ++it)
    seconds.push_back(std::stoi((*it)[2]) * 60 + std::stoi((*it)[3]) + std::stoi((*it)[4]) / 10000.0);
  ASSERT_EQ(seconds.size(), 2u) << text;
  double step = seconds[1] - seconds[0];
  // For example, 59:59:0000 is 3599 and the stamp 1.5 s later is 0.5; the difference of -3598.5
  // becomes 1.5.
  if (step < 0) step += 3600;  // the hour turned between the two stamps
  // The tolerance is just over one ten-thousandth, the last digit of a stamp.
  EXPECT_NEAR(step, 1.5, 0.00011);
}

TEST_F(LogTest, PrintLogOffLetsOnlyErrorsReachTheConsole) {
  BaseLogSystem::PrintLog = false;
  LogSystem::Info("quiet");
  LogSystem::Error("loud");
  // With printing off, the error goes to the console but neither to the memory copy nor to the
  // file.
  EXPECT_EQ(console.size(), 1u);
  EXPECT_NE(console[0].find("[Error]:loud"), std::string::npos);
  EXPECT_TRUE(BaseLogSystem::StrLogInfo.empty());
  EXPECT_EQ(FileText(), "");
  BaseLogSystem::PrintLog = true;
  // 31 & ~1 is 30: clearing the lowest bit silences errors, even with printing on again.
  BaseLogSystem::flag = 31 & ~1;
  LogSystem::Error("nothing at all");
  EXPECT_EQ(console.size(), 1u);
}

TEST_F(LogTest, DbgLevelGates) {
  struct Case {
    DEBUGLEVEL level;
    bool debug, info, warning, error;
  };
  const Case cases[] = {
      {DEBUGLEVEL::DEBUG, true, true, true, true},
      {DEBUGLEVEL::INFO, false, true, true, true},
      {DEBUGLEVEL::WARNING, false, false, true, true},
      {DEBUGLEVEL::ERROR, false, false, false, true},
      {DEBUGLEVEL::NOLOG, false, false, false, false},
  };
  // The level number in each text keeps messages of different rounds distinct, so none is lost as
  // a duplicate.
  for (const auto& c : cases) {
    console.clear();
    Dbg::debugLevel = c.level;
    Dbg::DEBUG_MSG("d-" + std::to_string(int(c.level)));
    Dbg::INFO_MSG("i-" + std::to_string(int(c.level)));
    Dbg::WARNING_MSG("w-" + std::to_string(int(c.level)));
    Dbg::ERROR_MSG("e-" + std::to_string(int(c.level)));
    auto has = [&](const std::string& s) {
      for (auto& l : console)
        if (l.find(s) != std::string::npos) return true;
      return false;
    };
    std::string n = std::to_string(int(c.level));
    // Debug text is searched without a level tag, unlike the other three.
    EXPECT_EQ(has("d-" + n), c.debug) << n;
    EXPECT_EQ(has("[Info]:i-" + n), c.info) << n;
    EXPECT_EQ(has("[Warn]:w-" + n), c.warning) << n;
    EXPECT_EQ(has("[Error]:e-" + n), c.error) << n;
  }
  EXPECT_EQ(FileText().find("d-0"), std::string::npos) << "DEBUG_MSG never reaches the file";
  // The fraction here has three digits, while stamps in the log file have four.
  EXPECT_TRUE(std::regex_match(Dbg::getHead(), std::regex(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \d{3}\] )")));
}

TEST_F(LogTest, IosLogsGoToTheDocumentsFolder) {
  BaseLogSystem::ResetForTests();
  // With the flag set, the file goes to "Documents" beside the configured "Library" folder, not
  // inside it.
  BaseLogSystem::Configure((dir.path() / "Library").string(), true);
  LogSystem::Info("x");
  EXPECT_EQ(fs::path(BaseLogSystem::StrLogPath).parent_path(), dir.path() / "Documents");
}

TEST(ErrorLogWindow, CollectsErrorsAndOpensOnlyWhenEnabled) {
  util::RegisterUtilComponents();
  engine::Engine engine(std::make_shared<engine::VirtualClock>());
  engine::Console::SetSink([](engine::LogType, std::string_view) {});
  auto obj = engine::SceneObject::Create("Tools");
  auto* w = obj->AddComponent<ErrorLogOnGUIMyTools>();
  // One frame has to run before the component has registered itself as the instance.
  engine.Step(0.0);
  EXPECT_EQ(ErrorLogOnGUIMyTools::instance.get(), w);
  engine::Console::Warning("just a warning");
  EXPECT_FALSE(w->m_IsVisible);
  engine::Console::Exception("NullReference", "at Game.lua:10");
  EXPECT_TRUE(w->m_IsVisible);
  // An error makes the window visible, but drawing also needs it enabled.
  EXPECT_FALSE(w->ShouldDraw()) << "not enabled";
  w->m_IsEnableOn = true;
  EXPECT_TRUE(w->ShouldDraw());
  ASSERT_EQ(w->m_logEntries.size(), 1u);
  EXPECT_EQ(w->m_logEntries[0], "NullReference\nat Game.lua:10");
  w->Close();
  w->Clear();
  // The window is still enabled here, so it is Close that stops the drawing.
  EXPECT_FALSE(w->ShouldDraw());
  EXPECT_TRUE(w->m_logEntries.empty());
  engine::Console::SetSink(nullptr);
}

}  // namespace
