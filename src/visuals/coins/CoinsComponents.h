#pragma once

// Registers CoinsAnimationManager (fields "mCoinPrefab", "mRate", "mMoveSpeed", "mMoveSpeedCurve",
// "mRotateSpeed", "uiCameras") and links its Lua bindings. Idempotent.
void RegisterCoinsComponents();
