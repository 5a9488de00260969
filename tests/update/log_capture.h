// Collects the error lines logged while it lives.
#pragma once

#include <string>
#include <vector>

#include "util/log/LogSystem.h"

// Swaps the logger's shared output hook for a lambda that appends messages to a local vector, and
// puts the earlier hook back on destruction. The lambda keeps a raw this, so a capture must stay
// at its address while it lives, and nested captures must end in reverse order.
struct ErrorLog {
  using Base = com::Log::plugin::BaseLogSystem;
  std::vector<std::string> lines;
  decltype(Base::OnOutput) previous = Base::OnOutput;
  ErrorLog() {
    Base::OnOutput = [this](com::Log::plugin::Log_Type type, const std::string& m) {
      if (type == com::Log::plugin::Log_Type::LT_Error) lines.push_back(m);
    };
  }
  ~ErrorLog() { Base::OnOutput = previous ? previous : &Base::DefaultOutput; }
};

// Collects every line logged while it lives, whatever its level.
struct AllLog {
  using Base = com::Log::plugin::BaseLogSystem;
  std::vector<std::string> lines;
  // Runs before the constructor body, so it saves the hook that is about to be replaced.
  decltype(Base::OnOutput) previous = Base::OnOutput;
  AllLog() {
    Base::OnOutput = [this](com::Log::plugin::Log_Type, const std::string& m) { lines.push_back(m); };
  }
  ~AllLog() { Base::OnOutput = previous ? previous : &Base::DefaultOutput; }
  bool Contains(const std::string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
};

