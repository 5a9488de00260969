#pragma once

// Registers the text-effect components (typewriters, rolling number, notice banner); idempotent.
void RegisterUiEffectsComponents();
