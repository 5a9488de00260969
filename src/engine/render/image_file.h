// Files that are written whole or not at all: a temporary file beside the target, renamed over it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace engine {

// Throws RenderError naming the path and the reason; on failure no file is left behind.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace engine
