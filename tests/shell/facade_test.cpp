/*
 * Tests message routing and the manager table of the facade. A name bound to a command goes to a
 * new command object; otherwise the views registered for it hear it in order. Commands and views
 * write to one shared log, so comparing that log checks both who was reached and when.
 */
#include <gtest/gtest.h>

#include "shell/Controller.h"
#include "shell/Facade.h"
#include "shell_fixture.h"

namespace {

using namespace LuaFramework;

std::vector<std::string> g_events;

struct CountingCommand : ControllerCommand {
  // Raised by the constructor, so it shows whether a command object is reused between messages.
  static inline int instances = 0;
  CountingCommand() { ++instances; }
  void Execute(const IMessage& m) override { g_events.push_back("cmd:" + m.Name()); }
};

struct RecordingView : IView {
  std::string id;
  explicit RecordingView(std::string i) : id(std::move(i)) {}
  void OnMessage(const IMessage& m) override { g_events.push_back(id + ":" + m.Name()); }
};

class FacadeTest : public shell_test::ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // The log and the counter are globals that outlive a test, so both start again from empty
    // here.
    g_events.clear();
    CountingCommand::instances = 0;
  }
};

TEST_F(FacadeTest, CommandsWinOverViewsAndViewsHearOnceInRegistrationOrder) {
  auto* c = Controller::Instance();
  RecordingView a("a"), b("b");
  // b registers before a, so "b:Tick" must come first; sorting by id would reverse it. b also asks
  // for "Both" but hears nothing, as a command holds that name.
  c->RegisterViewCommand(&b, {"Tick", "Both"});
  c->RegisterViewCommand(&a, {"Tick"});
  c->RegisterViewCommand(&a, {"Tick", "Tock"});  // twice: still one entry per name
  c->RegisterCommand("Both", CommandOf<CountingCommand>("CountingCommand"));
  AppFacade* f = AppFacade::Instance();
  f->SendMessageCommand("Tick");
  f->SendMessageCommand("Both");
  f->SendMessageCommand("Both");
  f->SendMessageCommand("Tock");
  EXPECT_EQ(g_events, (std::vector<std::string>{"b:Tick", "a:Tick", "cmd:Both", "cmd:Both", "a:Tock"}));
  EXPECT_EQ(CountingCommand::instances, 2) << "a new command instance per message";
  // Afterwards "Tock" has no listener and passes silently, while "Tick" still reaches b.
  c->RemoveViewCommand(&a, {"Tick", "Tock"});
  g_events.clear();
  f->SendMessageCommand("Tock");
  f->SendMessageCommand("Tick");
  EXPECT_EQ(g_events, (std::vector<std::string>{"b:Tick"}));
  // The controller was given the addresses of local views, so they are withdrawn before the views
  // go out of scope.
  c->ForgetView(&b);
  c->ForgetView(&a);
}

TEST_F(FacadeTest, ManagerTableKeepsTheFirstEntry) {
  // AddManager puts its component on the object named "Application", so that has to exist first.
  auto root = engine::SceneObject::Create("Application");
  AppFacade* f = AppFacade::Instance();
  auto* first = f->AddManager<LuaFramework::Manager>("X");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(f->AddManager<LuaFramework::Manager>("X"), first);
  auto other = engine::SceneObject::Create("Other");
  // Registering another object under a taken name changes nothing; the first entry stays until it
  // is removed.
  f->AddManager("X", other.get());
  EXPECT_EQ(f->GetManagerObject("X"), first);
  EXPECT_EQ(f->GetManager<LuaFramework::Manager>("missing"), nullptr);
  f->RemoveManager("X");
  EXPECT_EQ(f->GetManagerObject("X"), nullptr);
  // The component is destroyed when the frame runs, not inside RemoveManager, and a step of zero
  // seconds is enough.
  engine.Step(0.0);
  EXPECT_EQ(root->GetComponent<LuaFramework::Manager>(), nullptr) << "a removed behaviour manager is destroyed";
}

TEST(Message, TextForm) {
  EXPECT_EQ(Message("UpdateMessage", std::string("hi"), "t").ToString(),
            "Notification Name: UpdateMessage\nBody:hi\nType:t");
  // A missing body or type is written as the word null, so the text keeps its three lines.
  EXPECT_EQ(Message("StartUp").ToString(), "Notification Name: StartUp\nBody:null\nType:null");
}

}  // namespace
