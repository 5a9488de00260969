/*
 * Runs a resource cleanup when the component starts, then steps the assigned helper once per frame
 * while there is one. The cleanup is skipped when the registered resource manager does not
 * implement IResourceCleaner. OnInitialize drops the helper before it calls the script.
 */
#include "update/UpdateMain.h"

#include "shell/Base.h"
#include "shell/Facade.h"
#include "shell/Message.h"
#include "update/UpdateManagrHelper.h"

namespace BundleSolutionSDK {

void UpdateMain::Start() {
  auto* res = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::IResourceHost>(LuaFramework::ManagerName::Resource);
  if (auto* cleaner = dynamic_cast<IResourceCleaner*>(res)) {
    cleaner->ForceMemClean();
    cleaner->MemClean();
    cleaner->ForceAsyncEnd();
    cleaner->MemCleanUp();
  }
}

void UpdateMain::Update() {
  if (auto* helper = updateManagrHelper.get()) helper->Step();
}

void UpdateMain::OnInitialize() {
  updateManagrHelper.reset();
  LuaFramework::Base::CallScript("Game", "OnInitOK");
}

}  // namespace BundleSolutionSDK
