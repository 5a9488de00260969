/*
 * Collects network messages behind a static mutex and passes them to the facade in arrival order
 * from Update. The other methods forward to functions of the script module named Network or log
 * the lifecycle.
 */
#include "shell/NetworkManager.h"

#include "util/log/LogSystem.h"

namespace LuaFramework {

using com::Log::plugin::log::LogSystem;

void NetworkManager::Awake() { LogSystem::Info("NetworkManager Init!"); }

void NetworkManager::OnInit() { CallScript("Network", "Start"); }

void NetworkManager::Unload() { CallScript("Network", "Unload"); }

void NetworkManager::CallMethod(const std::string& func, const std::vector<std::any>& args) {
  CallScript("Network", func, args);
}

void NetworkManager::AddEvent(int protocolId, std::shared_ptr<ByteBuffer> buffer) {
  std::lock_guard lock(m_lockObject);
  mEvents.emplace_back(protocolId, std::move(buffer));
}

size_t NetworkManager::PendingEvents() {
  std::lock_guard lock(m_lockObject);
  return mEvents.size();
}

void NetworkManager::ClearEvents() {
  std::lock_guard lock(m_lockObject);
  mEvents.clear();
}

void NetworkManager::Update() {
  for (;;) {
    NetworkEvent ev;
    {
      // The lock ends before the dispatch: the mutex is not recursive, so a handler calling
      // AddEvent under it would deadlock. An event a handler adds still goes out in this Update.
      std::lock_guard lock(m_lockObject);
      if (mEvents.empty()) return;
      ev = std::move(mEvents.front());
      mEvents.pop_front();
    }
    facade()->SendMessageCommand(NotiConst::DISPATCH_MESSAGE, ev);
  }
}

void NetworkManager::OnDestroy() { LogSystem::Info("~NetworkManager was destroy"); }

}  // namespace LuaFramework
