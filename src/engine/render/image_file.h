// Files that are written whole or not at all: a temporary file beside the target, renamed over it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace engine {

// Throws RenderError naming the path and the reason; on failure no file is left behind.
void WriteFileAtomically(const std::string& path, std::span<const uint8_t> bytes);

// RGBA pixels (rows bottom-up) as a PNG file, written the same way; without alpha the file is
// RGB. Rows stream from the pixels into libpng with no copy of the image.
void WritePngFileAtomically(const std::string& path, std::span<const uint8_t> rgba, int width, int height,
                            bool withAlpha);

}  // namespace engine
