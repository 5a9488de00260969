/*
 * Forwards command calls and notifications to the shared controller, and keeps the named managers
 * in static tables common to every facade. AppFacade::Instance() builds the facade on first use
 * and registers the start-up command, which StartUp() later sends and then removes.
 * InitFramework() must run before any command call, since it sets m_controller.
 */
#include "shell/Facade.h"

#include <memory>

#include "engine/core/engine.h"
#include "shell/Commands.h"

namespace LuaFramework {

void Facade::InitFramework() {
  if (!m_controller) m_controller = Controller::Instance();
}

void Facade::RegisterCommand(const std::string& name, CommandType commandType) {
  m_controller->RegisterCommand(name, std::move(commandType));
}

void Facade::RemoveCommand(const std::string& name) { m_controller->RemoveCommand(name); }

bool Facade::HasCommand(const std::string& name) { return m_controller->HasCommand(name); }

void Facade::RegisterMultiCommand(const CommandType& commandType, const std::vector<std::string>& names) {
  for (auto& n : names) RegisterCommand(n, commandType);
}

void Facade::RemoveMultiCommand(const std::vector<std::string>& names) {
  for (auto& n : names) RemoveCommand(n);
}

void Facade::SendMessageCommand(const std::string& name, std::any body, std::optional<std::string> type) {
  // The message lives on this stack frame and is handled before the call returns, so a receiver
  // must copy whatever it wants to keep.
  Message m(name, std::move(body), std::move(type));
  m_controller->ExecuteCommand(m);
}

void Facade::AddManager(const std::string& name, engine::Object* obj) {
  auto it = m_Managers.find(name);
  if (it != m_Managers.end()) return;
  m_Managers.emplace(name, engine::Ref<engine::Object>(obj));
  ++m_generation;
}

engine::Component* Facade::AddManagerOfType(const std::string& name, const std::string& typeName) {
  if (auto* existing = GetManager<engine::Component>(name)) return existing;
  engine::SceneObject* root = AppGameManager();
  if (!root) return nullptr;
  engine::Component* c = root->AddComponentByName(typeName);
  // With no root object or no component created, nothing is registered and the caller gets null.
  if (!c) return nullptr;
  AddManager(name, c);
  return c;
}

engine::Object* Facade::GetManagerObject(const std::string& name) const {
  auto it = m_Managers.find(name);
  return it == m_Managers.end() ? nullptr : it->second.get();
}

void Facade::RemoveManager(const std::string& name) {
  auto it = m_Managers.find(name);
  if (it == m_Managers.end()) return;
  // Only behaviours are destroyed; any other object just leaves the table.
  if (auto* b = dynamic_cast<engine::Behaviour*>(it->second.get())) engine::Destroy(b);
  m_Managers.erase(it);
  ++m_generation;
}

std::vector<std::string> Facade::ManagerNames() const {
  std::vector<std::string> out;
  for (auto& [n, r] : m_Managers) out.push_back(n);
  return out;
}

engine::SceneObject* Facade::AppGameManager() {
  // A failed search leaves the cache empty, so the next call searches again.
  if (!m_GameManager) m_GameManager = engine::Ref<engine::SceneObject>(engine::SceneObject::Find("Application"));
  return m_GameManager.get();
}

void Facade::ResetForTests() {
  m_GameManager.reset();
  m_Managers.clear();
  // Counts on instead of returning to zero, so callers holding an older generation notice that
  // their lookups are stale.
  ++m_generation;
}

namespace {
std::unique_ptr<AppFacade>& AppInstance() {
  static std::unique_ptr<AppFacade> instance;
  return instance;
}
}  // namespace

AppFacade* AppFacade::Instance() {
  auto& inst = AppInstance();
  if (!inst) {
    struct Made : AppFacade {};
    inst = std::make_unique<Made>();
    inst->InitFramework();
  }
  return inst.get();
}

void AppFacade::InitFramework() {
  // The base call comes first because RegisterCommand goes through the m_controller it sets.
  Facade::InitFramework();
  RegisterCommand(NotiConst::START_UP, CommandOf<StartUpCommand>("StartUpCommand"));
}

void AppFacade::StartUp() {
  // Sending runs the command to its end before the name is removed; in the reverse order the
  // message would find no command.
  SendMessageCommand(NotiConst::START_UP);
  RemoveMultiCommand({NotiConst::START_UP});
}

void AppFacade::ResetForTests() {
  // The facade goes before the controller because it holds a raw pointer to it.
  AppInstance().reset();
  Facade::ResetForTests();
  Controller::ResetForTests();
}

}  // namespace LuaFramework
