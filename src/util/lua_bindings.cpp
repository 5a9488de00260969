// Lua registration of the utilities: KBEngine.Dbg, ErrorLogOnGUIMyTools, IniEnumData, WordFilter,
// MD5Tools.
#include <lua.hpp>
#include <optional>
#include <stdexcept>
#include <tuple>

#include "engine/assets/text_asset.h"
#include "engine/lua/registry.h"
#include "util/ini/IniEnumData.h"
#include "util/log/Dbg.h"
#include "util/log/ErrorLogOnGUIMyTools.h"
#include "util/md5/MD5Tools.h"
#include "util/wordfilter/WordFilter.h"

namespace {

// The argument as text, the way Lua's tostring shows it ("nil", numbers, tables by address).
std::string ArgText(lua_State* L) {
  // Going through the global tostring honours __tostring metamethods, and also any replacement a
  // script has put in that global.
  lua_getglobal(L, "tostring");
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  // The length travels with the pointer, so text with embedded zero bytes is copied whole.
  std::string out(s ? s : "", n);
  // The pop comes after the copy because Lua guarantees the pointer only while the string is on
  // the stack. lua_call has already removed the function and its argument, so one pop restores the
  // stack.
  lua_pop(L, 1);
  return out;
}

}  // namespace

// The quoted class and member names are what scripts use, so changing one breaks scripts, while
// renaming the C++ member behind it does not.
LUA_BINDINGS(Util) {
  using KBEngine::DEBUGLEVEL;
  r.Enum<DEBUGLEVEL>("KBEngine.DEBUGLEVEL")
      .Value("DEBUG", DEBUGLEVEL::DEBUG)
      .Value("INFO", DEBUGLEVEL::INFO)
      .Value("WARNING", DEBUGLEVEL::WARNING)
      .Value("ERROR", DEBUGLEVEL::ERROR)
      .Value("NOLOG", DEBUGLEVEL::NOLOG);
  // debugLevel is bound by address, so scripts and C++ share one threshold. The message functions
  // take the raw Lua state so that ArgText can log values that are not strings.
  r.Class<KBEngine::Dbg>("KBEngine.Dbg")
      .StaticField("debugLevel", &KBEngine::Dbg::debugLevel)
      .Constant("LOG_TAG", std::string(KBEngine::Dbg::LOG_TAG))
      .Static("DEBUG_MSG", [](lua_State* L) { KBEngine::Dbg::DEBUG_MSG(ArgText(L)); })
      .Static("INFO_MSG", [](lua_State* L) { KBEngine::Dbg::INFO_MSG(ArgText(L)); })
      .Static("WARNING_MSG", [](lua_State* L) { KBEngine::Dbg::WARNING_MSG(ArgText(L)); })
      .Static("ERROR_MSG", [](lua_State* L) { KBEngine::Dbg::ERROR_MSG(ArgText(L)); })
      .Static<&KBEngine::Dbg::getHead>("getHead");

  // instance is read through a getter on each access, so scripts see the changes Start and
  // OnDestroy make to it.
  r.Class<ErrorLogOnGUIMyTools>("ErrorLogOnGUIMyTools")
      .Base<engine::Behaviour>()
      .Field("m_IsVisible", &ErrorLogOnGUIMyTools::m_IsVisible)
      .Field("m_IsEnableOn", &ErrorLogOnGUIMyTools::m_IsEnableOn)
      .Field("m_IsReadDataOne", &ErrorLogOnGUIMyTools::m_IsReadDataOne)
      .StaticProperty("instance", [] { return ErrorLogOnGUIMyTools::instance.get(); });

  r.Class<IniEnumData>("IniEnumData")
      .Field("m_cfgName", &IniEnumData::m_cfgName)
      .Method("Load", [](IniEnumData& d) { return d.Load(); })
      .Method("LoadFromLua", [](IniEnumData& d, engine::TextAsset* ta) {
         // The check comes first because the next line dereferences the pointer.
         if (!ta) throw std::invalid_argument("LoadFromLua needs a text asset");
         return d.LoadFromLua(ta->bytes());
       }, {"ta"})
      .Method("GetValue", [](IniEnumData& d, const std::string& section, const std::string& key,
                             std::optional<std::string> def) -> std::optional<std::string> {
         // A value that was found wins even when it is empty; def counts only when Find gives
         // null. Without def the result is an empty optional.
         auto found = d.Find(section, key);
         return found ? std::optional<std::string>(*found) : def;
       }, {"sectionName", "key", "defaultValue"})
      .Method("Destroy", [](IniEnumData& d) { d.Destroy(); });

  r.Class<WordFilter>("WordFilter")
      .Static("filter", [](const std::string& content, std::optional<int> deep, std::optional<bool> checkOnly,
                           std::optional<bool> trim, std::optional<std::string> replace) {
         std::string result;
         // Omitted arguments get their defaults here: a call with content alone runs with depth 1,
         // check-only off, trimming on and "*" as the replacement.
         bool hit = WordFilter::filter(content, result, deep.value_or(1), checkOnly.value_or(false), trim.value_or(true),
                                       replace.value_or("*"));
         // The out parameter is returned beside the flag, since a Lua string cannot be changed in
         // place.
         return std::make_tuple(hit, result);
       }, {"content", "filter_deep", "check_only", "bTrim", "replace_str"})
      // The list from a shipped text asset instead of the configured file (nil goes back to the file).
      .Static("SetWordList", [](engine::TextAsset* ta) {
         WordFilter::SetWordList(ta ? WordList::FromText(ta->bytes()) : nullptr);
       }, {"ta"});

  // Encrypt and Decrypt accept a key argument so that calls passing one still match, but only the
  // text is handed on.
  r.Class<MD5Tools>("MD5Tools")
      .Static("MD5", [](const std::string& s) { return MD5Tools::MD5(s); }, {"str"})
      .Static("Encrypt", [](const std::string& text, std::optional<std::string>) { return MD5Tools::Encrypt(text); },
              {"Text", "sKey"})
      .Static("Decrypt", [](const std::string& text, std::optional<std::string>) { return MD5Tools::Decrypt(text); },
              {"Text", "sKey"});
}

namespace util {
// Taking the address gives callers of this function a link-time reference to the bindings, so a
// linker does not leave this object file out of a static library build. The call itself does no
// work.
void LinkUtilLuaBindings() { (void)&LuaBind_Util; }
}  // namespace util
