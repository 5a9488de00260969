// The facade: commands by name, notifications, and the table of named managers.
#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "shell/Controller.h"

namespace LuaFramework {

class Facade {
 public:
  virtual ~Facade() = default;

  virtual void InitFramework();
  virtual void RegisterCommand(const std::string& name, CommandType commandType);
  virtual void RemoveCommand(const std::string& name);
  virtual bool HasCommand(const std::string& name);

  void RegisterMultiCommand(const CommandType& commandType, const std::vector<std::string>& names);
  void RemoveMultiCommand(const std::vector<std::string>& names);
  void SendMessageCommand(const std::string& name, std::any body = {}, std::optional<std::string> type = std::nullopt);

  // Adds obj under name unless the name is taken; an existing entry is never replaced.
  void AddManager(const std::string& name, engine::Object* obj);
  // When the name is registered returns that manager; otherwise attaches a component of the
  // registered type typeName to the root object and registers it (returns it, or null).
  engine::Component* AddManagerOfType(const std::string& name, const std::string& typeName);
  template <class T>
  T* AddManager(const std::string& name) {
    if (auto* existing = GetManager<T>(name)) return existing;
    if (m_Managers.count(name) && m_Managers[name].alive()) return nullptr;  // registered as another type
    engine::SceneObject* root = AppGameManager();
    if (!root) return nullptr;
    T* c = root->AddComponent<T>();
    AddManager(name, c);
    return c;
  }
  template <class T>
  T* GetManager(const std::string& name) const {
    auto it = m_Managers.find(name);
    if (it == m_Managers.end()) return nullptr;
    return dynamic_cast<T*>(it->second.get());
  }
  engine::Object* GetManagerObject(const std::string& name) const;
  void RemoveManager(const std::string& name);
  std::vector<std::string> ManagerNames() const;
  // Changes whenever a manager is added or removed, so callers may keep what they looked up.
  static uint64_t ManagersGeneration() { return m_generation; }

  // The root object "Application", found once and then cached.
  static engine::SceneObject* AppGameManager();
  // Clears the process-wide tables (tests, and a fresh boot in one process).
  static void ResetForTests();

 protected:
  Facade() = default;
  IController* m_controller = nullptr;
  static inline engine::Ref<engine::SceneObject> m_GameManager;
  static inline std::map<std::string, engine::Ref<engine::Object>> m_Managers;
  static inline uint64_t m_generation = 0;
};

class AppFacade : public Facade {
 public:
  static AppFacade* Instance();
  void InitFramework() override;
  // Sends "StartUp" once and unregisters it, so start-up runs exactly once.
  void StartUp();
  static void ResetForTests();
};

}  // namespace LuaFramework
