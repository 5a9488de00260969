// The checkpoint and child-routine macros the update manager's routines share (its .cpp files
// only).
#pragma once

// Checkpoints. HOLD yields while the owner says Wait; the QUIT form then ends the routine with the
// Quit event, the END form ends it silently (its caller raises Quit at its own checkpoint).
// Awaitables are always named: GCC 12 destroys temporaries of a co_await expression twice.
#define UPDATE_HOLD()                             \
  if (controlFlag == ControlFlag::Wait) {         \
    engine::Until hold_ = HoldWhileWaiting();     \
    co_await hold_;                               \
  }                                               \
  static_assert(true)
#define UPDATE_CHECKPOINT_QUIT()           \
  UPDATE_HOLD();                           \
  if (controlFlag == ControlFlag::Quit) {  \
    RaiseEvent(EventId::Quit);             \
    co_return;                             \
  }
// Child routines run as routines of their own on this component and are awaited through their
// handle, so one that ends without waiting goes on at once; an error in it is handed over in
// childError_ and rethrown in the awaiting routine.
#define UPDATE_AWAIT(routine)                             \
  {                                                       \
    engine::RoutineHandle child_ = StartRoutine(routine); \
    co_await child_;                                      \
    RethrowChildError();                                  \
  }                                                       \
  static_assert(true)
#define UPDATE_CHECKPOINT_END() \
  UPDATE_HOLD();                \
  if (controlFlag == ControlFlag::Quit) co_return
