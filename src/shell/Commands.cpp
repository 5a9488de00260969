#include "shell/Commands.h"

#include <memory>

#include "engine/core/component_registry.h"
#include "shell/AppView.h"
#include "shell/Base.h"
#include "shell/Facade.h"
#include "shell/NetworkManager.h"
#include "util/log/LogSystem.h"

namespace LuaFramework {

using com::Log::plugin::log::LogSystem;

void StartUpCommand::Execute(const IMessage&) {
  // The environment check of the original always passed; there is nothing to check here.
  AppFacade* facade = AppFacade::Instance();
  engine::SceneObject* root = Facade::AppGameManager();
  if (root) root->AddComponent<AppView>();
  facade->RegisterCommand(NotiConst::DISPATCH_MESSAGE, CommandOf<SocketCommand>("SocketCommand"));
  if (!root) {
    LogSystem::ErrorT("", "StartUp: the first scene has no root object \"Application\"; no manager is attached");
    return;
  }
  for (const ManagerEntry& m : kManagerTable) {
    if (engine::ComponentRegistry::Instance().Find(m.typeName)) {
      facade->AddManagerOfType(m.name, m.typeName);
      continue;
    }
    // Not part of this build: keep the table complete with a manager that does nothing.
    if (facade->GetManagerObject(m.name)) continue;
    auto* pending = root->AddComponent<PendingManager>();
    pending->SetPendingTypeName(m.typeName);
    facade->AddManager(m.name, pending);
    LogSystem::WarnT("", "{0} is not built yet; \"{1}\" does nothing", m.typeName, m.name);
  }
}

void SocketCommand::Execute(const IMessage& message) {
  const std::any& body = message.Body();
  if (!body.has_value()) return;
  auto* event = std::any_cast<NetworkEvent>(&body);
  if (!event) return;
  Base::CallScript("Network", "OnSocket", {event->first, event->second});
}

}  // namespace LuaFramework
