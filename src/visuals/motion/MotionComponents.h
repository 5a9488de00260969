#pragma once

// Registers the motion and effect components (UpDownMove, UpDownSelfMove, RLMoveSelf,
// RoundMoveSelf, RoundXMoveSelf, ScaleAction, SelectAnimal, RotateSelf, ChangeColorSelf,
// AutoDesotry, MultiHaptic, Flowlight, ShadowRenderer, PlanarShadow) with their scene fields, and
// links their Lua bindings. Idempotent.
void RegisterMotionComponents();
