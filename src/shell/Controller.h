// Routes named notifications to a command (a new instance per message) or to listening views.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "shell/Message.h"

namespace LuaFramework {

class IController {
 public:
  virtual ~IController() = default;
  virtual void RegisterCommand(const std::string& name, CommandType commandType) = 0;
  virtual void RegisterViewCommand(IView* view, const std::vector<std::string>& names) = 0;
  virtual void ExecuteCommand(const IMessage& message) = 0;
  virtual void RemoveCommand(const std::string& name) = 0;
  virtual void RemoveViewCommand(IView* view, const std::vector<std::string>& names) = 0;
  virtual bool HasCommand(const std::string& name) = 0;
};

class Controller : public IController {
 public:
  static Controller* Instance();

  void RegisterCommand(const std::string& name, CommandType commandType) override;
  void RegisterViewCommand(IView* view, const std::vector<std::string>& names) override;
  void ExecuteCommand(const IMessage& message) override;
  void RemoveCommand(const std::string& name) override;
  void RemoveViewCommand(IView* view, const std::vector<std::string>& names) override;
  bool HasCommand(const std::string& name) override;
  // Drops a view entirely; views call it when they are destroyed so no dangling view is called.
  void ForgetView(IView* view);

  // A fresh controller for tests (the single instance otherwise lives for the process).
  static void ResetForTests();

 protected:
  Controller() { InitializeController(); }
  virtual void InitializeController();

  std::map<std::string, CommandType> m_commandMap;
  // Views in registration order, each with its names in registration order.
  std::vector<std::pair<IView*, std::vector<std::string>>> m_viewCmdMap;
  std::mutex m_syncRoot;
  static inline std::mutex m_staticSyncRoot;
};

}  // namespace LuaFramework
