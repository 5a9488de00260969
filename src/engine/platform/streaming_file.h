// Where a relative name in the streaming assets folder points: a file inside that folder, never
// outside it (no "..", no absolute names, no links out). On Android the folder is
// "jar:file://PACKAGE!/assets", a folder of the package, and the file is an entry of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct StreamingFile {
  std::string path;   // the file, or the package holding it; empty when refused
  std::string entry;  // inside a package: the entry's name
  std::string error;  // why the name was refused
};

StreamingFile ResolveStreamingFile(const std::string& name);

// Reads one entry of a ZIP package (stored or deflated) of at most maxBytes; the reason on failure.
bool ReadPackageEntry(const std::string& package, const std::string& entry, int64_t maxBytes, std::vector<uint8_t>& out,
                      std::string& error);

}  // namespace engine
