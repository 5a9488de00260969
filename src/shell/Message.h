// Notifications and the command/view interfaces of the facade.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LuaFramework {

// The text form of a notification body: strings as they are, numbers in decimal, "null" for none.
std::string BodyText(const std::any& body);

// Receivers get the message as a const reference, so the setters serve the sender before it is
// sent.
class IMessage {
 public:
  virtual ~IMessage() = default;
  virtual const std::string& Name() const = 0;
  virtual const std::any& Body() const = 0;
  virtual void SetBody(std::any body) = 0;
  // No type and an empty type differ: ToString prints "null" for the first and nothing for the
  // second.
  virtual const std::optional<std::string>& Type() const = 0;
  virtual void SetType(std::optional<std::string> type) = 0;
  virtual std::string ToString() const = 0;
};

class Message : public IMessage {
 public:
  explicit Message(std::string name) : m_name(std::move(name)) {}
  Message(std::string name, std::any body) : m_name(std::move(name)), m_body(std::move(body)) {}
  Message(std::string name, std::any body, std::optional<std::string> type)
      : m_name(std::move(name)), m_type(std::move(type)), m_body(std::move(body)) {}

  const std::string& Name() const override { return m_name; }
  const std::any& Body() const override { return m_body; }
  void SetBody(std::any body) override { m_body = std::move(body); }
  const std::optional<std::string>& Type() const override { return m_type; }
  void SetType(std::optional<std::string> type) override { m_type = std::move(type); }
  std::string ToString() const override;

 protected:
  std::string m_name;
  std::optional<std::string> m_type;
  std::any m_body;
};

class ICommand {
 public:
  // Commands are deleted through unique_ptr<ICommand>, which needs this destructor to be virtual.
  virtual ~ICommand() = default;
  virtual void Execute(const IMessage& message) = 0;
};

class ControllerCommand : public ICommand {
 public:
  // Ignores the message by default, so a derived command that fails to override this does nothing,
  // without any error.
  void Execute(const IMessage&) override {}
};

// The controller stores views as raw pointers and this destructor does not unregister, so a view
// has to call Controller::ForgetView before it dies. OnMessage runs on whichever thread sent the
// message.
class IView {
 public:
  virtual ~IView() = default;
  virtual void OnMessage(const IMessage& message) = 0;
};

// A command "type": makes a new command instance for each message.
struct CommandType {
  std::string name;
  // May be empty; the controller checks it before calling.
  std::function<std::unique_ptr<ICommand>()> create;
  // Compares names only, as std::function objects cannot be compared; two entries with one name
  // count as equal even if they create different commands.
  bool operator==(const CommandType& o) const { return name == o.name; }
};

// T must derive from ICommand and be default-constructible. Each message gets a new T, so values
// kept in its members do not reach the next message.
template <class T>
CommandType CommandOf(std::string name) {
  return {std::move(name), [] { return std::unique_ptr<ICommand>(new T()); }};
}

// A (name, parameter) pair carried from a worker thread to the main thread.
struct NotiData {
  NotiData(std::string name, std::any param) : evName(std::move(name)), evParam(std::move(param)) {}
  std::string evName;
  // BodyText prints only evName, so this value does not appear in message text.
  std::any evParam;
};

namespace NotiConst {
inline constexpr const char* START_UP = "StartUp";
// SocketCommand drops the message unless its body holds exactly a NetworkEvent.
inline constexpr const char* DISPATCH_MESSAGE = "DispatchMessage";
inline constexpr const char* UPDATE_MESSAGE = "UpdateMessage";
inline constexpr const char* UPDATE_EXTRACT = "UpdateExtract";
inline constexpr const char* UPDATE_DOWNLOAD = "UpdateDownload";
inline constexpr const char* UPDATE_PROGRESS = "UpdateProgress";
}  // namespace NotiConst

namespace ManagerName {
inline constexpr const char* Lua = "LuaManager";
inline constexpr const char* Sound = "SoundManager";
// The key differs from the component type here: the type "TimerManager" is registered under
// "TimeManager", so lookups must use this constant and not the type name.
inline constexpr const char* Timer = "TimeManager";
inline constexpr const char* Network = "NetworkManager";
inline constexpr const char* Resource = "ResourceManager";
inline constexpr const char* Thread = "ThreadManager";
inline constexpr const char* ObjectPool = "ObjectPoolManager";
inline constexpr const char* LoadingUI = "LoadingUIManager";
inline constexpr const char* Game = "GameManager";
}  // namespace ManagerName

namespace Protocol {
inline constexpr int Connect = 1;
inline constexpr int Exception = 2;
inline constexpr int Disconnect = 3;
// Shares its name with the Message class; the namespace keeps the two apart, so write
// Protocol::Message for the number.
inline constexpr int Message = 4;
inline constexpr int ConnectServerFail = 5;
}  // namespace Protocol

}  // namespace LuaFramework
