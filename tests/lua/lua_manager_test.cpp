// The Lua manager against real script folders: entry scripts, calls by name, the native modules,
// failures and the bound host classes, run from Lua.
#include "lua/LuaManager.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/lua/state.h"
#include "engine/platform/platform.h"
#include "lua/LuaComponents.h"
#include "lua/api/ByteBuffer.h"
#include "shell/AppConst.h"
#include "lua/api/Util.h"
#include "shell/ShellComponents.h"
#include "lua_host_fixture.h"
#include "support/temp_dir.h"
#include "util/log/LogSystem.h"
#include "util/md5/MD5Tools.h"
#include "util/wordfilter/WordFilter.h"

namespace {

using LuaFramework::LuaManager;
using testing_support::TempDir;
using testing_support::WriteFile;

// SetUp creates the manager but does not start it, so a test can write its scripts first and then
// call Boot. Most Main.lua texts here define Probe, which compiles "return " plus an expression,
// runs it and passes the results to tostring. Since tostring looks at its first argument, an
// expression with several results shows just the first.
class LuaManagerTest : public testing_support::LuaHostTest {
 protected:
  void SetUp() override {
    UseTempPackage(engine::RuntimePlatform::Desktop);
    CreateManager();
  }
  void Boot() {
    // The bindings go in before InitStart because that runs Main.lua and calls Main, which may
    // already use the host classes.
    lua->BindLuaInterface();
    lua->InitStart();
  }
  std::string Global(const std::string& expr) { return Eval(expr); }
};

TEST_F(LuaManagerTest, RunsMainThenGameAndCallsByDottedName) {
  // The file body sets "main" and Main appends "+Main", so the joined text proves that both ran,
  // in that order.
  Script("Main.lua", "started = 'main'\nfunction Main() started = started .. '+Main' end\n"
                     "function Probe(e) return tostring(assert(loadstring('return ' .. e))()) end\n");
  Script("Logic/Game.lua", "Game = { calls = 0 }\nfunction Game.OnInitOK() Game.calls = Game.calls + 1 end\n");
  Boot();
  EXPECT_EQ(Global("started"), "main+Main");
  lua->DoFile("Logic/Game");
  // Running the file again rebuilds Game with calls at 0, so the count of 1 below comes from the
  // one CallMethod.
  lua->DoFile("Logic/Game.lua");  // the same file with the suffix
  EXPECT_TRUE(LuaFramework::Util::CallMethod("Game", "OnInitOK").has_value());
  EXPECT_EQ(Global("Game.calls"), "1");
  EXPECT_FALSE(lua->CallMethod("Nope", "Missing", {})) << "a dotted name whose table is missing returns nothing";
  // The native modules, as the scripts expect them.
  EXPECT_EQ(Global("require('cjson').encode({1,2})"), "[1,2]");
  EXPECT_EQ(Global("type(require('socket.core').gettime)"), "function");
  EXPECT_EQ(Global("type(package.loaded['cjson.safe'])"), "table");
  EXPECT_EQ(Global("bit.band(6, 3)"), "2");
  EXPECT_EQ(Global("type(lpeg.match)"), "function");
  lua->LuaGC();
  EXPECT_GT(lua->HeapBytes(), 0);
  // After Close the manager object is still there without a state; collecting garbage and calling
  // by name must both cope with that.
  lua->Close();
  lua->LuaGC();  // no state: nothing
  EXPECT_FALSE(lua->CallMethod("Game", "OnInitOK", {}));
}

TEST_F(LuaManagerTest, MissingModuleAndMissingMainAreReported) {
  // This file runs without error but defines no Main, so the start fails at the call and not at
  // the load.
  Script("Main.lua", "x = 1\n");
  lua->BindLuaInterface();
  EXPECT_THROW(lua->InitStart(), std::exception) << "Main.lua without Main stops the start";
  EXPECT_EQ(root->GetComponent<engine::lua::LuaLooper>(), nullptr) << "the per-frame driver is not added";
  EXPECT_THROW(lua->DoFile("Logic/Nothing"), std::exception);
  EXPECT_NE(logs.find("File can't find.filename:Logic/Nothing"), std::string::npos) << logs;
  EXPECT_NE(logs.find("searchPath:" + (dir / "pkg/StreamingAssets/lua").string() + "/?.lua"), std::string::npos) << logs;
}

TEST_F(LuaManagerTest, HostClassesFromLua) {
  Script("Main.lua", R"(function Main() end
function Probe(e) return tostring(assert(loadstring('return ' .. e))()) end
)");
  Boot();
  EXPECT_EQ(Global("LuaFramework.Util.md5('')"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Global("LuaFramework.Util.Uid('a_b_c')"), "c");
  EXPECT_EQ(Global("LuaFramework.AppConst.LuaPackFix"), "zov.zip");
  // The root is changed through the underscored field and read back through FrameworkRoot, while
  // AppName below refuses assignment.
  lua->lua()->DoString("LuaFramework.AppConst._FrameworkRoot = '/x/y'");
  EXPECT_EQ(Global("LuaFramework.AppConst.FrameworkRoot"), "/x/y");
  EXPECT_EQ(Global("pcall(function() LuaFramework.AppConst.AppName = 'z' end)"), "false") << "constants are read-only";
  // The short 3 is the byte length of "pet". The second buffer is built from the first one's
  // bytes, and its ReadString yields the text with no ReadShort before it.
  lua->lua()->DoString("local b = LuaFramework.ByteBuffer.New() b:WriteShort(3) b:WriteString('pet')"
                       " rb = LuaFramework.ByteBuffer.New(b:ToBytes())");
  EXPECT_EQ(Global("rb:ReadString()"), "pet");
  // The comparison is by identity: the lookup by name must give the same class table that scripts
  // reach through the global.
  EXPECT_EQ(Global("LuaFramework.LuaHelper.GetType('LuaFramework.Util') == LuaFramework.Util"), "true");
  EXPECT_EQ(Global("LuaFramework.LuaHelper.GetType('No.Such')"), "nil");
  lua->lua()->DoString("LuaFramework.LuaHelper.OnJsonCallFunc('{}', nil)");
  EXPECT_NE(logs.find("OnJsonCallback data:>>{} lenght:>>2"), std::string::npos);
  lua->lua()->DoString("KBEngine.Dbg.INFO_MSG('hello from lua')");
  EXPECT_NE(logs.find("[Info]:hello from lua"), std::string::npos);
  // pcall returns false and then the message; select(2, ...) drops the status so that the exact
  // wording is compared.
  EXPECT_EQ(Global("select(2, pcall(LuaFramework.Util.md5, nil))"),
            "bad argument #1 to 'Util.md5' (string expected, got nil)");
}

TEST_F(LuaManagerTest, UtilityClassesReachLuaWithTheirErrors) {
  Script("Main.lua", R"(function Main() end
function Probe(e) return tostring(assert(loadstring('return ' .. e))()) end
)");
  Boot();
  auto list = std::make_shared<const WordList>(std::vector<std::string>{"bad"});
  // The word list is static state shared by the whole process, so it is set back to null once the
  // filter checks are done.
  WordFilter::SetWordList(list);
  // filter returns a flag and then the masked text, so select(2, ...) picks the text: the three
  // letters of "bad" become three asterisks.
  EXPECT_EQ(Global("select(2, WordFilter.filter('a bad cat'))"), "a *** cat");
  EXPECT_EQ(Global("(WordFilter.filter('a good cat'))"), "false");
  EXPECT_EQ(Global("select(2, WordFilter.filter('bad', 1, false, true, '#'))"), "###");
  EXPECT_EQ(Global("pcall(WordFilter.filter, 'bad', 1, false, true, '')"), "false") << "an empty mask is a Lua error";
  EXPECT_EQ(Global("pcall(WordFilter.filter, nil)"), "false");
  WordFilter::SetWordList(nullptr);
  EXPECT_EQ(Global("MD5Tools.MD5('')"), "d41d8cd98f00b204e9800998ecf8427e");
  // The key is static as well. It is cleared before the last check, which needs Encrypt to fail
  // without one.
  MD5Tools::SetKey("PETHOSTKY");
  EXPECT_EQ(Global("MD5Tools.Decrypt(MD5Tools.Encrypt('喵 meow', 'ignored'))"), "喵 meow");
  EXPECT_EQ(Global("pcall(MD5Tools.Decrypt, 'ZZ')"), "false") << "non-hex cipher text is a Lua error";
  MD5Tools::ClearKey();
  EXPECT_EQ(Global("pcall(MD5Tools.Encrypt, 'x')"), "false") << "no key configured";
}

}  // namespace

namespace {

TEST_F(LuaManagerTest, CallMethodByNameFromTheHostAndFromScripts) {
  Script("Main.lua", R"(function Main() end
function Probe(e) return tostring(assert(loadstring('return ' .. e))()) end
Game = { calls = 0 }
function Game.Add(a, b) Game.calls = Game.calls + 1 return a + b, "sum" end
)");
  Boot();
  using engine::lua::Value;
  // Add returns the sum and a word, so 2 and 3 give the two results 5 and "sum".
  auto r = LuaFramework::Util::CallMethod("Game", "Add", std::vector<Value>{Value(2), Value(3)});
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(r->size(), 2u) << "every result comes back";
  EXPECT_EQ((*r)[0].asNumber(), 5);
  EXPECT_EQ((*r)[1].asString(), "sum");
  EXPECT_FALSE(LuaFramework::Util::CallMethod("Game", "Missing").has_value());
  // Scripts get the results packed in a table: 4 + 5 gives two entries, 9 and "sum", joined as
  // "2:9:sum".
  EXPECT_EQ(Global("(function() local t = LuaFramework.Util.CallMethod('Game', 'Add', {4, 5}) "
                   "return #t .. ':' .. t[1] .. ':' .. t[2] end)()"),
            "2:9:sum");
  EXPECT_EQ(Global("LuaFramework.Util.CallMethod('Game', 'Missing')"), "nil");
  // Two nils make a + b raise, but Add has already raised its counter by then, so this call still
  // counts.
  EXPECT_THROW(LuaFramework::Util::CallMethod("Game", "Add", std::vector<Value>{Value(), Value()}),
               engine::lua::LuaException)
      << "a Lua error reaches the host caller";

  // Without the Lua manager nothing is called.
  EXPECT_EQ(Global("Game.calls"), "3");
  auto* facade = LuaFramework::AppFacade::Instance();
  // This takes away the registration while the manager itself lives on, so Global still works. The
  // same pointer is registered again below, and the final count of 4 shows that the call in
  // between never reached Lua.
  facade->RemoveManager("LuaManager");
  EXPECT_FALSE(LuaFramework::Util::CallMethod("Game", "Add", std::vector<Value>{Value(1), Value(1)}).has_value());
  facade->AddManager("LuaManager", lua);
  EXPECT_TRUE(LuaFramework::Util::CallMethod("Game", "Add", std::vector<Value>{Value(1), Value(1)}).has_value());
  EXPECT_EQ(Global("Game.calls"), "4");
}

TEST_F(LuaManagerTest, CallMethodReachesHostMembersByName) {
  Script("Main.lua", R"(function Main() end
function Probe(e) return tostring(assert(loadstring('return ' .. e))()) end
)");
  Boot();
  auto pet = engine::SceneObject::Create("Pet");
  auto paw = engine::SceneObject::Create("Paw");
  // The Find case below looks for Paw as a child of pet's transform.
  paw->SetParent(pet.get(), false);
  // The number after the member name selects the action: in these cases 4096 and 1024 read a
  // property, 256 calls a method, and 8 does nothing. The rows run in order against one pet, so
  // activeSelf has to be read before the SetActive row turns it off.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Util.CallMethod(pet, 'name', 4096)", "Pet"},                          // a property
      {"Util.CallMethod(pet, 'activeSelf', 1024)", "true"},                   // read the same way
      {"Util.CallMethod(pet.transform, 'Find', 256, {'Paw'}).gameObject.name", "Paw"},  // text unchanged
      {"Util.CallMethod(pet, 'SetActive', 256, {false}) == nil and pet.activeSelf", "false"},
      {"Util.CallMethod(LuaFramework.Util, 'Uid', 256, {'a_b_c'})", "c"},      // a static, on the class
      {"Util.CallMethod(LuaFramework.Util, 'TransUnit', 256, {10000})", "1.00万"},
      {"math.abs(Util.CallMethod(LuaFramework.Util, 'Float', 256, {3.14159}) - 3.14) < 1e-6", "true"},
      {"Util.CallMethod(pet, 'name', 8)", "nil"},                             // other flags: nothing
      {"Util.CallMethod(pet, 'Nope', 256)", "nil"},
      {"Util.CallMethod(pet, 'SetActive', 256, {'yes'})", "nil"},             // the member's own error
      {"Util.CallMethod({}, 'Uid', 256)", "nil"},
  };
  // Push leaves the object on the Lua stack and lua_setglobal pops it again, so the stack stays
  // balanced. The local pet pointer keeps the object alive while the rows run.
  engine::lua::Push(lua->lua()->L(), pet.get());
  lua_setglobal(lua->lua()->L(), "pet");
  lua->lua()->DoString("Util = LuaFramework.Util");
  for (const auto& [expr, expected] : cases) EXPECT_EQ(Global(expr), expected) << expr;
  // A failed call gives nil to the script and logs the message, the target's type name and the
  // member name, separated by commas.
  EXPECT_NE(logs.find("no method 'Nope',SceneObject,Nope"), std::string::npos) << logs;
  EXPECT_NE(logs.find("SetActive' (boolean expected, got string),SceneObject,SetActive"), std::string::npos) << logs;
  EXPECT_NE(logs.find(",table,Uid"), std::string::npos) << logs;
  EXPECT_EQ(logs.find(",SceneObject,name\n"), std::string::npos) << "an unknown flag is not an error: " << logs;
}

TEST_F(LuaManagerTest, HostValuesReachScriptsAndTheHeapLimitComesFromTheSettings) {
  using LuaFramework::RunSettings;
  // Zero is taken as given, while text that is no number and empty text both give 1024.
  const std::vector<std::pair<std::string, size_t>> limits = {{"64", 64}, {"0", 0}, {"lots", 1024}, {"", 1024}};
  for (const auto& [setting, mb] : limits) {
    RunSettings::Set("LuaHeapLimitMB", setting);
    // Shifting by 20 turns megabytes into bytes: 64 becomes 67108864.
    EXPECT_EQ(LuaManager::HeapLimitBytes(), mb << 20) << setting;
  }
  EXPECT_NE(logs.find("LuaHeapLimitMB is not a number of megabytes: lots"), std::string::npos) << logs;
  // This must be set before Boot, since the state's limit is checked against it right afterwards.
  RunSettings::Set("LuaHeapLimitMB", "64");
  // Kinds counts its arguments with select('#', ...), which includes nils, so the nil in the sixth
  // place does not cut the list short. Each value is reduced to its type and the first ten
  // characters of its text.
  Script("Main.lua", R"(function Main() end
function Probe(e) return tostring(assert(loadstring('return ' .. e))()) end
Game = {}
function Game.Kinds(...)
  local t = {}
  for i = 1, select('#', ...) do local v = select(i, ...) t[i] = type(v) .. ':' .. tostring(v):sub(1, 10) end
  Game.seen = table.concat(t, ' ')
end
)");
  Boot();
  EXPECT_EQ(lua->lua()->heapLimit(), size_t{64} << 20);
  // The settings are shared by the process, so they are cleared before later tests can read them.
  RunSettings::Clear();
  auto buffer = std::make_shared<LuaFramework::ByteBuffer>();
  ASSERT_TRUE(lua->CallMethod("Game", "Kinds",
                              {std::any(7), std::any(int64_t{1} << 40), std::any(2.5f), std::any(true),
                               std::any(std::string("pet")), std::any(), std::any(buffer)}));
  // 1 << 40 is 1099511627776, cut here to its first ten digits.
  EXPECT_EQ(Global("Game.seen"),
            "number:7 number:1099511627 number:2.5 boolean:true string:pet nil:nil userdata:ByteBuffer");
  // A vector of int has no Lua counterpart, so converting the arguments throws, and nothing may be
  // left on the Lua stack.
  EXPECT_THROW(lua->CallMethod("Game", "Kinds", {std::any(std::vector<int>{})}), std::invalid_argument);
  EXPECT_EQ(lua_gettop(lua->lua()->L()), 0);
}

TEST(UtilParameters, NumbersBecomeIntegersOrFloatsAndTheRestPasses) {
  using engine::lua::Value;
  using LuaFramework::Util;
  // Whole numbers that fit 32 bits stay exact: 2147483647 as a 32-bit float would turn into
  // 2147483648. Others pass through a float, so 0.1 comes back as about 0.1000000015.
  const std::vector<std::pair<double, double>> numbers = {
      {7, 7}, {-7, -7}, {2.5, 2.5}, {0.1, static_cast<double>(0.1f)},  // through a 32-bit float
      {2147483647, 2147483647}, {3000000000.0, static_cast<double>(3000000000.0f)}};  // too big for 32 bits
  for (const auto& [in, out] : numbers) {
    Value v = Util::NormaliseParameter(Value(in));
    ASSERT_TRUE(v.isNumber()) << in;
    EXPECT_EQ(v.asNumber(), out) << in;
  }
  EXPECT_TRUE(Util::NormaliseParameter(Value(true)).asBool());
  EXPECT_EQ(Util::NormaliseParameter(Value("42")).asString(), "42") << "text is a reference: unchanged";
  EXPECT_TRUE(Util::NormaliseParameter(Value()).isNil());
}

}  // namespace
