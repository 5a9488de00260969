#include "engine/render/shader_library.h"

#include "engine/core/console.h"

namespace engine {

namespace {

// The shared vertex stage. Positions arrive in model space; u_MVP takes them to clip space.
constexpr const char* kVertex = R"(#version 300 es
in vec3 a_position;
in vec3 a_normal;
in vec4 a_color;
in vec2 a_uv0;
in vec2 a_uv1;
uniform mat4 u_MVP;
uniform mat4 u_Model;
out vec4 v_color;
out vec2 v_uv0;
out vec2 v_uv1;
out vec3 v_normal;
void main() {
  v_color = a_color;
  v_uv0 = a_uv0;
  v_uv1 = a_uv1;
  v_normal = mat3(u_Model) * a_normal;
  gl_Position = u_MVP * vec4(a_position, 1.0);
}
)";

constexpr const char* kHeader = R"(#version 300 es
precision mediump float;
in vec4 v_color;
in vec2 v_uv0;
in vec2 v_uv1;
in vec3 v_normal;
out vec4 o_color;
)";

// UI programs pass only what UI shaders read: fewer varyings to interpolate per pixel.
constexpr const char* kUIVertex = R"(#version 300 es
in vec3 a_position;
in vec4 a_color;
in vec2 a_uv0;
uniform mat4 u_MVP;
out vec4 v_color;
out vec2 v_uv0;
void main() {
  v_color = a_color;
  v_uv0 = a_uv0;
  gl_Position = u_MVP * vec4(a_position, 1.0);
}
)";

constexpr const char* kUIHeader = R"(#version 300 es
precision mediump float;
in vec4 v_color;
in vec2 v_uv0;
out vec4 o_color;
)";

constexpr const char* kUIDefault = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() { o_color = texture(_MainTex, v_uv0) * v_color * _Color; }
)";

// Draws only inside _CullRect (left, right, bottom, top) measured in the graphic's own size
// (_OriWigth x _OriHigh). The graphic covers the part of its texture that _UvRect names (x, y,
// width, height), or all of it when that is unset: a sprite from an atlas needs it set.
constexpr const char* kUICullRect = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _CullRect;
uniform vec4 _UvRect;
uniform float _OriWigth;
uniform float _OriHigh;
void main() {
  vec4 uv = _UvRect.z > 0.0 && _UvRect.w > 0.0 ? _UvRect : vec4(0.0, 0.0, 1.0, 1.0);
  vec2 p = (v_uv0 - uv.xy) / uv.zw * vec2(_OriWigth, _OriHigh);
  if (p.x < _CullRect.x || p.x > _CullRect.y || p.y < _CullRect.z || p.y > _CullRect.w) discard;
  o_color = texture(_MainTex, v_uv0) * v_color * _Color;
}
)";

constexpr const char* kUIGray = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() {
  vec4 c = texture(_MainTex, v_uv0) * v_color * _Color;
  float y = dot(c.rgb, vec3(0.299, 0.587, 0.114));
  o_color = vec4(y, y, y, c.a);
}
)";

constexpr const char* kUnlitTexture = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
void main() { o_color = texture(_MainTex, v_uv0) * _Color; }
)";

constexpr const char* kUnlitColor = R"(
uniform vec4 _Color;
void main() { o_color = _Color; }
)";

// One directional light (u_LightDir points from the light into the scene) plus ambient.
constexpr const char* kLit = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 u_LightDir;
uniform vec4 u_LightColor;
uniform vec4 u_Ambient;
void main() {
  vec4 base = texture(_MainTex, v_uv0) * _Color;
  vec3 n = normalize(v_normal);
  float diffuse = max(dot(n, -normalize(u_LightDir.xyz)), 0.0);
  o_color = vec4(base.rgb * (u_Ambient.rgb + u_LightColor.rgb * diffuse), base.a);
}
)";

// A light band sweeping across the sprite: the sprite's own 0..1 square is found from its place
// in the texture, skewed, and lit near the band's centre.
constexpr const char* kFlowlight = R"(
uniform sampler2D _MainTex;
uniform vec4 _Color;
uniform vec4 _FlowlightColor;
uniform float _Power;
uniform float _MoveSpeed;
uniform float _LargeWidth;
uniform float _LittleWidth;
uniform float _SkewRadio;
uniform float _Lengthlitandlar;
uniform float _MoveTime;
uniform float _WidthRate;
uniform float _HeightRate;
uniform float _XOffset;
uniform float _YOffset;
void main() {
  vec4 base = texture(_MainTex, v_uv0) * v_color * _Color;
  vec2 local = (v_uv0 - vec2(_XOffset, _YOffset)) / max(vec2(_WidthRate, _HeightRate), vec2(1e-5));
  float x = local.x + local.y * _SkewRadio;
  float span = 1.0 + _SkewRadio + 2.0 * _Lengthlitandlar;
  float centre = mod(_MoveTime * _MoveSpeed * 0.2, span) - _Lengthlitandlar;
  float d = abs(x - centre);
  float core = 1.0 - smoothstep(_LittleWidth, _LittleWidth + _Lengthlitandlar * 0.5, d);
  float halo = 1.0 - smoothstep(_LargeWidth, _LargeWidth + _Lengthlitandlar, d);
  float light = max(core, 0.5 * halo) * _Power;
  o_color = vec4(base.rgb + _FlowlightColor.rgb * light * base.a, base.a);
}
)";

// Flattens the model onto a plane with _ShadowMatrix (world to world), then draws one colour.
constexpr const char* kShadowVertex = R"(#version 300 es
in vec3 a_position;
in vec3 a_normal;
in vec4 a_color;
in vec2 a_uv0;
in vec2 a_uv1;
uniform mat4 u_Model;
uniform mat4 u_ViewProj;
uniform mat4 _ShadowMatrix;
out vec4 v_color;
out vec2 v_uv0;
out vec2 v_uv1;
out vec3 v_normal;
void main() {
  v_color = a_color;
  v_uv0 = a_uv0;
  v_uv1 = a_uv1;
  v_normal = a_normal;
  vec4 world = _ShadowMatrix * (u_Model * vec4(a_position, 1.0));
  // The projection leaves w at n·L, negative for a light shining onto the plane: divide it out
  // before the camera, or clipping drops every vertex.
  gl_Position = u_ViewProj * vec4(world.xyz / world.w, 1.0);
}
)";

constexpr const char* kShadowFragment = R"(
uniform vec4 _ShadowColor;
void main() { o_color = _ShadowColor; }
)";

}  // namespace

ShaderLibrary::ShaderLibrary(GLBackend& gl) : gl_(gl) {
  for (auto [name, body] : {std::pair{kShaderUIDefault, kUIDefault}, std::pair{kShaderUICullRect, kUICullRect},
                             std::pair{kShaderUIGray, kUIGray}, std::pair{kShaderFlowlight, kFlowlight}})
    sources_[std::string(name)] = {kUIVertex, std::string(kUIHeader) + body};
  Register(std::string(kShaderUnlitTexture), kUnlitTexture);
  Register(std::string(kShaderUnlitColor), kUnlitColor);
  Register(std::string(kShaderLit), kLit);
  Register(std::string(kShaderPlanarShadow), kShadowFragment, kShadowVertex);
}

ShaderLibrary::~ShaderLibrary() {
  for (auto& [name, h] : programs_) gl_.Destroy(h);
}

void ShaderLibrary::Register(std::string name, std::string fragmentSource, std::string vertexSource) {
  if (auto it = programs_.find(name); it != programs_.end()) {
    gl_.Destroy(it->second);
    programs_.erase(it);
  }
  broken_.erase(name);
  reported_.erase(name);
  sources_[std::move(name)] = {vertexSource.empty() ? std::string(kVertex) : std::move(vertexSource),
                               std::string(kHeader) + fragmentSource};
}

ProgramHandle ShaderLibrary::Get(std::string_view name, std::string_view fallback) {
  if (auto it = programs_.find(name); it != programs_.end()) return it->second;
  auto src = sources_.find(name);
  if (src == sources_.end() || broken_.count(name)) {
    if (src == sources_.end() && !reported_.count(name)) {
      reported_.emplace(name);
      Console::Warning("Shader \"" + std::string(name) + "\" is not known to the renderer; drawing with \"" +
                       std::string(fallback) + "\" instead");
    }
    if (name == fallback) return {};
    return Get(fallback, kShaderUIDefault);
  }
  try {
    ProgramHandle h = gl_.CreateProgram(name, src->second.vertex, src->second.fragment);
    programs_.emplace(std::string(name), h);
    return h;
  } catch (const ShaderError& e) {
    broken_.emplace(name);
    reported_.emplace(name);
    Console::Error(e.what());
    if (name == fallback) return {};
    return Get(fallback, kShaderUIDefault);
  }
}

}  // namespace engine
