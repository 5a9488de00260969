// Errors crossing the boundary between Lua and the host.
#pragma once

#include <stdexcept>
#include <string>

namespace engine::lua {

// A Lua error that reached the host: the message and the Lua traceback at the point of failure.
class LuaException : public std::runtime_error {
 public:
  LuaException(std::string message, std::string traceback)
      : std::runtime_error(traceback.empty() ? message : message + "\n" + traceback),
        message_(std::move(message)),
        traceback_(std::move(traceback)) {}
  const std::string& message() const { return message_; }
  const std::string& traceback() const { return traceback_; }

 private:
  std::string message_;
  std::string traceback_;
};

// A bad argument to a bound function; the binding turns it into the standard Lua message
// ("bad argument #2 to 'Slider.SetValue' (number expected, got nil)") once the C++ frames are gone.
struct ArgError {
  int index;          // Lua stack index of the argument
  std::string what;   // "number expected, got nil"
};

// A destroyed engine object reached a bound function.
struct DeadObjectError {
  std::string className;
};

}  // namespace engine::lua
