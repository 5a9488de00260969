/*
 * Gives managers and views lazy access to the facade's managers, and routes message registration
 * to the controller. An accessor answers from its Ref while that still holds an object of the
 * wanted type, and otherwise asks the facade by name again.
 */
#include "shell/Base.h"

#include "shell/LoadingUIManager.h"
#include "shell/NetworkManager.h"

namespace LuaFramework {

template <class T>
T* Base::Cached(engine::Ref<engine::Object>& cache, const char* name) {
  if (auto* hit = dynamic_cast<T*>(cache.get())) return hit;
  T* found = facade()->GetManager<T>(name);
  // The manager may be known only by an interface such as ILuaHost, so this casts across to its
  // Object side. If there is none, the cache stays empty and the next call looks it up again.
  auto* obj = dynamic_cast<engine::Object*>(found);
  cache = obj ? engine::Ref<engine::Object>(obj) : engine::Ref<engine::Object>();
  return found;
}

AppFacade* Base::facade() {
  if (!m_Facade) m_Facade = AppFacade::Instance();
  return m_Facade;
}

ILuaHost* Base::LuaManager() { return Cached<ILuaHost>(m_LuaMgr, ManagerName::Lua); }
IResourceHost* Base::ResManager() { return Cached<IResourceHost>(m_ResMgr, ManagerName::Resource); }
NetworkManager* Base::NetManager() { return Cached<NetworkManager>(m_NetMgr, ManagerName::Network); }
engine::Component* Base::SoundManager() { return Cached<engine::Component>(m_SoundMgr, ManagerName::Sound); }
engine::Component* Base::TimerManager() { return Cached<engine::Component>(m_TimerMgr, ManagerName::Timer); }
engine::Component* Base::ThreadManager() { return Cached<engine::Component>(m_ThreadMgr, ManagerName::Thread); }
engine::Component* Base::ObjPoolManager() { return Cached<engine::Component>(m_ObjectPoolMgr, ManagerName::ObjectPool); }
LoadingUIManager* Base::loadingUIManager() {
  return Cached<LoadingUIManager>(m_LoadingUIManager, ManagerName::LoadingUI);
}

void Base::RegisterMessage(IView* view, const std::vector<std::string>& names) {
  if (names.empty()) return;
  Controller::Instance()->RegisterViewCommand(view, names);
}

void Base::RemoveMessage(IView* view, const std::vector<std::string>& names) {
  if (names.empty()) return;
  Controller::Instance()->RemoveViewCommand(view, names);
}

bool Base::CallScript(const std::string& module, const std::string& function, const std::vector<std::any>& args) {
  // Being static, this has no cached Ref to use, so the manager is looked up on each call.
  ILuaHost* lua = AppFacade::Instance()->GetManager<ILuaHost>(ManagerName::Lua);
  if (!lua) return false;
  return lua->CallMethod(module, function, args);
}

// A view that overrides OnDestroy must call this one, or the controller may go on holding a
// pointer to a destroyed view.
void View::OnDestroy() { Controller::Instance()->ForgetView(this); }

}  // namespace LuaFramework
