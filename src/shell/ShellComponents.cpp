/*
 * Declares the shell's component types to the engine and clears the shell's static state between
 * tests.
 */
#include "shell/ShellComponents.h"

#include "engine/core/component_fields.h"
#include "engine/ui/controls.h"
#include "shell/AppView.h"
#include "shell/Base.h"
#include "shell/GameMain.h"
#include "shell/GameManager.h"
#include "shell/LoadingUIManager.h"
#include "shell/NetworkManager.h"

namespace LuaFramework {

void RegisterShellComponents() {
  // ResetShellForTests leaves this flag alone, so the registered types outlast a reset and are not
  // added twice.
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterUiComponents();
  // The second argument names the parent type. Parents come before their children: Base, then
  // Manager and View, then the types built on those.
  engine::RegisterComponent<GameMain>("GameMain", "Behaviour");
  engine::RegisterComponent<Base>("Base", "Behaviour");
  engine::RegisterComponent<Manager>("Manager", "Base");
  engine::RegisterComponent<View>("View", "Base");
  engine::RegisterComponent<AppView>("AppView", "View");
  engine::RegisterComponent<GameManager>("GameManager", "Manager");
  engine::RegisterComponent<LoadingUIManager>("LoadingUIManager", "Manager");
  engine::RegisterComponent<NetworkManager>("NetworkManager", "Manager");
  engine::RegisterComponent<TimerManager>("TimerManager", "Manager");
  engine::RegisterComponent<ThreadManager>("ThreadManager", "Manager");
  engine::RegisterComponent<ObjectPoolManager>("ObjectPoolManager", "Manager");
}

void ResetShellForTests() {
  AppFacade::ResetForTests();
  GameMain::ResetForTests();
  GameManager::initialize = false;
  // The queue is static, so events left by one test would otherwise be dispatched in the next.
  NetworkManager::ClearEvents();
}

}  // namespace LuaFramework
