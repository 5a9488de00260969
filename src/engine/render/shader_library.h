// The shader registry: our own GLSL ES 3 programs under the names content uses. Programs compile
// on first use; an unknown name falls back to a default with one warning per name.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "engine/render/gl_backend.h"

namespace engine {

// Built-in names.
inline constexpr std::string_view kShaderUIDefault = "UI/Default";
inline constexpr std::string_view kShaderUICullRect = "UI/CullRect";
inline constexpr std::string_view kShaderUIGray = "Custom/UI-Gray";
inline constexpr std::string_view kShaderUnlitTexture = "Unlit/Texture";
inline constexpr std::string_view kShaderUnlitColor = "Unlit/Color";
inline constexpr std::string_view kShaderLit = "Lit/Simple";
inline constexpr std::string_view kShaderFlowlight = "UI/Flowlight";
inline constexpr std::string_view kShaderPlanarShadow = "Custom/PlanarShadow";

class ShaderLibrary {
 public:
  explicit ShaderLibrary(GLBackend& gl);
  ~ShaderLibrary();

  // Adds or replaces a program (its GL program is made on first use). The vertex source may be
  // empty for the shared vertex stage.
  void Register(std::string name, std::string fragmentSource, std::string vertexSource = {});
  bool Has(std::string_view name) const { return sources_.count(std::string(name)) != 0; }

  // The program for `name`; unknown names resolve to `fallback` with one warning per name.
  // A shader that does not compile logs the compiler's message (shader name and line) once and
  // resolves to the fallback from then on.
  ProgramHandle Get(std::string_view name, std::string_view fallback);

  // Number of warnings and errors logged so far (each name at most once).
  int reportedProblems() const { return static_cast<int>(reported_.size()); }

 private:
  struct Source {
    std::string vertex, fragment;
  };
  GLBackend& gl_;
  std::map<std::string, Source, std::less<>> sources_;
  std::map<std::string, ProgramHandle, std::less<>> programs_;
  std::set<std::string, std::less<>> broken_;
  std::set<std::string, std::less<>> reported_;
};

}  // namespace engine
