#pragma once

// Registers UIFont, LocalizatioLanguage, LocalizationText and LocalizeText by type name and links
// their script bindings (idempotent).
void RegisterLocalizeComponents();
void LinkLocalizeLuaBindings();
