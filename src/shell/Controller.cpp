/*
 * Looks up each notification by name and hands it either to a newly made command or to the views
 * that listed that name; a registered command wins, and the views then hear nothing. Registration,
 * removal and lookup share m_syncRoot, which is released before a command or view runs. The single
 * instance is built on first use under a separate static lock.
 */
#include "shell/Controller.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace LuaFramework {

namespace {
std::atomic<Controller*> g_instance{nullptr};
std::unique_ptr<Controller>& Owned() {
  static std::unique_ptr<Controller> owned;
  return owned;
}
}  // namespace

Controller* Controller::Instance() {
  Controller* c = g_instance.load();
  if (c) return c;
  std::lock_guard lock(m_staticSyncRoot);
  // Loaded again under the lock because another thread may have created the controller since the
  // first load.
  c = g_instance.load();
  if (!c) {
    struct Made : Controller {};
    Owned() = std::make_unique<Made>();
    c = Owned().get();
    g_instance.store(c);
  }
  return c;
}

void Controller::ResetForTests() {
  std::lock_guard lock(m_staticSyncRoot);
  // The pointer is cleared before the object is destroyed, so a later Instance() cannot return it;
  // pointers handed out earlier dangle.
  g_instance.store(nullptr);
  Owned().reset();
}

void Controller::InitializeController() {
  m_commandMap.clear();
  m_viewCmdMap.clear();
}

void Controller::RegisterCommand(const std::string& name, CommandType commandType) {
  std::lock_guard lock(m_syncRoot);
  m_commandMap[name] = std::move(commandType);
}

bool Controller::HasCommand(const std::string& name) {
  std::lock_guard lock(m_syncRoot);
  return m_commandMap.count(name) > 0;
}

void Controller::RemoveCommand(const std::string& name) {
  std::lock_guard lock(m_syncRoot);
  m_commandMap.erase(name);
}

void Controller::RegisterViewCommand(IView* view, const std::vector<std::string>& names) {
  std::lock_guard lock(m_syncRoot);
  for (auto& [v, list] : m_viewCmdMap) {
    if (v != view) continue;
    // A known view gains only the names it lacks: {A, B} registered again with {B, C} becomes {A,
    // B, C}.
    for (auto& n : names)
      if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    return;
  }
  std::vector<std::string> list;
  for (auto& n : names)
    if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
  m_viewCmdMap.emplace_back(view, std::move(list));
}

void Controller::RemoveViewCommand(IView* view, const std::vector<std::string>& names) {
  std::lock_guard lock(m_syncRoot);
  for (auto& [v, list] : m_viewCmdMap) {
    if (v != view) continue;
    for (auto& n : names) list.erase(std::remove(list.begin(), list.end(), n), list.end());
    return;  // the entry stays, even when empty
  }
}

void Controller::ForgetView(IView* view) {
  std::lock_guard lock(m_syncRoot);
  m_viewCmdMap.erase(std::remove_if(m_viewCmdMap.begin(), m_viewCmdMap.end(), [&](auto& e) { return e.first == view; }),
                     m_viewCmdMap.end());
}

void Controller::ExecuteCommand(const IMessage& message) {
  CommandType type;
  bool isCommand = false;
  // Targets are copied out so that handlers can register commands or send further messages;
  // m_syncRoot is not recursive and would deadlock if still held.
  std::vector<IView*> views;
  {
    std::lock_guard lock(m_syncRoot);
    auto it = m_commandMap.find(message.Name());
    if (it != m_commandMap.end()) {
      type = it->second;
      isCommand = true;
    } else {
      for (auto& [v, list] : m_viewCmdMap)
        if (std::find(list.begin(), list.end(), message.Name()) != list.end()) views.push_back(v);
    }
  }
  // Commands and views run outside the lock, on the sending thread.
  if (isCommand) {
    // An empty factory or a null command still ends the message here, without falling back to the
    // views.
    if (type.create)
      if (auto cmd = type.create()) cmd->Execute(message);
    return;
  }
  for (IView* v : views) v->OnMessage(message);
}

}  // namespace LuaFramework
