// Relays network events from any thread to the scripts, one notification per event per frame.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

#include "shell/Base.h"

namespace LuaFramework {

class ByteBuffer;
// (protocol id, payload) as the scripts receive it.
using NetworkEvent = std::pair<int, std::shared_ptr<ByteBuffer>>;

class NetworkManager : public Manager {
 public:
  std::string_view TypeName() const override { return "NetworkManager"; }
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

  void OnInit();
  void Unload();
  void CallMethod(const std::string& func, const std::vector<std::any>& args);
  // Thread-safe: a network layer may add from its own thread.
  static void AddEvent(int protocolId, std::shared_ptr<ByteBuffer> buffer);
  static size_t PendingEvents();
  static void ClearEvents();

 private:
  static inline std::mutex m_lockObject;
  static inline std::deque<NetworkEvent> mEvents;
};

}  // namespace LuaFramework
