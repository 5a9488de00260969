// Members of host classes reached by name at run time, for scripts that only know a member's name
// (the reflection form of Util.CallMethod).
#pragma once

#include <stdexcept>
#include <string_view>

#include "engine/lua/class_info.h"
#include "engine/lua/lua_api.h"

namespace engine::lua {

// The class of the host object at idx, or of the class table at idx (isType set); null otherwise.
const ClassInfo* ClassAt(lua_State* L, int idx, bool* isType = nullptr);

enum class MemberAccess { GetValue, Invoke };

// Why a member call by name failed: no such member, or the member raised an error.
struct MemberError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the field or property `name` (GetValue), or calls the method `name` with the nargs values
// on top of the stack (Invoke), on the host object or class table at targetIdx. The arguments are
// replaced by the results; returns their count. Throws MemberError.
int CallMember(lua_State* L, int targetIdx, std::string_view name, MemberAccess access, int nargs);

}  // namespace engine::lua
