/*
 * Runs one Lua test function inside a booted game and turns its outcome into a verdict line and an
 * exit status. AfterFrame drives it: once the boot is done it calls Start, which installs the Test
 * table, loads the test file and launches the chosen function as a coroutine. The script calls
 * back through native functions that queue input, ask for a screenshot or set the verdict, and it
 * waits some frames while the host acts on them. The first verdict stands, and Report supplies a
 * failing one if none was set. The natives hold a bare pointer to the run, so it must outlive
 * them.
 */
#include "app/game_test.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/assets/image_codec.h"
#include "engine/core/engine.h"
#include "engine/core/scene_object.h"
#include "engine/lua/errors.h"
#include "engine/lua/function.h"
#include "engine/lua/state.h"
#include "engine/platform/platform.h"
#include "engine/render/image_compare.h"
#include "engine/render/image_file.h"
#include "engine/render/render_system.h"
#include "engine/ui/canvas.h"
#include "lua/LuaManager.h"
#include "shell/Facade.h"
#include "shell/GameManager.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// What a test file sees as `Test`. The native half is handed in as the chunk's upvalue-free table
// `__pethost_test_native` and removed at once, so scripts reach it only through Test.
constexpr const char* kPrelude = R"lua(
local n = __pethost_test_native
__pethost_test_native = nil
Test = { _finish = n.finish }
local function num(v, what)
  if type(v) ~= "number" or v ~= v then error("Test." .. what .. ": numbers expected", 3) end
  return string.format("%d", math.floor(v + 0.5))
end
function Test.frames(count) coroutine.step(count or 1) end
function Test.seconds(s) coroutine.wait(s) end
function Test.click(x, y) n.queue("click " .. num(x, "click") .. " " .. num(y, "click")); coroutine.step(2) end
function Test.down(x, y, id) n.queue("down " .. num(x, "down") .. " " .. num(y, "down") .. " " .. num(id or -1, "down")); coroutine.step(1) end
function Test.move(x, y, id) n.queue("move " .. num(x, "move") .. " " .. num(y, "move") .. " " .. num(id or -1, "move")); coroutine.step(1) end
function Test.up(x, y, id) n.queue("up " .. num(x, "up") .. " " .. num(y, "up") .. " " .. num(id or -1, "up")); coroutine.step(1) end
function Test.drag(x1, y1, x2, y2, frames, id)
  frames = frames or 10
  n.queue("drag " .. num(x1, "drag") .. " " .. num(y1, "drag") .. " " .. num(x2, "drag") .. " " .. num(y2, "drag") ..
          " " .. num(frames, "drag") .. " " .. num(id or -1, "drag"))
  coroutine.step(math.floor(frames) + 2)
end
function Test.scroll(dx, dy) n.queue("scroll " .. num(dx, "scroll") .. " " .. num(dy, "scroll")); coroutine.step(1) end
function Test.key(name) n.queue("key " .. tostring(name)); coroutine.step(2) end
function Test.type(text) n.queue("text " .. tostring(text)); coroutine.step(1) end
function Test.find(path)
  local o = SceneObject.Find(path)
  if IsNull(o) then return nil end
  return o
end
function Test.rect(path) return n.rect(path) end
function Test.waitFor(path, frames)
  for _ = 1, frames or 300 do
    if n.rect(path) then return Test.find(path) end
    coroutine.step(1)
  end
  error("Test.waitFor: " .. tostring(path) .. " did not show up within " .. tostring(frames or 300) .. " frames", 2)
end
function Test.tap(path)
  local x, y, w, h = n.rect(path)
  if not x then error("Test.tap: nothing on screen at " .. tostring(path), 2) end
  Test.click(x + w / 2, y + h / 2)
end
function Test.text(path)
  local o = Test.find(path)
  if not o then error("Test.text: no object " .. tostring(path), 2) end
  local t = o:GetComponent("Text")
  if IsNull(t) then error("Test.text: " .. tostring(path) .. " has no Text", 2) end
  return t.text
end
function Test.expect(condition, message)
  if not condition then error(message or "expectation failed", 2) end
end
function Test.eq(actual, expected, message)
  if actual ~= expected then
    error((message and (message .. ": ") or "") .. "expected " .. tostring(expected) .. ", got " .. tostring(actual), 2)
  end
end
function Test.screenshot(name, channel, share)
  n.shot(tostring(name), channel or 2, share or 0.001)
  coroutine.step(1)
  local wrong = n.shotResult()
  if wrong ~= "" then error("screenshot " .. tostring(name) .. ": " .. wrong, 2) end
end
)lua";

// Runs last in Start and reads the two globals set there. The test runs in a coroutine because the
// Test functions wait for frames. xpcall with debug.traceback gives a failure its stack, and
// either outcome ends in Test._finish.
constexpr const char* kStart = R"lua(
local fn = __pethost_tests[__pethost_test_name]
if type(fn) ~= "function" then
  Test._finish(false, "no test function '" .. __pethost_test_name .. "' in the test file")
  return
end
coroutine.start(function()
  local ok, err = xpcall(fn, debug.traceback)
  Test._finish(ok, ok and "" or tostring(err))
end)
)lua";

// Upvalue 1 is the light userdata that Start attaches to each native. The index refers to the C
// function now running, so this works only in functions pushed there as closures.
GameTestRun* Self(lua_State* L) { return static_cast<GameTestRun*>(lua_touserdata(L, lua_upvalueindex(1))); }

// Host failures become Lua errors with their message (raised once the C++ locals are gone).
template <class F>
int Guarded(lua_State* L, F&& f) {
  bool failed = false;
  try {
    f();
  } catch (const std::exception& e) {
    // Pushed inside the catch because the text dies with the exception; lua_error then raises the
    // value on top of the stack and does not return.
    lua_pushstring(L, e.what());
    failed = true;
  }
  return failed ? lua_error(L) : 0;
}

int LuaQueue(lua_State* L) {
  // An argument error raises from here directly, at a point where no C++ object still needs its
  // destructor.
  const char* line = luaL_checkstring(L, 1);
  return Guarded(L, [&] { Self(L)->Queue(line); });
}
int LuaFinish(lua_State* L) {
  Self(L)->Finish(lua_toboolean(L, 1) != 0, lua_isstring(L, 2) ? lua_tostring(L, 2) : "");
  return 0;
}
int LuaShot(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  const int channel = static_cast<int>(luaL_optinteger(L, 2, 2));
  const double share = luaL_optnumber(L, 3, 0.001);
  return Guarded(L, [&] { Self(L)->AskScreenshot(name, channel, share); });
}
int LuaShotResult(lua_State* L) {
  auto& r = Self(L)->shotResult;
  // The text for an empty result is not "", so Test.screenshot raises it as a failure instead of
  // taking a missing comparison for a match.
  lua_pushstring(L, r ? r->c_str() : "no screenshot was taken");
  return 1;
}
// x, y, w, h in screen pixels from the top left, or nothing.
int LuaRect(lua_State* L) {
  engine::SceneObject* o = engine::SceneObject::Find(luaL_checkstring(L, 1));
  // Returning no values reads as nil in Lua, which Test.waitFor and Test.tap test for. An inactive
  // object counts as absent.
  if (!o || !o->activeInHierarchy()) return 0;
  const auto& p = engine::Platform::Current();
  const engine::Vector2 screen{static_cast<float>(p.screenWidth), static_cast<float>(p.screenHeight)};
  auto r = engine::ScreenRectOf(*o->transform(), screen);
  if (!r) return 0;
  lua_pushnumber(L, r->x);
  // Flips a rectangle measured from the bottom into one measured from the top: on a 360 high
  // screen, y 300 and height 40 give 360 - 340 = 20.
  lua_pushnumber(L, screen.y - (r->y + r->height));
  lua_pushnumber(L, r->width);
  lua_pushnumber(L, r->height);
  return 4;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A golden's name becomes a file name: letters, digits, '-', '_' and '.' only.
bool SafeName(const std::string& name) {
  // With no separator and no leading dot, the name stays a plain file in the goldens folder:
  // "menu.open" passes, "../x" and "a/b" do not.
  if (name.empty() || name.size() > 100 || name.front() == '.') return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return true;
}

}  // namespace

GameTestRun::GameTestRun(engine::Engine& engine, GameTestOptions options) : engine_(engine), options_(std::move(options)) {
  // The hook captures `this`, so the run must stay alive and in place for as long as the engine
  // runs its Input phase. Scripts are applied in the order they were queued.
  engine_.AddHook(engine::Phase::Input, [this] {
    const auto& screen = engine::Platform::Current();
    for (auto& script : input_)
      script.Apply(engine_.time().frameCount, static_cast<float>(screen.screenWidth), static_cast<float>(screen.screenHeight));
  });
}

GameTestRun::~GameTestRun() = default;

void GameTestRun::Queue(const std::string& actionLine) {
  std::vector<std::string> errors;
  // Dates the action to the next frame: "click 10 20" asked for in frame 120 becomes "121 click 10
  // 20". The Test functions step at least one frame after queuing.
  const std::string line = std::to_string(engine_.time().frameCount + 1) + " " + actionLine;
  engine::InputScript script = engine::InputScript::Parse(line, "Test", errors);
  // Nothing is queued on a parse error; Guarded turns the exception into a Lua error in the test.
  if (!errors.empty()) throw std::invalid_argument(errors.front());
  input_.push_back(std::move(script));
}

void GameTestRun::Finish(bool passed, std::string message) {
  // Later calls are ignored, so a failure already recorded cannot be turned into a pass.
  if (!verdict_) verdict_.emplace(passed, std::move(message));
}

void GameTestRun::AskScreenshot(std::string name, int channel, double share) {
  if (!SafeName(name)) throw std::invalid_argument("Test.screenshot: a name of letters, digits, '-', '_' and '.', not '" + name + "'");
  // Clears the previous answer, so a test with several screenshots cannot read an old result for
  // the new one.
  shotResult.reset();
  shot_ = Shot{std::move(name), channel, share};
}

void GameTestRun::Start() {
  // Set before anything can fail, so AfterFrame does not try a failed start again on the next
  // frame.
  started_ = true;
  auto* manager = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::LuaManager>("LuaManager");
  engine::lua::State* state = manager ? manager->lua() : nullptr;
  if (!state || !state->IsOpen()) {
    Finish(false, "the game has no Lua state");
    return;
  }
  lua_State* L = state->L();
  const int top = lua_gettop(L);
  try {
    lua_newtable(L);
    const std::pair<const char*, lua_CFunction> natives[] = {
        {"queue", LuaQueue}, {"finish", LuaFinish}, {"shot", LuaShot}, {"shotResult", LuaShotResult}, {"rect", LuaRect}};
    for (const auto& [name, fn] : natives) {
      lua_pushlightuserdata(L, this);
      lua_pushcclosure(L, fn, 1);
      lua_setfield(L, -2, name);
    }
    lua_setglobal(L, "__pethost_test_native");
    state->DoString(kPrelude, "=pethost-test");
    // The test file: a chunk that returns its test functions by name.
    const std::string source = ReadText(options_.file);
    // The error handler lands at top + 1, the index handed to ProtectedCall below, with the chunk
    // above it. Anything pushed before it would shift that index.
    lua_rawgeti(L, LUA_REGISTRYINDEX, state->core()->handlerRef);
    const std::string chunk = "@" + options_.file;
    // The exception copies the message, which has to happen before the catch block cuts the Lua
    // stack back.
    if (luaL_loadbuffer(L, source.data(), source.size(), chunk.c_str()) != 0) throw std::runtime_error(lua_tostring(L, -1));
    engine::lua::detail::ProtectedCall(state->core().get(), L, top + 1, 0, 1);
    if (!lua_istable(L, -1)) throw std::runtime_error(options_.file + " must return a table of test functions");
    lua_setglobal(L, "__pethost_tests");
    lua_settop(L, top);
    lua_pushlstring(L, options_.name.data(), options_.name.size());
    lua_setglobal(L, "__pethost_test_name");
    state->DoString(kStart, "=pethost-test");
  } catch (const std::exception& e) {
    lua_settop(L, top);
    Finish(false, e.what());
  }
}

void GameTestRun::AfterFrame(engine::RenderSystem& renderer) {
  if (!started_) {
    // Asked after each frame until the boot reports a time of 0 or more; a negative value means it
    // is still under way.
    auto* gm = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::GameManager>("GameManager");
    if (gm && gm->initOkTime() >= 0) Start();
  }
  // Test.screenshot steps one frame after asking, which gives this call the chance to fill
  // shotResult before the script reads it.
  if (shot_) Shoot(renderer);
}

void GameTestRun::Shoot(engine::RenderSystem& renderer) {
  const Shot shot = *shot_;
  // Cleared up front, so one request gives one comparison whichever return is taken below.
  shot_.reset();
  const std::vector<uint8_t> frame = renderer.ReadFrame();
  const int w = renderer.frameWidth(), h = renderer.frameHeight();
  const fs::path golden = fs::path(options_.goldens) / (shot.name + ".png");
  try {
    if (options_.updateGoldens) {
      fs::create_directories(golden.parent_path());
      engine::WritePngFileAtomically(golden.string(), frame, w, h, false);
      std::printf("pethost-test: golden %s written (%dx%d)\n", golden.string().c_str(), w, h);
      shotResult = "";
      return;
    }
    std::ifstream in(golden, std::ios::binary);
    if (!in) {
      shotResult = "no golden " + golden.string() + " (pethost test --update-goldens writes it)";
      return;
    }
    // The extra parentheses keep the compiler from reading this line as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    engine::DecodedImage expected = engine::DecodePng(bytes);
    engine::ImageComparison c = engine::CompareImages(frame, w, h, expected.rgba, expected.width, expected.height,
                                                      {shot.channel, shot.share});
    if (c.matches) {
      shotResult = "";
      return;
    }
    std::string wrong = c.sameSize ? c.Describe()
                                   : "the golden is " + std::to_string(expected.width) + "x" + std::to_string(expected.height) +
                                         ", the frame " + std::to_string(w) + "x" + std::to_string(h);
    if (!options_.out.empty()) {
      fs::create_directories(options_.out);
      // The test's name is part of the file name, so two tests that use the same screenshot name
      // do not overwrite each other: test opens with shot menu writes opens.menu.actual.png.
      const fs::path actual = fs::path(options_.out) / (options_.name + "." + shot.name + ".actual.png");
      engine::WritePngFileAtomically(actual.string(), frame, w, h, false);
      wrong += "; actual picture " + actual.string();
      if (c.sameSize && !c.diff.empty()) {
        const fs::path diff = fs::path(options_.out) / (options_.name + "." + shot.name + ".diff.png");
        engine::WritePngFileAtomically(diff.string(), c.diff, w, h, false);
        wrong += ", difference " + diff.string();
      }
    }
    shotResult = wrong;
  } catch (const std::exception& e) {
    // A broken golden or a failed write ends as a text in shotResult, so the test fails with a
    // reason and the run goes on.
    shotResult = std::string("cannot compare: ") + e.what();
  }
}

int GameTestRun::Report(int frames, const std::string& bootWait) {
  if (!verdict_) {
    // Without a verdict, started_ tells the two causes apart: a boot that never finished, with
    // what it was waiting for if known, or a test that ran out of frames.
    std::string why = !started_ ? "the boot never reached the running state" + (bootWait.empty() ? "" : " (" + bootWait + ")")
                                : "the test did not end within " + std::to_string(frames) + " frames";
    verdict_.emplace(false, why);
  }
  // One line, so the runner can read it whatever else the run printed.
  std::string message = verdict_->second;
  // A traceback has several lines; 0x1f stands in for each break until ReadVerdict in the runner
  // restores them.
  for (char& c : message)
    if (c == '\n') c = '\x1f';
  std::printf("pethost-test: %s %s%s%s\n", verdict_->first ? "PASS" : "FAIL", options_.name.c_str(),
              message.empty() ? "" : ": ", message.c_str());
  std::fflush(stdout);
  // The runner needs 0 to accept a PASS; for a FAIL line it takes the message and does not look at
  // the status.
  return verdict_->first ? 0 : 6;
}

}  // namespace app
