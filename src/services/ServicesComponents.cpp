/*
 * Makes the service components known to the engine by name and hooks the services into an engine
 * instance. Registration runs once per process; installation runs in full on each call.
 */
#include "services/ServicesComponents.h"

#include "engine/core/component_fields.h"
#include "engine/core/engine.h"
#include "engine/platform/mailbox.h"
#include "engine/platform/phone_bridge.h"
#include "services/DevInfo.h"
#include "services/GroMoreMgr.h"
#include "services/NetMgr.h"
#include "services/OpenIAPMananger.h"
#include "services/SocialMgr.h"

namespace services {

void RegisterServicesComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterComponent<GroMoreMgr>("GroMoreMgr", "Behaviour");
  engine::RegisterComponent<OpenIAPMananger>("OpenIAPMananger", "Behaviour");
  engine::RegisterComponent<NetMgr>("NetMgr", "Behaviour");
  engine::RegisterComponent<NetWorkTime>("NetWorkTime", "Behaviour");
  engine::RegisterComponent<SocialMgr>("SocialMgr", "Behaviour");
  engine::RegisterComponent<TapMgr>("TapMgr", "Behaviour");
}

void InstallServices(engine::Engine& engine) {
  engine::DrainMailboxEachFrame(engine);
  if (auto* sim = dynamic_cast<engine::SimulatedPhoneBridge*>(&engine::PhoneBridge::Current()))
    DevicesInfoUtil::AnswerOnSimulatedBridge(*sim);
}

}  // namespace services
