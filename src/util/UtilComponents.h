#pragma once

namespace util {

// Registers the utilities' components (the on-screen error window) by type name; idempotent.
void RegisterUtilComponents();

}  // namespace util
