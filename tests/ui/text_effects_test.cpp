// Text effects under the virtual clock: both typewriters, the rolling number over tweens and the
// notice banner's queue; the script-bound two driven from Lua.
#include <gtest/gtest.h>

#include "engine/core/console.h"
#include "engine/lua/state.h"
#include "engine/tween/tween.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_fixture.h"
#include "lua/LuaManager.h"
#include "ui/effects/GUIPrintMachine.h"
#include "ui/effects/NoticeController.h"
#include "ui/effects/TextRollAnimal.h"
#include "ui/effects/TypeTextWriter.h"
#include "ui/effects/UiEffectsComponents.h"

namespace {

using namespace engine;

// Drives effects by stepping the engine's virtual clock, so that the expected texts can be worked
// out from the elapsed time. Log lines are stored without their severity.
class TextEffectsTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    RegisterUiEffectsComponents();
    // Ties tweens to this engine, so eng.Step moves them along with the components.
    tween::TweenManager::Install(eng);
    listener = Console::AddListener([this](std::string_view m, std::string_view, LogType) { logs.emplace_back(m); });
  }
  void TearDown() override {
    Console::RemoveListener(listener);
    // Tweens are killed while the labels they write to still exist; the base class tears the scene
    // down afterwards.
    tween::TweenManager::KillAll();
    UiFixture::TearDown();
  }
  Text* Label(const std::string& name, const std::string& text = "") {
    auto* o = Node(name, nullptr, {600, 40});
    auto* t = o->AddComponent<Text>();
    t->SetText(text);
    return t;
  }
  // Counts whole-line matches, so a message with anything added to it is not counted.
  int Count(const std::string& line) const { return static_cast<int>(std::count(logs.begin(), logs.end(), line)); }

  std::vector<std::string> logs;
  int listener = 0;
};

// Each frame shows the characters earned before it and adds its own time afterwards. At 10
// characters a second and 0.25 s frames, frame i shows floor(2.5 * i): 0, 2, 5 and so on up to 22
// at frame 9 and all 25 at frame 10. Characters are counted in UTF-16 units, not bytes, so a CJK
// character is never split.
TEST_F(TextEffectsTest, TypeTextWriterShowsItsTextAtItsSpeedAndFinishesAFrameLater) {
  Text* text = Label("Story", "old");
  auto* writer = text->sceneObject()->AddComponent<TypeTextWriter>();
  writer->fSpeed = 10;
  int finished = 0;
  writer->onFinish = [&] { ++finished; };
  // 25 characters (UTF-16 units), three of them CJK.
  const std::string story = "小宠物 likes the warm sun!!!";
  writer->StartEffect(story);
  EXPECT_EQ(Count("lenth++25"), 1);
  EXPECT_EQ(text->text(), "");
  std::vector<std::string> shown;
  for (int i = 0; i < 12; ++i) {  // 0.25 s frames: 2.5 characters each
    eng.Step(0.25);
    shown.push_back(text->text());
    // This covers frame 10 too, where the text is already whole: onFinish must wait for the frame
    // after that.
    if (i < 11) {
      EXPECT_EQ(finished, 0) << "frame " << i;
    }
  }
  EXPECT_EQ(shown[0], "") << "the first frame shows what the timer had before it";
  EXPECT_EQ(shown[1], "小宠");
  EXPECT_EQ(shown[2], "小宠物 l");
  EXPECT_EQ(shown[9], "小宠物 likes the warm sun");
  EXPECT_EQ(shown[10], story) << "whole after 2.5 s";
  EXPECT_EQ(finished, 1) << "and finished one frame later";
  EXPECT_FALSE(writer->isActive);
  EXPECT_EQ(writer->m_Timer, 0);
  // A further frame must not call onFinish again.
  eng.Step(0.25);
  EXPECT_EQ(finished, 1);

  // An empty text finishes on the next frame.
  writer->StartEffect("");
  eng.Step(0.25);
  EXPECT_EQ(finished, 2);
  EXPECT_EQ(text->text(), "");
}

TEST_F(TextEffectsTest, GUIPrintMachinePrintsOneCharacterPerPauseWithATickEverySecond) {
  Text* text = Label("Dialog", "hello");
  auto* print = text->sceneObject()->AddComponent<GUIPrintMachine>();
  int ticks = 0, exits = 0;
  print->onceTextAction = [&] { ++ticks; };
  print->animExitAction = [&] { ++exits; };
  eng.Step(0.05);  // Start: the text becomes the word to print
  EXPECT_EQ(print->word, "hello");
  EXPECT_EQ(text->text(), "");
  // These two frames add up to a full letterPause, so the label would show a letter by now if
  // printing did not need StartPlay.
  eng.Step(0.05);
  eng.Step(0.05);
  EXPECT_EQ(text->text(), "") << "nothing before StartPlay";
  print->StartPlay();
  std::vector<std::string> shown;
  for (int i = 0; i < 14; ++i) {
    eng.Step(0.05);  // letterPause 0.1: a step every second frame
    shown.push_back(text->text());
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"", "h", "h", "he", "he", "hel", "hel", "hell", "hell", "hello", "hello",
                                              "hello", "hello", "hello"}));
  // Five characters bring two ticks, as the callback runs on every other character.
  EXPECT_EQ(ticks, 2);
  // "hello" is complete at 0.5 s, and the exit callback follows at 0.6 s, when the next step finds
  // nothing left to print.
  EXPECT_EQ(exits, 1) << "after the fifth character, one step later";
  EXPECT_FALSE(print->isStart);
}

// With the pause equal to the frame time, one letter appears per frame. BeakAction shows the whole
// word and calls the exit callback at once, but leaves the print position where it was. After
// "ab", the next StartPlay therefore continues with the third letter, and the label shrinks from
// "abcdef" to "abc".
TEST_F(TextEffectsTest, BeakActionShowsEverythingAndAnotherStartContinues) {
  Text* text = Label("Dialog", "abcdef");
  auto* print = text->sceneObject()->AddComponent<GUIPrintMachine>();
  print->letterPause = 0.1f;
  int exits = 0;
  print->animExitAction = [&] { ++exits; };
  eng.Step(0.1);
  print->StartPlay();
  eng.Step(0.1);
  eng.Step(0.1);
  EXPECT_EQ(text->text(), "ab");
  print->BeakAction();
  EXPECT_EQ(text->text(), "abcdef");
  EXPECT_EQ(exits, 1);
  eng.Step(0.1);
  EXPECT_EQ(text->text(), "abcdef") << "stopped";
  print->StartPlay();  // it does not start over
  eng.Step(0.1);
  EXPECT_EQ(text->text(), "abc");
}

// A roll counts from mOldScore to newScore and takes 0.4 s. mOldScore takes the new value as soon
// as RollAnim is called, before the label gets there, so the following roll starts from 100 and
// runs down to 40.
TEST_F(TextEffectsTest, RollingNumbersShowWholeValuesAndReuseTheirSequence) {
  Text* score = Label("Score", "0");
  auto* roll = score->sceneObject()->AddComponent<TextRollAnimal>();
  roll->currentScoreText = Ref<Text>(score);
  auto sequence = roll->mScoreSequence;
  ASSERT_TRUE(sequence);
  eng.Step(0.05);  // the empty sequence finishes at once and is kept
  roll->newScore = 100;
  roll->RollAnim();
  EXPECT_EQ(roll->mOldScore, 100);
  std::vector<int> values;
  // values[i] is read at (i + 1) * 0.05 s, which makes values[3] the label at 0.2 s and values[7]
  // at 0.4 s.
  for (int i = 0; i < 10; ++i) {
    eng.Step(0.05);
    const std::string& s = score->text();
    ASSERT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << "whole numbers only: " << s;
    values.push_back(std::stoi(s));
  }
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_GT(values[0], 0);
  EXPECT_LT(values[3], 100) << "still rolling at 0.2 s";
  EXPECT_EQ(values[7], 100) << "there at 0.4 s";
  EXPECT_EQ(values.back(), 100);

  eng.Step(1.0 / 3);  // idle for a while; the finished sequence stays
  roll->newScore = 40;
  roll->RollAnim();
  // The same object again: a finished sequence has to stay usable, as the next roll is appended to
  // it.
  EXPECT_EQ(roll->mScoreSequence, sequence);
  eng.Step(0.2);
  const int mid = std::stoi(score->text());
  EXPECT_GT(mid, 40);
  EXPECT_LT(mid, 100);
  eng.Step(0.2);
  eng.Step(0.05);
  EXPECT_EQ(score->text(), "40");

  // A roll onto a sequence of the caller's, towards minus infinity below zero.
  auto own = tween::NewSequence();
  // The caller's sequence and duration are used here. Six steps of 0.2 s make 1.2 s, enough to
  // pass the end of the one-second roll.
  roll->TextRollAnim(own, score, 0, -3, 1.0f);
  std::vector<std::string> seen;
  for (int i = 0; i < 6; ++i) {
    eng.Step(0.2);
    seen.push_back(score->text());
  }
  // At 0.2 s the eased value is -1.08: shown as -2, not cut towards zero to -1.
  EXPECT_EQ(seen[0], "-2");
  EXPECT_EQ(seen.back(), "-3");
  // Rounding down means 99.99 still shows 99, so a rising roll shows its target only on arrival.
  // Negative zero must print as "0", without a sign.
  for (auto [v, s] : std::vector<std::pair<float, std::string>>{{2.9f, "2"}, {-0.5f, "-1"}, {-0.0f, "0"}, {99.99f, "99"}, {-3, "-3"}})
    EXPECT_EQ(TextRollAnimal::FormatRollValue(v), s) << v;
}

// Adds a banner with a message label as its child. Tests begin with the banner started but hidden,
// the state it returns to when its queue runs dry.
class NoticeTest : public TextEffectsTest {
 protected:
  void SetUp() override {
    TextEffectsTest::SetUp();
    banner = Node("Notice", nullptr, {800, 40});
    msg = Label("Msg");
    msg->sceneObject()->SetParent(banner, false);
    notice = banner->AddComponent<NoticeController>();
    notice->m_TxtMsg = Ref<Text>(msg);
    // The frame has to come before hiding, because an inactive object would not be started.
    // m_TxtMsg is already set by then.
    Frame();  // it starts
    banner->SetActive(false);  // and waits hidden, as after its last message
  }
  // The message's local x once layout placed it.
  float X() const { return msg->transform()->localPosition.x; }
  // The distance that decides how long a message scrolls: its text width plus 1180. The width is
  // measured on a throwaway label with the same default style as the real one.
  float Distance(const std::string& text) {
    Text* probe = Label("Probe", text);
    float w = probe->preferredWidth();
    DestroyImmediate(probe->sceneObject());
    return w + 1180;
  }
  SceneObject* banner = nullptr;
  Text* msg = nullptr;
  NoticeController* notice = nullptr;
};

TEST_F(NoticeTest, MessagesCrossTheBannerOneAfterTheOtherThenItHides) {
  const std::string ats(24, '@');
  EXPECT_EQ(Count("Init Script" + ats), 1);
  notice->AddMessage("Welcome to the pet garden");
  notice->AddMessage("Feed your pet");
  EXPECT_TRUE(banner->activeSelf());
  EXPECT_TRUE(notice->isScrolling);
  EXPECT_EQ(Count("不存在激活" + ats), 1);
  EXPECT_EQ(Count("Enter Addmessage" + ats), 2);
  EXPECT_EQ(Count("入队列" + ats), 2);
  EXPECT_EQ(msg->text(), "Welcome to the pet garden");
  const float d1 = Distance("Welcome to the pet garden");
  ASSERT_GT(d1, 1180) << "the text has a width";
  // The distance sets the duration, while the path runs from 780 to -d1 and is 780 units longer.
  // For a text 220 wide, d1 is 1400 and t1 is 7 s; the label covers 2180 units in that time, so
  // after one frame of 1/60 s it has moved about 5.2 units, to roughly 774.8.
  const double t1 = d1 / 200.0;
  Frame();
  EXPECT_NEAR(X(), 780 - (780 + d1) * (1.0 / 60) / t1, 0.5) << "from 780 at 200 units a second";

  // Half way, a third message joins the queue and waits its turn.
  double elapsed = 1.0 / 60;
  // Stops before a step that would pass the half-way point, and elapsed keeps the exact time for
  // the position check below.
  while (elapsed + 0.1 < t1 / 2) {
    eng.Step(0.1);
    elapsed += 0.1;
  }
  EXPECT_NEAR(X(), 780 - (780 + d1) * elapsed / t1, 0.5);
  notice->AddMessage("Shop opens at noon");
  EXPECT_EQ(Count("不存在激活" + ats), 1) << "already showing";
  // Ends less than about one step short of t1, so the first message is still showing and the next
  // step completes its wait.
  while (elapsed + 0.1 < t1) {
    eng.Step(0.1);
    elapsed += 0.1;
  }
  EXPECT_EQ(msg->text(), "Welcome to the pet garden");
  eng.Step(0.1);  // the wait ends
  eng.Step(0.1);  // one frame more, then the next message
  EXPECT_EQ(msg->text(), "Feed your pet");
  Frame();
  EXPECT_LT(X(), 780);
  EXPECT_GT(X(), 770);

  const double t2 = Distance("Feed your pet") / 200.0, t3 = Distance("Shop opens at noon") / 200.0;
  // The extra 0.3 s covers the frames spent changing messages. It cannot skip one, since even a
  // very short text scrolls for more than 1180 / 200 = 5.9 s.
  for (double t = 0; t < t2 + 0.3; t += 0.1) eng.Step(0.1);
  EXPECT_EQ(msg->text(), "Shop opens at noon");
  EXPECT_TRUE(banner->activeSelf());
  for (double t = 0; t < t3 + 0.3; t += 0.1) eng.Step(0.1);
  EXPECT_FALSE(banner->activeSelf()) << "hidden after the last message";
  EXPECT_FALSE(notice->isScrolling);

  // The next message shows it again.
  notice->AddMessage("Good night");
  EXPECT_TRUE(banner->activeSelf());
  EXPECT_EQ(msg->text(), "Good night");
  // This line is logged when a message finds the banner hidden, so it appears for the first
  // message and for this one, but not for those queued in between.
  EXPECT_EQ(Count("不存在激活" + ats), 2);
}

TEST_F(NoticeTest, ScriptsDriveTheBannerAndThePrintMachine) {
  LuaFramework::LinkAllLuaBindings();
  lua::State L;
  L.InstallBindings();
  Text* dialog = Label("Dialog", "hey");
  auto* print = dialog->sceneObject()->AddComponent<GUIPrintMachine>();
  // The machine must start before Setup calls StartPlay, as it takes "hey" from the label as its
  // word at that point.
  Frame();
  L.DoString("ticks, exits = 0, 0\n"
             "function Setup(n, p)\n"
             "  notice, machine = n, p\n"
             "  machine.letterPause = 0.05\n"
             "  machine.onceTextAction = function() ticks = ticks + 1 end\n"
             "  machine.animExitAction = function() exits = exits + 1 end\n"
             "  machine:StartPlay()\n"
             "  notice:AddMessage('from a script')\n"
             "  notice:AddMessage('and another')\n"
             "end\n"
             "function Result()\n"
             "  return ticks .. ' ' .. exits .. ' ' .. machine.word .. ' ' .. tostring(machine.animExitAction) .. ' ' ..\n"
             "      tostring(notice.isScrolling) .. ' ' .. notice.messageCount .. ' ' .. notice.m_TxtMsg.text\n"
             "end\n");
  L.Call("Setup", notice, print);
  // At one letter per frame, eight frames print three letters and reach the exit callback. They
  // last 0.4 s in total, far too short for the first notice to cross.
  for (int i = 0; i < 8; ++i) eng.Step(0.05);
  EXPECT_EQ(dialog->text(), "hey");
  auto r = L.CallFunction("Result");
  ASSERT_TRUE(r && !r->empty());
  // In order: one tick for three letters, one exit, the word, the callback property, which reads
  // back as true and not as a function, the scrolling flag, one message still queued, and the text
  // now showing.
  EXPECT_EQ((*r)[0].asString(), "1 1 hey true true 1 from a script");
  L.Close();
}

}  // namespace
