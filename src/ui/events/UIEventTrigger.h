// An invisible UI element that forwards the pointer and selection events of its object's event
// trigger to Lua functions, several per event.
#pragma once

#include <map>
#include <memory>

#include "engine/lua/function.h"
#include "engine/ui/event_system.h"
#include "engine/ui/graphic.h"

class UIEventTrigger : public engine::Graphic {
 public:
  std::string_view TypeName() const override { return "UIEventTrigger"; }

  // An entry that remembers which host callback it made for each Lua function, so a function is
  // registered once per entry and can be taken off again.
  struct TriggerEntry : engine::EventTrigger::Entry {
    struct Registered {
      engine::lua::Function func;
      int id = 0;
      // Cleared on removal: a callback taken off mid-dispatch does not run later in it.
      std::shared_ptr<bool> live;
    };
    std::map<const void*, Registered> dictFunc;
  };

  // The event trigger on the same object, found when the component is created.
  engine::Ref<engine::EventTrigger> trigger;

  void AddListener(int evt, const engine::lua::Function& func);
  void SetListener(int evt, const engine::lua::Function& func);
  void RemoveListener(int evt, const engine::lua::Function& func);
  void RemoveAllListeners();

  void OnPopulateMesh(engine::VertexHelper& vh, const engine::RectTransform::RectF&) override { vh.Clear(); }
  void Awake() override;
  void OnDestroy() override;

 private:
  engine::EventTrigger& Trigger() const;
  TriggerEntry* FindEntry(int evt) const;
  TriggerEntry& FindOrCreateEntry(int evt);
  void Register(TriggerEntry& entry, const engine::lua::Function& func);
  static void ClearEntry(TriggerEntry& entry);
};
