// When the results of asynchronous work reach the main thread. One rule for every producer:
// bundle opens on the worker pool, web transfers, decoding, platform callbacks.
//
// Real clock: a result is handed over in the frame-start phase of the first frame after its work
//   has finished. The frame loop never waits for a worker, so the workers run in parallel with
//   the frames.
// Virtual clock: a result is due in the frame after the one in which its work was started (work
//   started between two frames belongs to the frame before). In that frame's frame-start phase
//   the loop waits for the work if it has not finished, and before that the result reads as not
//   done and its progress does not move with the worker. So a run repeats exactly on any machine,
//   2 cores or 15, idle or loaded. A producer whose work cannot be awaited at once (a transfer
//   paced by a server) names a later frame when the work starts, the same on every machine.
// Always: results handed over in one frame arrive in the order their work was started, and
//   asking for a result at once (a synchronous completion) finishes the work on the spot.
//
// A producer follows the rule with one Phase::FrameStart hook that asks DeterministicResults().
#pragma once

namespace engine {

// True while the running engine (Engine::Current()) uses a virtual clock. Main thread only.
bool DeterministicResults();

}  // namespace engine
