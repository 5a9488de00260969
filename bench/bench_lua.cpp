// The Lua binding layer beside a hand-written plain C API baseline (registry references, cached
// metatables, lua_pcall with the same traceback handler), in one state and one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/core/engine.h"
#include "engine/lua/file_util.h"
#include "engine/lua/registry.h"
#include "engine/lua/state.h"
#include "lua/LuaManager.h"
#include "lua/api/Util.h"
#include "shell/Facade.h"

namespace {

using engine::lua::Registry;
using engine::lua::State;

// Measures what crossing between C++ and Lua costs, with the same small operations bound once
// through the engine's layer and once by hand. World holds both bindings in a single Lua state,
// while HostWorld has a second state reached through the application's manager lookup. Loops
// written in Lua time calls into C++, and PlainCalls and its counterparts time calls the other
// way. RatioReporter keeps a time per benchmark name, from which main prints the ratios before it
// looks at the JIT's traces. Registry references belong to one state, so each world creates its
// own.
struct Vec {
  double x, y, z;
};

// Step changes a member and value is read and written from Lua, so one class covers both the
// method and the property loops.
class Thing {
 public:
  int Step(int i) { return total_ += i; }
  int value = 0;

 private:
  int total_ = 0;
};

int Twice(int i) { return i * 2; }

// ---- the plain C API baseline --------------------------------------------------------------
int base_handler_ref = LUA_NOREF;

int BaseTwice(lua_State* L) {
  lua_pushinteger(L, luaL_checkinteger(L, 1) * 2);
  return 1;
}

// Metatable cached as upvalue 1; the check is one getmetatable and a raw compare.
Thing* BaseCheckThing(lua_State* L) {
  // The upvalue index refers to the C closure now running, so every function that calls this
  // helper must be created with the metatable as its first upvalue. luaL_typerror jumps out and
  // does not return.
  if (!lua_getmetatable(L, 1) || !lua_rawequal(L, -1, lua_upvalueindex(1))) luaL_typerror(L, 1, "Thing");
  lua_pop(L, 1);
  // The userdata block holds a pointer to the Thing, not the object itself, hence the double
  // pointer.
  return *static_cast<Thing**>(lua_touserdata(L, 1));
}

int BaseStep(lua_State* L) {
  Thing* t = BaseCheckThing(L);
  lua_pushinteger(L, t->Step(static_cast<int>(luaL_checkinteger(L, 2))));
  return 1;
}

// Serves fields before methods: "value" is answered from the object, and any other key goes to the
// methods table, where an unknown name yields nil.
int BaseIndex(lua_State* L) {
  Thing* t = BaseCheckThing(L);
  const char* k = luaL_checkstring(L, 2);
  if (std::strcmp(k, "value") == 0) {
    lua_pushinteger(L, t->value);
    return 1;
  }
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));  // methods
  return 1;
}

int BaseNewIndex(lua_State* L) {
  Thing* t = BaseCheckThing(L);
  const char* k = luaL_checkstring(L, 2);
  if (std::strcmp(k, "value") == 0) {
    t->value = static_cast<int>(luaL_checkinteger(L, 3));
    return 0;
  }
  // luaL_error does not return; a write to anything but "value" ends in a Lua error.
  return luaL_error(L, "no member %s", k);
}

int BaseNewVec(lua_State* L) {
  double x = luaL_checknumber(L, 1), y = luaL_checknumber(L, 2), z = luaL_checknumber(L, 3);
  // The Vec lives inside the userdata, so Lua's collector frees it and no __gc is needed. The
  // arguments are checked first, so a bad one raises before anything is allocated.
  auto* v = static_cast<Vec*>(lua_newuserdata(L, sizeof(Vec)));
  *v = Vec{x, y, z};
  luaL_getmetatable(L, "BaseVec");
  lua_setmetatable(L, -2);
  return 1;
}

Thing g_baseThing;

// Leaves the Lua stack as it found it. It must run before the script in World, which reads Base
// while loading.
void InstallBaseline(lua_State* L) {
  lua_newtable(L);
  lua_pushcfunction(L, &BaseTwice);
  lua_setfield(L, -2, "Twice");
  lua_setglobal(L, "Base");

  // Thing userdata with a methods table and the metatable as each function's upvalue.
  lua_newtable(L);  // metatable
  lua_newtable(L);  // methods
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, &BaseStep, 1);
  lua_setfield(L, -2, "Step");
  // The stack is metatable, methods here. Pushing index -2 twice adds the metatable and then the
  // methods table, the order in which BaseIndex expects upvalues 1 and 2.
  lua_pushvalue(L, -2);
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, &BaseIndex, 2);
  // With the closure on top, the metatable is third from the top.
  lua_setfield(L, -3, "__index");
  lua_pop(L, 1);
  lua_pushvalue(L, -1);
  lua_pushcclosure(L, &BaseNewIndex, 1);
  lua_setfield(L, -2, "__newindex");
  auto** ud = static_cast<Thing**>(lua_newuserdata(L, sizeof(Thing*)));
  *ud = &g_baseThing;
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_setglobal(L, "baseThing");
  lua_pop(L, 1);

  // A methods-only object for the method-call loop (the fastest shape: __index is the table).
  lua_newtable(L);
  lua_newtable(L);
  // This second metatable needs its own BaseStep closure, because the check compares against the
  // metatable held as upvalue.
  lua_pushvalue(L, -2);
  lua_pushcclosure(L, &BaseStep, 1);
  lua_setfield(L, -2, "Step");
  lua_setfield(L, -2, "__index");
  // Points at the same Thing as baseThing; only the metatable differs.
  ud = static_cast<Thing**>(lua_newuserdata(L, sizeof(Thing*)));
  *ud = &g_baseThing;
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_setglobal(L, "baseStepper");
  lua_pop(L, 1);

  // Registers the metatable by name for BaseNewVec to look up. It stays empty, since the vector
  // loop only creates objects.
  luaL_newmetatable(L, "BaseVec");
  lua_pop(L, 1);
  lua_pushcfunction(L, &BaseNewVec);
  lua_setglobal(L, "BaseNewVec");
}

// ---- our layer -----------------------------------------------------------------------------
struct BenchApi {};

// Has methods and no fields, to match baseStepper on the plain side.
class Stepper {
 public:
  int Step(int i) { return total_ += i; }

 private:
  int total_ = 0;
};

Registry& BenchRegistry() {
  static Registry r;
  // A static initialiser runs once, so repeated calls return the same registry without adding the
  // classes again.
  static bool done = [] {
    r.Class<Thing>("Bench.Thing").Method("Step", &Thing::Step).Field("value", &Thing::value);
    // The same method is bound twice, as a run-time argument and as a template argument, so the
    // two forms can be timed against each other.
    r.Class<Stepper>("Bench.Stepper").Method("Step", &Stepper::Step).Method<&Stepper::Step>("StepDirect");
    r.Class<BenchApi>("Bench.Api")
        .Static("Twice", &Twice)
        .Static("TwiceLambda", [](int i) { return Twice(i); })
        .Static<&Twice>("TwiceDirect");
    r.Value<Vec>("Bench.Vec").Constructor<double, double, double>().Field("x", &Vec::x);
    return true;
  }();
  (void)done;
  return r;
}

// The baseline's registry references: Game.Tick, and the same traceback handler ours uses.
int RefGameTick(lua_State* L) {
  // luaL_ref pops the function and the last pop removes Game. The reference keeps the function
  // found now: assigning a new Game.Tick later would not change what it calls.
  lua_getglobal(L, "Game");
  lua_getfield(L, -1, "Tick");
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pop(L, 1);
  return ref;
}
int RefTraceback(lua_State* L) {
  lua_pushcfunction(L, [](lua_State* L) -> int {
    // Level 1 leaves the handler itself out of the traceback.
    luaL_traceback(L, L, lua_tostring(L, 1), 1);
    return 1;
  });
  return luaL_ref(L, LUA_REGISTRYINDEX);
}

// One state for the whole run, holding both sides.
struct World {
  State state;
  Thing thing;
  Stepper stepper;
  int tickRef = LUA_NOREF;
  World() {
    lua_State* L = state.L();
    // Both sides are installed before the script is loaded, because its top-level locals read
    // Bench.Api, Base and Bench.Vec at that moment.
    state.Install(BenchRegistry());
    InstallBaseline(L);
    engine::lua::PushBorrowed(L, &thing);
    lua_setglobal(L, "thing");
    engine::lua::PushBorrowed(L, &stepper);
    lua_setglobal(L, "stepper");
    state.DoString(R"lua(
      Game = { ticks = 0 }
      function Game.Tick() Game.ticks = Game.ticks + 1 end
      -- The callee stays in the interpreter, so its own cost does not flip between runs as the
      -- JIT compiles or flushes it; what differs between the sides is the call.
      jit.off(Game.Tick)
      local Api, B = Bench.Api, Base
      function ours_static(n) local s = 0 for i = 1, n do s = s + Api.Twice(i) end return s end
      function ours_static_direct(n) local s = 0 for i = 1, n do s = s + Api.TwiceDirect(i) end return s end
      function ours_static_lambda(n) local s = 0 for i = 1, n do s = s + Api.TwiceLambda(i) end return s end
      function ours_method_direct(n) local o = stepper for i = 1, n do o:StepDirect(i) end end
      function base_static(n) local s = 0 for i = 1, n do s = s + B.Twice(i) end return s end
      function ours_method(n) local o = stepper for i = 1, n do o:Step(i) end end
      function base_method(n) local o = baseStepper for i = 1, n do o:Step(i) end end
      function ours_property(n) local o = thing for i = 1, n do o.value = o.value + 1 end end
      function base_property(n) local o = baseThing for i = 1, n do o.value = o.value + 1 end end
      local Vec = Bench.Vec
      function ours_vector(n) local v for i = 1, n do v = Vec.New(i, 2, 3) end return v end
      function base_vector(n) local v for i = 1, n do v = BaseNewVec(i, 2, 3) end return v end
    )lua");
    // Game.Tick exists only once the script has run.
    tickRef = RefGameTick(L);
    base_handler_ref = RefTraceback(L);
  }
};

World& TheWorld() {
  static World w;
  return w;
}

// The host's own path: Util.CallMethod finds the Lua manager through the facade, as the game
// manager's calls do, in a state set up by the Lua manager.
struct HostWorld {
  // Declared first so that the engine exists before the constructor body creates the scene object.
  engine::Engine engine{std::make_shared<engine::VirtualClock>()};
  engine::SceneObjectPtr root;
  LuaFramework::LuaManager* lua = nullptr;
  int tickRef = LUA_NOREF;
  int handlerRef = LUA_NOREF;
  HostWorld() {
    root = engine::SceneObject::Create("Application");
    lua = root->AddComponent<LuaFramework::LuaManager>();
    LuaFramework::AppFacade::Instance()->AddManager("LuaManager", lua);
    lua->BindLuaInterface();
    lua->lua()->DoString(
        "Game = { ticks = 0 } function Game.Tick() Game.ticks = Game.ticks + 1 end jit.off(Game.Tick)");
    lua_State* L = lua->lua()->L();
    tickRef = RefGameTick(L);
    // A handler reference from the other world would name a slot in a different registry.
    handlerRef = RefTraceback(L);
  }
};

HostWorld& TheHostWorld() {
  static HostWorld w;
  return w;
}

// Calls made inside Lua per benchmark iteration, which spreads the cost of entering the loop
// function over 1000 operations.
constexpr int kLoop = 1000;

void RunLoop(benchmark::State& st, const char* fn) {
  auto& w = TheWorld();
  // Looked up once, outside the timing, so only the call and its loop are measured.
  engine::lua::Function f = w.state.GetFunction(fn);
  for (auto _ : st) f.Call(kLoop);
  st.SetItemsProcessed(st.iterations() * kLoop);
}

void BM_HostToLua_Ours(benchmark::State& st) {
  auto& w = TheWorld();
  // Built outside the loop so that making strings is not part of the measured call.
  const std::string module = "Game", func = "Tick";
  w.state.CallMethod(module, func);  // the first, uncached lookup
  for (auto _ : st) w.state.CallMethod(module, func);
}
// The plain C API call of a function held by reference.
void PlainCalls(benchmark::State& st, lua_State* L, int handlerRef, int fnRef) {
  for (auto _ : st) {
    int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, fnRef);
    // The handler sits at top + 1 and the function above it: with top 0 they are slots 1 and 2. An
    // error message is on the stack, so it is read before settop drops it.
    if (lua_pcall(L, 0, 0, top + 1) != 0) st.SkipWithError(lua_tostring(L, -1));
    // A successful call removes the function but leaves the handler; without this the stack would
    // grow by one slot per iteration.
    lua_settop(L, top);
  }
}
void BM_HostToLua_Base(benchmark::State& st) {
  PlainCalls(st, TheWorld().state.L(), base_handler_ref, TheWorld().tickRef);
}
void BM_HostToLuaUtil_Ours(benchmark::State& st) {
  TheHostWorld();
  const std::string module = "Game", func = "Tick";
  LuaFramework::Util::CallMethod(module, func);  // the first, uncached lookup
  // The returned value is handed to DoNotOptimize so that producing it stays part of the
  // measurement.
  for (auto _ : st) benchmark::DoNotOptimize(LuaFramework::Util::CallMethod(module, func));
}
void BM_HostToLuaUtilAs_Ours(benchmark::State& st) {
  TheHostWorld();
  const std::string module = "Game", func = "Tick";
  LuaFramework::Util::CallMethodAs(module, func);
  for (auto _ : st) LuaFramework::Util::CallMethodAs(module, func);
}
void BM_HostToLuaUtil_Base(benchmark::State& st) {
  auto& w = TheHostWorld();
  PlainCalls(st, w.lua->lua()->L(), w.handlerRef, w.tickRef);
}
// The floor under a call by name: our call through a held registry slot, no name at all.
void BM_HostToLuaRef_Ours(benchmark::State& st) {
  auto& w = TheWorld();
  lua_State* L = w.state.L();
  // Uses the same handler and function slots as the plain calls in this world.
  for (auto _ : st) engine::lua::detail::CallRef<void>(L, base_handler_ref, w.tickRef);
}
void BM_Static_Ours(benchmark::State& st) { RunLoop(st, "ours_static"); }
void BM_Static_Base(benchmark::State& st) { RunLoop(st, "base_static"); }
void BM_StaticDirect_Ours(benchmark::State& st) { RunLoop(st, "ours_static_direct"); }
void BM_StaticLambda_Ours(benchmark::State& st) { RunLoop(st, "ours_static_lambda"); }
void BM_MethodDirect_Ours(benchmark::State& st) { RunLoop(st, "ours_method_direct"); }
void BM_Method_Ours(benchmark::State& st) { RunLoop(st, "ours_method"); }
void BM_Method_Base(benchmark::State& st) { RunLoop(st, "base_method"); }
void BM_Property_Ours(benchmark::State& st) { RunLoop(st, "ours_property"); }
void BM_Property_Base(benchmark::State& st) { RunLoop(st, "base_property"); }
void BM_Vector_Ours(benchmark::State& st) { RunLoop(st, "ours_vector"); }
void BM_Vector_Base(benchmark::State& st) { RunLoop(st, "base_vector"); }

// The machine is shared, so each side is timed several times, interleaved, and the fastest
// repetition stands for it.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
// The statistic's name "min" is what RatioReporter looks for, so the two have to match.
#define LUA_BENCH(fn) BENCHMARK(fn)->Repetitions(10)->ComputeStatistics("min", Min)
LUA_BENCH(BM_HostToLua_Ours);
LUA_BENCH(BM_HostToLua_Base);
LUA_BENCH(BM_HostToLuaRef_Ours);
LUA_BENCH(BM_HostToLuaUtil_Ours);
LUA_BENCH(BM_HostToLuaUtilAs_Ours);
LUA_BENCH(BM_HostToLuaUtil_Base);
LUA_BENCH(BM_Static_Ours);
LUA_BENCH(BM_Static_Base);
LUA_BENCH(BM_StaticDirect_Ours);
LUA_BENCH(BM_StaticLambda_Ours);
LUA_BENCH(BM_MethodDirect_Ours);
LUA_BENCH(BM_Method_Ours);
LUA_BENCH(BM_Method_Base);
LUA_BENCH(BM_Property_Ours);
LUA_BENCH(BM_Property_Base);
LUA_BENCH(BM_Vector_Ours);
LUA_BENCH(BM_Vector_Base);

// Remembers each run's time so the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the fastest stands for the benchmark; a single run stands for itself.
    for (const auto& r : runs) {
      // Google Benchmark also reports mean, median and deviation rows; taking one of those would
      // replace the minimum.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "min") continue;
      std::string name = r.run_name.function_name;
      // An aggregate overwrites whatever is stored, while a plain run is stored only if the name
      // is new. The key is the bare function name, such as BM_Static_Ours, without the repetition
      // suffix.
      if (r.run_type == Run::RT_Aggregate || !times.count(name)) times[name] = r.GetAdjustedCPUTime();
    }
  }
  std::map<std::string, double> times;
};

std::string jit_status() {
  auto& w = TheWorld();
  w.state.DoString("jit_on = jit.status() and 'on' or 'off'");
  lua_getglobal(w.state.L(), "jit_on");
  // Copied into a std::string before the pop, since Lua may free its own string once it is off the
  // stack.
  std::string s = lua_tostring(w.state.L(), -1);
  lua_pop(w.state.L(), 1);
  return s;
}

// Runs the method-call loop under the JIT with a trace listener and reports aborted traces.
void ReportTraceAborts() {
  auto& w = TheWorld();
  // Lets require find jit.vmdef, which turns abort codes into text. If it is not found, pcall
  // fails quietly and the reasons stay as numbers.
  engine::lua::FileUtil::Instance().AddSearchPath("/usr/share/luajit-2.1.0-beta3");
  // The flush discards existing traces; loops already compiled would otherwise run without
  // starting new ones. The second attach call, without an event name, removes the listener.
  w.state.DoString(R"lua(
    local ok, vmdef = pcall(require, "jit.vmdef")
    trace_report = {}
    local aborts, started = 0, 0
    local function onTrace(what, tr, func, pc, otr, oex)
      if what == "start" then started = started + 1 end
      if what == "abort" then
        aborts = aborts + 1
        local reason = tostring(otr)
        if ok and vmdef.traceerr[otr] then
          reason = string.format(vmdef.traceerr[otr], oex)
        end
        trace_report[#trace_report + 1] = reason
      end
    end
    jit.flush()
    jit.attach(onTrace, "trace")
    ours_method(200000)
    base_method(200000)
    jit.attach(onTrace)
    trace_summary = string.format("traces started %d, aborted %d%s", started, aborts,
      aborts > 0 and (": " .. table.concat(trace_report, "; ")) or "")
  )lua");
  lua_getglobal(w.state.L(), "trace_summary");
  // jit_status pushes and pops evenly, so index -1 is the summary whichever argument is evaluated
  // first.
  std::printf("JIT (%s), method-call loops: %s\n", jit_status().c_str(), lua_tostring(w.state.L(), -1));
  lua_pop(w.state.L(), 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  // The strings are local variables because Initialize receives pointers into them.
  args.push_back(interleave.data());
  args.push_back(aggregates.data());
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratio ours / plain C API (goal):\n");
  struct Pair {
    const char* ours;
    const char* base;
    const char* goal;
  };
  // Several of our variants share one baseline: HostToLuaUtilAs is divided by
  // BM_HostToLuaUtil_Base. The goal is only printed; no ratio changes the exit status.
  const Pair pairs[] = {{"HostToLua", "HostToLua", "<= 1.10"},    {"HostToLuaUtil", "HostToLuaUtil", "<= 1.10"},
                        {"HostToLuaUtilAs", "HostToLuaUtil", "<= 1.10"},
                        {"HostToLuaRef", "HostToLua", "(floor)"},
                        {"Static", "Static", "<= 1.10"},
                        {"StaticDirect", "Static", "<= 1.10"},    {"StaticLambda", "Static", "<= 1.10"},
                        {"Method", "Method", "<= 1.25"},
                        {"MethodDirect", "Method", "<= 1.25"},    {"Property", "Property", "<= 1.50"},
                        {"Vector", "Vector", "<= 1.00"}};
  for (const auto& [name, baseName, goal] : pairs) {
    std::string ours = std::string("BM_") + name + "_Ours", base = std::string("BM_") + baseName + "_Base";
    // A benchmark filtered out on the command line has no time, so its row is left out.
    if (!reporter.times.count(ours) || !reporter.times.count(base)) continue;
    // With 55 ns for ours and 50 ns for the baseline this prints 1.10x.
    std::printf("  %-13s %.2fx  (%s)\n", name, reporter.times[ours] / reporter.times[base], goal);
  }
  // Comes after the timings because it flushes the JIT's compiled code.
  ReportTraceAborts();
  benchmark::Shutdown();
  return 0;
}
