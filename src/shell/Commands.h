// The shell's commands: start-up, and socket messages relayed to the scripts.
#pragma once

#include "shell/Message.h"

namespace LuaFramework {

// Attaches the nine managers to the root object in their fixed order and registers them by name.
class StartUpCommand : public ControllerCommand {
 public:
  void Execute(const IMessage& message) override;
};

// "DispatchMessage": calls Network.OnSocket(protocol id, buffer) for a (protocol, buffer) body.
class SocketCommand : public ControllerCommand {
 public:
  void Execute(const IMessage& message) override;
};

// The manager table in start-up order: (manager name, component type name).
struct ManagerEntry {
  const char* name;
  const char* typeName;
};
inline constexpr ManagerEntry kManagerTable[] = {
    {ManagerName::Lua, "LuaManager"},
    {ManagerName::Sound, "SoundManager"},
    {ManagerName::Timer, "TimerManager"},
    {ManagerName::Network, "NetworkManager"},
    {ManagerName::Resource, "ResourceManager"},
    {ManagerName::Thread, "ThreadManager"},
    {ManagerName::ObjectPool, "ObjectPoolManager"},
    {ManagerName::LoadingUI, "LoadingUIManager"},
    {ManagerName::Game, "GameManager"},
};

}  // namespace LuaFramework
