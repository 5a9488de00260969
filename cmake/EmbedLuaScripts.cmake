# Writes OUT: a C++ file defining app::build::BootstrapScripts() with every .lua file below DIR,
# so the content tool ships the runtime's own scripts without reading the source tree.
file(GLOB_RECURSE scripts RELATIVE "${DIR}" "${DIR}/*.lua")
list(SORT scripts)
set(body "")
foreach(s ${scripts})
  file(READ "${DIR}/${s}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," hex "${hex}")
  string(APPEND body "    {\"${s}\", std::string({${hex}})},\n")
endforeach()
file(WRITE "${OUT}.new" "// Generated from ${DIR}; do not edit.\n#include <string>\n#include <utility>\n#include <vector>\n\nnamespace app::build {\n\nconst std::vector<std::pair<std::string, std::string>>& BootstrapScripts() {\n  static const std::vector<std::pair<std::string, std::string>> scripts = {\n${body}  };\n  return scripts;\n}\n\n}  // namespace app::build\n")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
