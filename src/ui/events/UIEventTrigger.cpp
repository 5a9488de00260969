/*
 * Keeps one TriggerEntry per event number in the object's EventTrigger and hangs a host callback
 * on it for each Lua function. Awake must have found the EventTrigger first, since the listener
 * methods reach the entries through Trigger(), which throws without one. Adding goes through
 * FindOrCreateEntry and Register, removal through FindEntry or ClearEntry. The entry's dictFunc
 * and its callback list describe the same listeners and have to change together.
 */
#include "ui/events/UIEventTrigger.h"

#include <stdexcept>

#include "engine/core/console.h"

using engine::BaseEventData;
using engine::EventTrigger;
using engine::EventTriggerType;
using engine::PointerEventData;

namespace {

EventTriggerType CheckedType(int evt) {
  if (evt < 0 || evt >= engine::kEventTriggerTypeCount)
    throw std::invalid_argument("UIEventTrigger: no event type " + std::to_string(evt) + " (0 to 16)");
  return static_cast<EventTriggerType>(evt);
}

// Entries are stored by base type, so the cast tells those made here from others. Only a
// TriggerEntry has the dictFunc that the listener methods need.
UIEventTrigger::TriggerEntry& AsOurs(EventTrigger::Entry& e) {
  auto* ours = dynamic_cast<UIEventTrigger::TriggerEntry*>(&e);
  if (!ours)
    throw std::runtime_error("UIEventTrigger: the entry for event " + std::to_string(static_cast<int>(e.eventID)) +
                             " was not made by UIEventTrigger (an entry set up in the scene?)");
  return *ours;
}

}  // namespace

void UIEventTrigger::Awake() {
  Graphic::Awake();
  trigger = engine::Ref<EventTrigger>(GetComponent<EventTrigger>());
}

void UIEventTrigger::OnDestroy() {
  // Trigger() would throw once the component is gone, and there is nothing left to detach from
  // then. Other failures, such as a foreign entry, are logged so that destruction carries on.
  if (!trigger) return;
  try {
    RemoveAllListeners();
  } catch (const std::exception& e) {
    engine::Console::Error(e.what());
  }
}

EventTrigger& UIEventTrigger::Trigger() const {
  EventTrigger* t = trigger.get();
  if (!t)
    throw std::runtime_error("UIEventTrigger on '" + (sceneObject() ? sceneObject()->Name() : std::string("?")) +
                             "' has no EventTrigger component beside it");
  return *t;
}

UIEventTrigger::TriggerEntry* UIEventTrigger::FindEntry(int evt) const {
  EventTriggerType type = CheckedType(evt);
  for (auto& e : Trigger().triggers)
    if (e && e->eventID == type) return &AsOurs(*e);
  return nullptr;
}

UIEventTrigger::TriggerEntry& UIEventTrigger::FindOrCreateEntry(int evt) {
  if (TriggerEntry* e = FindEntry(evt)) return *e;
  auto entry = std::make_shared<TriggerEntry>();
  entry->eventID = CheckedType(evt);
  // The list shares ownership of the entry, so the returned reference stays good when the vector
  // grows.
  Trigger().triggers.push_back(entry);
  return *entry;
}

void UIEventTrigger::Register(TriggerEntry& entry, const engine::lua::Function& func) {
  if (!func) throw std::invalid_argument("UIEventTrigger: listener must be a function");
  // Duplicates are judged per entry: one function may serve events 0 and 1, but a second
  // registration for event 0 is logged and ignored.
  const void* key = func.identity();
  if (entry.dictFunc.count(key)) {
    engine::Console::Error("LuaFunction allready exist!");
    return;
  }
  auto live = std::make_shared<bool>(true);
  int evt = static_cast<int>(entry.eventID);
  // A handler that destroys this object stops the rest of its listeners too.
  engine::Ref<UIEventTrigger> self(this);
  int id = entry.callback.AddListener([func, live, evt, self](BaseEventData& d) {
    if (!*live || !self) return;
    // Events without pointer data still give the script a PointerEventData, a default one, so each
    // listener gets the same kind of argument.
    auto* p = dynamic_cast<PointerEventData*>(&d);
    try {
      func.Call(p ? *p : PointerEventData{});
    } catch (const std::exception& e) {
      // A failing script ends its own call; the other listeners of the event still run.
      engine::Console::Error("UIEventTrigger listener for event " + std::to_string(evt) + " failed: " + e.what());
    }
  });
  // Stored last because the id exists only after AddListener; RemoveListener needs it to take off
  // this one callback.
  entry.dictFunc.emplace(key, TriggerEntry::Registered{func, id, std::move(live)});
}

void UIEventTrigger::ClearEntry(TriggerEntry& entry) {
  // The flags must drop before the map is cleared, as the map is the way to reach them. Closures
  // still held by a running dispatch share them and then return early.
  for (auto& [key, reg] : entry.dictFunc) *reg.live = false;
  entry.dictFunc.clear();
  entry.callback.RemoveAllListeners();
}

void UIEventTrigger::AddListener(int evt, const engine::lua::Function& func) { Register(FindOrCreateEntry(evt), func); }

void UIEventTrigger::SetListener(int evt, const engine::lua::Function& func) {
  TriggerEntry& entry = FindOrCreateEntry(evt);
  ClearEntry(entry);
  Register(entry, func);
}

void UIEventTrigger::RemoveListener(int evt, const engine::lua::Function& func) {
  TriggerEntry* entry = FindEntry(evt);
  if (!entry) {
    engine::Console::Error("UIEventTrigger, Entry not exist!");
    return;
  }
  // An empty function takes the not-found path without being asked for its identity.
  auto it = func ? entry->dictFunc.find(func.identity()) : entry->dictFunc.end();
  if (it == entry->dictFunc.end()) {
    engine::Console::Error("LuaFunction not exist!");
    return;
  }
  *it->second.live = false;
  entry->callback.RemoveListener(it->second.id);
  entry->dictFunc.erase(it);
}

void UIEventTrigger::RemoveAllListeners() {
  auto& entries = Trigger().triggers;
  // Checked first, so a foreign entry leaves everything as it was.
  for (auto& e : entries)
    if (e) AsOurs(*e);
  for (auto& e : entries)
    if (e) ClearEntry(AsOurs(*e));
  entries.clear();
}
