// Lua registration of LuaFramework.Util and LuaFramework.ByteBuffer.
#include <lua.hpp>
#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>

#include "engine/anim/animator.h"
#include "engine/assets/text_asset.h"
#include "engine/assets/texture.h"
#include "engine/lua/registry.h"
#include "engine/physics/rigidbody.h"
#include "lua/api/ByteBuffer.h"
#include "lua/api/Util.h"
#include "util/format.h"
#include "util/ini/IniEnumData.h"

using LuaFramework::ByteBuffer;
using LuaFramework::Util;

namespace {

// Views the string's bytes without copying them, so the span is valid only while the string lives.
// The callers below pass it straight into a call that ends before their argument does. The length
// comes from size(), so zero bytes inside the data are kept.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}
// Copies the bytes unchanged, with no text conversion, because binary data travels to and from
// scripts as ordinary Lua strings.
std::string Text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Lua values 2..top as format arguments.
std::vector<util::FormatArg> FormatArgs(lua_State* L, int first) {
  std::vector<util::FormatArg> args;
  // The top is read again on each round, so every case must leave the stack as high as it found
  // it. A value left behind by the default case would be taken for one more argument, and since it
  // is a string the loop would never end.
  for (int i = first; i <= lua_gettop(L); ++i) {
    switch (lua_type(L, i)) {
      case LUA_TNUMBER: {
        // Examples: 3.0 becomes the integer 3, while 2.5 and 1e19 stay doubles. NaN fails the
        // comparison with its own truncation. Infinity passes that test and is stopped by the
        // bound, which lies just under 2^63 (about 9.22e18) so that the cast cannot overflow.
        double d = lua_tonumber(L, i);
        // Whole numbers print as integers; NaN, infinities and values no integer holds as doubles.
        if (d == std::trunc(d) && std::fabs(d) < 9.2e18) args.emplace_back(static_cast<long long>(d));
        else args.emplace_back(d);
        break;
      }
      case LUA_TBOOLEAN: args.emplace_back(static_cast<bool>(lua_toboolean(L, i))); break;
      // A nil still takes up a position, so later arguments keep their index: for (fmt, nil, 5)
      // the 5 remains argument 1.
      case LUA_TNIL: args.emplace_back(); break;
      default: {
        // Strings, tables, functions and host objects go through the script's own tostring, so a
        // __tostring metamethod decides how they look. The global is fetched each time, so a
        // script that replaces it changes this output too.
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        // A replaced tostring may return something that is not text; lua_tostring then gives null
        // and the argument becomes empty. The copy must be made before the pop, after which Lua
        // may free the string. It ends at the first zero byte.
        args.emplace_back(std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : ""));
        lua_pop(L, 1);
      }
    }
  }
  return args;
}

std::string FormatFromLua(lua_State* L) {
  // The pointer belongs to the string in slot 1, which stays on the stack until the formatting is
  // done. A missing format raises an argument error here, before any argument is converted.
  const char* fmt = luaL_checkstring(L, 1);
  auto args = FormatArgs(L, 2);
  return util::FormatComposite(fmt, args);
}

// A Lua value as the platform's general conversion sees it: numbers as they are, strings parsed.
double NumberArg(lua_State* L, int idx) {
  if (lua_type(L, idx) == LUA_TNUMBER) return lua_tonumber(L, idx);
  if (lua_type(L, idx) == LUA_TBOOLEAN) return lua_toboolean(L, idx) ? 1 : 0;
  // Int, Long and Float send strings to their text overloads before coming here, so what is left
  // is nil, a table or the like. For those luaL_checkstring raises an argument error naming the
  // position and does not return.
  luaL_checkstring(L, idx);
  return std::nan("");
}

}  // namespace

// Builds the script side of two classes. A C++ function whose signature already suits scripts is
// bound directly; a lambda stands in where an argument may be left out, bytes must become a Lua
// string, a null must be caught or the Lua stack is read by hand. A name registered twice, such as
// Child or SetLayer, is one script function with several argument forms, so those forms must
// differ in their parameter types or number.
LUA_BINDINGS(ScriptApi) {
  // Util::appVersionState is a reference to AppVersionState's string, so a script's write changes
  // that shared string and not a copy. DataPath, persistentDataPath, NetAvailable and IsWifi are
  // functions in C++ but properties here, so scripts read them without parentheses, unlike
  // AppContentPath and its neighbours.
  r.Class<Util>("LuaFramework.Util")
      .StaticProperty("appVersionState", [] { return Util::appVersionState; },
                      [](const std::string& v) { Util::appVersionState = v; })
      .StaticField("appVersion", &Util::appVersion)
      .StaticProperty("DataPath", [] { return Util::DataPath(); })
      .StaticProperty("persistentDataPath", [] { return Util::persistentDataPath(); })
      .StaticProperty("NetAvailable", [] { return Util::NetAvailable(); })
      .StaticProperty("IsWifi", [] { return Util::IsWifi(); })
      .Static<&Util::AppContentPath>("AppContentPath")
      .Static<&Util::AppContentUrl>("AppContentUrl")
      .Static<&Util::GetRelativePath>("GetRelativePath")
      .Static<&Util::IsLoadStreamingAssets>("IsLoadStreamingAssets")
      .Static<&Util::CheckEnvironment>("CheckEnvironment")
      .Static<&Util::CheckRuntimeFile>("CheckRuntimeFile")
      .Static<&Util::GetFileText>("GetFileText", {"path"})
      .Static("createFile", [](const std::string& path, const std::string& name, const std::string& bytes) {
         Util::createFile(path, name, Bytes(bytes));
       }, {"path", "name", "bytes"})
      .Static<&Util::deleteFile>("deleteFile", {"path", "name"})
      .Static("loadFile", [](const std::string& path, const std::string& name, std::optional<bool> printerr) {
         // Leaving out printerr, or passing nil, means false. The file's content comes back as a
         // Lua string, zero bytes included.
         return Text(Util::loadFile(path, name, printerr.value_or(false)));
       }, {"path", "name", "printerr"})
      .Static("bytesToString", [](const std::string& bytes) { return bytes; }, {"bytes"})
      .Static("SaveTexture2D", [](engine::Texture2D* t, const std::string& path, const std::string& file) {
         // Util takes the texture by reference, so a null has to be stopped before it is
         // dereferenced.
         if (!t) throw std::invalid_argument("SaveTexture2D needs a texture");
         return Util::SaveTexture2D(*t, path, file);
       }, {"texture", "path", "fileName"})
      .Static("md5", [](const std::string& s) { return Util::md5(s); }, {"text"})
      .Static<&Util::md5file>("md5file", {"file"})
      .Static("Int", [](lua_State* L) {
         // The test uses lua_type because lua_isstring is also true for numbers. So "12" is parsed
         // as text, while 12 and true (as 1) take the numeric overload.
         return lua_type(L, 1) == LUA_TSTRING ? Util::Int(lua_tostring(L, 1)) : Util::Int(NumberArg(L, 1));
       })
      .Static("Long", [](lua_State* L) {
         // The result goes to Lua as a double, which is exact only up to 2^53: 9007199254740993
         // arrives as 9007199254740992. Larger ids are better kept as strings in scripts.
         return static_cast<double>(lua_type(L, 1) == LUA_TSTRING ? Util::Long(lua_tostring(L, 1)) : Util::Long(NumberArg(L, 1)));
       })
      .Static("Float", [](lua_State* L) {
         return lua_type(L, 1) == LUA_TSTRING ? Util::Float(std::string_view(lua_tostring(L, 1))) : Util::Float(NumberArg(L, 1));
       })
      // Whole numbers that fit an int take the integer form; NaN and infinities have no range.
      .Static("Random", [](lua_State* L) -> double {
         // luaL_checknumber also accepts numeric strings such as "1", which is why the choice of
         // form below looks at the type of the first argument again.
         double a = luaL_checknumber(L, 1), b = luaL_checknumber(L, 2);
         if (!std::isfinite(a)) luaL_argerror(L, 1, "finite number expected");
         if (!std::isfinite(b)) luaL_argerror(L, 2, "finite number expected");
         // The range is tested along with wholeness because casting a double outside the int range
         // is undefined.
         auto whole = [](double v) { return v >= INT32_MIN && v <= INT32_MAX && v == std::trunc(v); };
         // Random(1, 10) takes the integer form and Random(0.5, 2) the float form. Since 0 and 0.0
         // are the same number to this test, Random(0, 1, true) is how a script asks for a float
         // between whole bounds. A first argument given as a string also selects the float form.
         if (whole(a) && whole(b) && lua_type(L, 1) == LUA_TNUMBER && !(lua_gettop(L) >= 3 && lua_toboolean(L, 3)))
           return Util::Random(static_cast<int>(a), static_cast<int>(b));
         return Util::Random(static_cast<float>(a), static_cast<float>(b));
       })
      .Static<&Util::Uid>("Uid", {"uid"})
      .Static("GetTime", [] { return static_cast<double>(Util::GetTime()); })
      .Static("TransUnit", [](int64_t v, std::optional<int> show) { return Util::TransUnit(v, show.value_or(0)); },
              {"value", "showCount"})
      .Static("TextRollAnim", [](std::shared_ptr<engine::tween::Sequence> seq, engine::Text* label, bool vibrate, double o,
                                 double n, double t) { Util::TextRollAnim(seq, label, vibrate, float(o), float(n), float(t)); },
              {"sequence", "label", "vibrate", "oldNum", "newNum", "rollTime"})
      .Static("Child", [](engine::Transform* t, const std::string& sub) { return Util::Child(t, sub); }, {"go", "subnode"})
      .Static("Child", [](engine::SceneObject* o, const std::string& sub) { return Util::Child(o ? o->transform() : nullptr, sub); },
              {"go", "subnode"})
      .Static("Child", [](engine::Transform* t, const std::string& sub, bool inactive) { return Util::Child(t, sub, inactive); },
              {"tran", "subnode", "includeInactive"})
      .Static<&Util::ChildByType>("ChildByType", {"tran", "typeName", "includeInactive"})
      .Static("Peer", [](engine::Transform* t, const std::string& sub) { return Util::Peer(t, sub); }, {"go", "subnode"})
      .Static("Peer", [](engine::SceneObject* o, const std::string& sub) { return Util::Peer(o ? o->transform() : nullptr, sub); },
              {"go", "subnode"})
      .Static<&Util::ClearChild>("ClearChild", {"tran"})
      .Static<&Util::CreateChild>("CreateChild", {"parent", "son", "num"})
      .Static("SetLayer", [](engine::Transform* t, const std::string& name) { Util::SetLayer(t, name); }, {"tran", "layerName"})
      .Static("SetLayer", [](engine::Transform* t, int layer) { Util::SetLayer(t, layer); }, {"tran", "layer"})
      .Static<&Util::SetChildLayer>("SetChildLayer", {"tran", "layer"})
      .Static<&Util::ExecutePointerClick>("ExecutePointerClick", {"obj"})
      .Static<&Util::ChangeBone2Root>("ChangeBone2Root", {"partTran", "rootTran"})
      // Pointer positions come as Vector3 (the input's mouse position) or Vector2.
      .Static("IsOverUI", [](const engine::Vector2& p) { return Util::IsOverUI(p); }, {"position"})
      .Static("IsOverUI", [](const engine::Vector3& p) { return Util::IsOverUI(engine::Vector2(p)); }, {"position"})
      // A missing node is an argument error: there is no rotation to compute.
      .Static("GetLookAtEuler", [](engine::Transform& t, engine::Vector3 p) { return Util::GetLookAtEuler(&t, p); },
              {"tran", "targetPoint"})
      .Static("GetQuaternionLookAtEuler",
              [](engine::Transform& t, engine::Vector3 p) { return Util::GetQuaternionLookAtEuler(&t, p); },
              {"tran", "targetPoint"})
      .Static<&Util::SetImageAlpha>("SetImageAlpha", {"image", "a"})
      // A nil name is "missing", not a type error.
      .Static("GetAnimatorStateInfoParams", [](engine::Animator* a, std::optional<std::string> name) {
         return Util::GetAnimatorStateInfoParams(a, name.value_or(""));
       }, {"animator", "animName"})
      .Static("GetClipAnimalLength", [](engine::Animator* a, std::optional<std::string> clip) {
         return Util::GetClipAnimalLength(a, clip.value_or(""));
       }, {"animator", "clip"})
      .Static<&Util::GetAnimatorSurplusLength>("GetAnimatorSurplusLength", {"animator"})
      .Static<&Util::SetCollRigidBody>("SetCollRigidBody", {"body"})
      .Static<&Util::GetTouchPressure>("GetTouchPressure")
      .Static<&Util::ShakeSccreen>("ShakeSccreen", {"camera"})
      .Static<&Util::ParseIP>("ParseIP", {"ip"})
      .Static("Log", [](lua_State* L) { Util::Log(luaL_checkstring(L, 1)); })
      .Static("LogWarning", [](lua_State* L) { Util::LogWarning(luaL_checkstring(L, 1)); })
      .Static("LogError", [](lua_State* L) { Util::LogError(luaL_checkstring(L, 1)); })
      .Static("LogFormat", [](lua_State* L) { Util::Log(FormatFromLua(L)); })
      .Static("LogErrorFormat", [](lua_State* L) { Util::LogError(FormatFromLua(L)); })
      // CallMethod(module, func, args?) -> array of results or nil; or the reflection form
      // CallMethod(target, name, flags, parameters?) -> value or nil.
      .Static("CallMethod", [](lua_State* L) -> engine::lua::Pushed {
         // A string in slot 1 is always a module name; anything else selects the reflection form.
         // That form reads its arguments from the stack itself and returns how many values it
         // pushed, so nothing may be pushed or removed before it runs.
         if (lua_type(L, 1) != LUA_TSTRING) return {Util::CallMethod(L)};
         std::string module = luaL_checkstring(L, 1), func = luaL_checkstring(L, 2);
         std::vector<engine::lua::Value> args;
         if (lua_istable(L, 3)) {
           // Without a table in slot 3 the function is called with no arguments. The length does
           // not count a trailing nil, so {1, nil} passes one argument.
           const int n = static_cast<int>(lua_objlen(L, 3));
           for (int i = 1; i <= n; ++i) {
             lua_rawgeti(L, 3, i);
             args.push_back(engine::lua::Value::FromStack(L, -1));
             // Each element is captured as a Value before it is popped; left on the stack, the
             // elements of a long array would run past the slots Lua guarantees.
             lua_pop(L, 1);
           }
         }
         auto results = Util::CallMethod(module, func, args);
         // No result list means that nothing was called and gives nil. A function that ran but
         // returned nothing gives an empty table, so scripts can tell the two apart.
         if (!results) {
           lua_pushnil(L);
           return {1};
         }
         lua_createtable(L, static_cast<int>(results->size()), 0);
         for (size_t i = 0; i < results->size(); ++i) {
           (*results)[i].Push(L);
           // Lua arrays start at 1, so result 0 goes to index 1. The call pops the value and
           // leaves the table on top again. A nil result leaves a hole, so the length operator may
           // report fewer results than there were.
           lua_rawseti(L, -2, static_cast<int>(i + 1));
         }
         return {1};
       }, {"moduleOrTarget", "funcOrName", "argsOrFlags", "parameters"})
      .Static<&Util::ClearMemory>("ClearMemory")
      .Static<&Util::CallAndroidExe>("CallAndroidExe")
      .Static("getIniEnumData", [] { return &Util::getIniEnumData(); })
      .Static("LoadBuildConfig", [](const std::string& path, engine::lua::Function cb) {
         // The callback is captured by value, so it does not depend on this function's parameter
         // still existing when the load reports back.
         Util::LoadBuildConfig(path, [cb](std::optional<LuaFramework::BuildConfigMap> map) {
           if (!cb) return;
           // Flattens the configuration to text for scripts: a JSON string is passed without its
           // quotes, anything else as its JSON text, so 3 becomes "3" and true becomes "true". A
           // missing map gives an empty table, which a script cannot tell from an empty
           // configuration.
           std::map<std::string, std::string> strings;
           if (map)
             for (auto& [k, v] : *map) strings[k] = v.is_string() ? v.get<std::string>() : v.dump();
           cb.Call(strings);
         });
       }, {"configPath", "callback"});

  // Arguments are narrowed by plain casts: WriteByte(300) stores 44 and WriteShort(-1) stores
  // 65535. ReadUInt returns a double because 4294967295 does not fit a signed 32-bit int; ReadLong
  // and ReadULong do too and so lose exactness beyond 2^53.
  r.Class<ByteBuffer>("LuaFramework.ByteBuffer")
      .Factory([](std::optional<std::string> data) {
         // With a string the buffer starts from a copy of its bytes; without one it is default
         // constructed. An empty string still counts as data and takes the first path.
         return data ? std::make_shared<ByteBuffer>(std::vector<uint8_t>(data->begin(), data->end()))
                     : std::make_shared<ByteBuffer>();
       }, {"data"})
      .Method("WriteByte", [](ByteBuffer& b, int v) { b.WriteByte(static_cast<uint8_t>(v)); }, {"v"})
      .Method("WriteShort", [](ByteBuffer& b, int v) { b.WriteShort(static_cast<uint16_t>(v)); }, {"v"})
      .Method("WriteInt", [](ByteBuffer& b, int32_t v) { b.WriteInt(v); }, {"v"})
      .Method("WriteLong", [](ByteBuffer& b, int64_t v) { b.WriteLong(v); }, {"v"})
      .Method("WriteFloat", [](ByteBuffer& b, double v) { b.WriteFloat(static_cast<float>(v)); }, {"v"})
      .Method("WriteDouble", [](ByteBuffer& b, double v) { b.WriteDouble(v); }, {"v"})
      .Method("WriteString", [](ByteBuffer& b, const std::string& v) { b.WriteString(v); }, {"v"})
      .Method("WriteBytes", [](ByteBuffer& b, const std::string& v) { b.WriteBytes(Bytes(v)); }, {"v"})
      .Method("WriteBuffer", [](ByteBuffer& b, const std::string& v) { b.WriteBuffer(Bytes(v)); }, {"strBuffer"})
      .Method("ReadByte", [](ByteBuffer& b) { return static_cast<int>(b.ReadByte()); })
      .Method("ReadShort", [](ByteBuffer& b) { return static_cast<int>(b.ReadShort()); })
      .Method("ReadUShort", [](ByteBuffer& b) { return static_cast<int>(b.ReadUShort()); })
      .Method("ReadInt", [](ByteBuffer& b) { return static_cast<double>(b.ReadInt()); })
      .Method("ReadUInt", [](ByteBuffer& b) { return static_cast<double>(b.ReadUInt()); })
      .Method("ReadLong", [](ByteBuffer& b) { return static_cast<double>(b.ReadLong()); })
      .Method("ReadULong", [](ByteBuffer& b) { return static_cast<double>(b.ReadULong()); })
      .Method("ReadFloat", [](ByteBuffer& b) { return static_cast<double>(b.ReadFloat()); })
      .Method("ReadDouble", [](ByteBuffer& b) { return b.ReadDouble(); })
      .Method("ReadString", [](ByteBuffer& b) { return b.ReadString(); })
      .Method("ReadBuffer", [](ByteBuffer& b) { return Text(b.ReadBuffer()); })
      .Method("ToBytes", [](ByteBuffer& b) { return Text(b.ToBytes()); })
      .Method("Flush", [](ByteBuffer& b) { b.Flush(); })
      .Method("Close", [](ByteBuffer& b) { b.Close(); });
}

namespace LuaFramework {
// Taking the address does nothing at run time. It gives LinkAllLuaBindings a symbol to refer to in
// this file, since a linker leaves out an object file of a static library that nothing refers to,
// and its classes with it.
void LinkScriptApiLuaBindings() { (void)&LuaBind_ScriptApi; }
}  // namespace LuaFramework
