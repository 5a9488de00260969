// The base component of managers and views, with cached accessors to the well-known managers.
#pragma once

#include <string>
#include <vector>

#include "engine/core/scene_object.h"
#include "shell/BootInterfaces.h"
#include "shell/Facade.h"

namespace LuaFramework {

class NetworkManager;
class LoadingUIManager;

class Base : public engine::Behaviour {
 public:
  AppFacade* facade();
  ILuaHost* LuaManager();
  IResourceHost* ResManager();
  NetworkManager* NetManager();
  engine::Component* SoundManager();
  engine::Component* TimerManager();
  engine::Component* ThreadManager();
  engine::Component* ObjPoolManager();
  LoadingUIManager* loadingUIManager();

  void RegisterMessage(IView* view, const std::vector<std::string>& names);
  void RemoveMessage(IView* view, const std::vector<std::string>& names);

  // Util.CallMethod as the shell uses it: false (nothing called) when the Lua manager is missing.
  static bool CallScript(const std::string& module, const std::string& function,
                         const std::vector<std::any>& args = {});

 protected:
  AppFacade* m_Facade = nullptr;
  engine::Ref<engine::Object> m_LuaMgr, m_ResMgr, m_NetMgr, m_SoundMgr, m_TimerMgr, m_ThreadMgr, m_ObjectPoolMgr,
      m_LoadingUIManager;

 private:
  template <class T>
  T* Cached(engine::Ref<engine::Object>& cache, const char* name);
};

class Manager : public Base {};

// Managers that the start-up attaches by name and nothing in the host calls: they have no work of
// their own, so they are plain managers (not pending ones that warn).
class TimerManager : public Manager {
 public:
  std::string_view TypeName() const override { return "TimerManager"; }
};
class ThreadManager : public Manager {
 public:
  std::string_view TypeName() const override { return "ThreadManager"; }
};
class ObjectPoolManager : public Manager {
 public:
  std::string_view TypeName() const override { return "ObjectPoolManager"; }
};

// A manager whose implementation is not part of this build: it is attached under its name so the
// manager table is complete, and does nothing.
class PendingManager : public Manager {
 public:
  std::string_view TypeName() const override { return typeName_; }
  void SetPendingTypeName(std::string name) { typeName_ = std::move(name); }

 private:
  std::string typeName_ = "PendingManager";
};

class View : public Base, public IView {
 public:
  void OnMessage(const IMessage&) override {}
  void OnDestroy() override;
};

}  // namespace LuaFramework
