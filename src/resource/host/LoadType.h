// The event codes the script function of the resource manager receives as its first argument.
#pragma once

namespace LuaFramework {

struct LoadType {
  static constexpr int LoadResource = 1;
  static constexpr int LoadResourceAsync = 2;
  static constexpr int LoadResourceArray = 3;
  static constexpr int LoadResourceArrayAsync = 4;
  static constexpr int LoadResourceScene = 5;
  static constexpr int LoadResourceSceneAsync = 6;
  static constexpr int MemClean = 100;
  static constexpr int ForceMemClean = 101;
  static constexpr int ForceAsyncEnd = 102;
};

}  // namespace LuaFramework
