#pragma once

// Registers CustomInputField, InputLimit, CustomNewInputField, DropdownExt, ToggleExt and
// CSToggle with the component registry and links their Lua bindings (idempotent).
void RegisterUiInputsComponents();
