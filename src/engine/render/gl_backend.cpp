/*
 * Owns the GL objects behind the engine's textures, programs and render targets and plays a
 * recorded draw list into them. Callers hold handles of index and generation, which are looked up
 * again on use, so a stale one finds nothing. Execute uploads the geometry once, then walks passes
 * and draws, and the small setters skip GL calls whose state the shared shadow_ copy already
 * holds, so state changed past them must be written back there. Destroy only queues; EndFrame
 * frees the objects, and belongs after the frame's list has run.
 */
#include "engine/render/gl_backend.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fmt/format.h>

namespace engine {

namespace {

#ifndef NDEBUG
const char* ErrorName(GLenum e) {
  switch (e) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "unknown GL error";
  }
}
// glGetError reports a stored flag, not the last call's result: an error from an earlier unchecked
// call is thrown under the name of the next checked one.
void Check(const char* command) {
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) throw RenderError(fmt::format("{} failed: {}", command, ErrorName(e)));
}
#define GL_CHECK(call) \
  do {                 \
    call;              \
    Check(#call);      \
  } while (0)
#else
// Without the checks the call stands alone, so in NDEBUG builds a GL error is not turned into a
// RenderError here.
#define GL_CHECK(call) call
#endif

// "0:12(5): error: ..." (Mesa) or "ERROR: 0:12: ..." → 12; 0 when the log names no line.
int FirstLine(const std::string& log) {
  for (size_t i = 0; i + 2 < log.size(); ++i) {
    if (log[i] == '0' && log[i + 1] == ':' && std::isdigit(static_cast<unsigned char>(log[i + 2])))
      return std::atoi(log.c_str() + i + 2);
  }
  return 0;
}

// Compiles one stage and returns a shader the caller must delete. On failure it reads the log,
// deletes the shader and throws, so the caller has nothing to release.
GLuint Compile(std::string_view shaderName, GLenum stage, std::string_view source) {
  GLuint s = glCreateShader(stage);
  const char* text = source.data();
  GLint length = static_cast<GLint>(source.size());
  glShaderSource(s, 1, &text, &length);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetShaderInfoLog(s, len, nullptr, log.data());
    glDeleteShader(s);
    while (!log.empty() && (log.back() == '\0' || log.back() == '\n')) log.pop_back();
    throw ShaderError(fmt::format("shader \"{}\" ({} stage) line {}: {}", shaderName,
                                  stage == GL_VERTEX_SHADER ? "vertex" : "fragment", FirstLine(log), log));
  }
  return s;
}

GLint GLFilter(FilterMode f, bool minify) {
  switch (f) {
    case FilterMode::Point: return GL_NEAREST;
    case FilterMode::Bilinear: return GL_LINEAR;
    case FilterMode::Trilinear: return minify ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR;
  }
  return GL_LINEAR;
}

GLint GLWrap(TextureWrapMode w) {
  switch (w) {
    case TextureWrapMode::Repeat: return GL_REPEAT;
    case TextureWrapMode::Clamp: return GL_CLAMP_TO_EDGE;
    case TextureWrapMode::Mirror: return GL_MIRRORED_REPEAT;
  }
  return GL_CLAMP_TO_EDGE;
}

}  // namespace

// Builds the one vertex array that the draws use. Both buffers are bound while it is bound: it
// remembers the index buffer and, per attribute, the vertex buffer. The array-buffer binding
// itself is not part of it, so Execute relies on vbo_ staying bound from here on.
GLBackend::GLBackend() {
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture_size_);
  GL_CHECK(glGenVertexArrays(1, &vao_));
  GL_CHECK(glBindVertexArray(vao_));
  GL_CHECK(glGenBuffers(1, &vbo_));
  GL_CHECK(glGenBuffers(1, &ibo_));
  GL_CHECK(glBindBuffer(GL_ARRAY_BUFFER, vbo_));
  GL_CHECK(glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_));
  const auto stride = static_cast<GLsizei>(sizeof(GpuVertex));
  // Offsets go in as pointers because a buffer is bound. With GpuVertex they are 0, 12, 24, 28 and
  // 36 at a stride of 44.
  auto at = [](size_t offset) { return reinterpret_cast<const void*>(offset); };
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(GpuVertex, position)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, at(offsetof(GpuVertex, normal)));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(GpuVertex, color)));
  glEnableVertexAttribArray(3);
  glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(GpuVertex, uv0)));
  glEnableVertexAttribArray(4);
  GL_CHECK(glVertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(GpuVertex, uv1))));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// Needs the GL context current. EndFrame runs first to empty the queues; the loops then delete
// what is still live.
GLBackend::~GLBackend() {
  EndFrame();
  for (auto& t : targets_)
    if (t.live) {
      glDeleteFramebuffers(1, &t.framebuffer);
      if (t.depth) glDeleteRenderbuffers(1, &t.depth);
    }
  for (auto& t : textures_)
    if (t.live) glDeleteTextures(1, &t.name);
  for (auto& p : programs_)
    if (p.live) glDeleteProgram(p.name);
  glDeleteBuffers(1, &vbo_);
  glDeleteBuffers(1, &ibo_);
  glDeleteVertexArrays(1, &vao_);
}

// Takes the first free slot, or adds one. Slot 0 is passed over since index 0 means none. Raising
// the generation on reuse makes old handles fail: after slot 3 goes from generation 1 to 2, a
// handle {3, 1} finds nothing. Adding may move the vector, so references to slots taken earlier
// must not be used afterwards.
template <class Slot, class H>
H GLBackend::Allocate(std::vector<Slot>& slots) {
  for (uint32_t i = 1; i < slots.size(); ++i)
    if (!slots[i].live) {
      slots[i].generation++;
      slots[i].live = true;
      return H{i, slots[i].generation};
    }
  slots.emplace_back();
  slots.back().generation = 1;
  slots.back().live = true;
  return H{static_cast<uint32_t>(slots.size() - 1), 1};
}

GLBackend::Texture* GLBackend::Find(TextureHandle h) {
  if (h.index == 0 || h.index >= textures_.size()) return nullptr;
  Texture& t = textures_[h.index];
  return t.live && t.generation == h.generation ? &t : nullptr;
}
const GLBackend::Texture* GLBackend::Find(TextureHandle h) const { return const_cast<GLBackend*>(this)->Find(h); }
const GLBackend::Target* GLBackend::Find(TargetHandle h) const {
  if (h.index == 0 || h.index >= targets_.size()) return nullptr;
  const Target& t = targets_[h.index];
  return t.live && t.generation == h.generation ? &t : nullptr;
}
bool GLBackend::IsLive(TextureHandle h) const { return Find(h) != nullptr; }
int GLBackend::liveTextureCount() const {
  return static_cast<int>(std::count_if(textures_.begin(), textures_.end(), [](const Texture& t) { return t.live; }));
}
bool GLBackend::IsLive(TargetHandle h) const { return Find(h) != nullptr; }

// Compiles both stages and links before taking a slot, so a failure there uses none up. Each of
// those failure paths deletes the GL objects made up to that point, then throws ShaderError.
ProgramHandle GLBackend::CreateProgram(std::string_view name, std::string_view vs, std::string_view fs) {
  GLuint v = Compile(name, GL_VERTEX_SHADER, vs);
  GLuint f = 0;
  try {
    f = Compile(name, GL_FRAGMENT_SHADER, fs);
  } catch (...) {
    glDeleteShader(v);
    throw;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, v);
  glAttachShader(p, f);
  const char* attributes[] = {"a_position", "a_normal", "a_color", "a_uv0", "a_uv1"};
  // Must come before linking, as locations take effect only then. They match the constructor's
  // attribute slots, a_position at 0 to a_uv1 at 4.
  for (GLuint i = 0; i < 5; ++i) glBindAttribLocation(p, i, attributes[i]);
  glLinkProgram(p);
  glDeleteShader(v);
  glDeleteShader(f);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    GLint len = 0;
    glGetProgramiv(p, GL_INFO_LOG_LENGTH, &len);
    std::string log(static_cast<size_t>(std::max(len, 1)), '\0');
    glGetProgramInfoLog(p, len, nullptr, log.data());
    glDeleteProgram(p);
    throw ShaderError(fmt::format("shader \"{}\" does not link: {}", name, log.c_str()));
  }
  auto h = Allocate<Program, ProgramHandle>(programs_);
  Program& prog = programs_[h.index];
  prog.name = p;
  prog.uniforms.clear();
  GLint count = 0;
  glGetProgramiv(p, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    char buf[128];
    GLsizei len = 0;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(p, static_cast<GLuint>(i), sizeof buf, &len, &size, &type, buf);
    std::string uname(buf, static_cast<size_t>(len));
    // GL reports an array as name[0]; cutting at the bracket lists it under its plain name, which
    // also resolves to the first element.
    if (auto bracket = uname.find('['); bracket != std::string::npos) uname.resize(bracket);
    prog.uniforms.push_back({uname, glGetUniformLocation(p, uname.c_str()), type});
  }
#ifndef NDEBUG
  Check("glLinkProgram");
#endif
  return h;
}

const std::vector<UniformInfo>& GLBackend::Uniforms(ProgramHandle h) const {
  static const std::vector<UniformInfo> none;
  if (h.index == 0 || h.index >= programs_.size() || programs_[h.index].generation != h.generation) return none;
  return programs_[h.index].uniforms;
}

// Creates an RGBA8 texture with clamped, bilinear sampling. rgba may be null, as CreateTarget
// passes it: GL then reserves storage with undefined content. The sampling fields of the slot are
// set again since a reused slot still holds the old ones.
TextureHandle GLBackend::CreateTexture(int width, int height, const uint8_t* rgba) {
  if (width <= 0 || height <= 0 || width > max_texture_size_ || height > max_texture_size_)
    throw RenderError(fmt::format("texture size {}x{} is outside 1..{}", width, height, max_texture_size_));
  auto h = Allocate<Texture, TextureHandle>(textures_);
  Texture& t = textures_[h.index];
  GLuint name = 0;
  glGenTextures(1, &name);
  t.name = name;
  t.filter = FilterMode::Bilinear;
  t.wrap = TextureWrapMode::Clamp;
  t.mipmaps = false;
  BindTexture(0, name);
  // GL's default minification filter reads mipmaps, and without a mipmap chain the texture would
  // be incomplete and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  t.width = width;
  t.height = height;
  GL_CHECK(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
  stats_.textureUploads++;
  return h;
}

void GLBackend::UpdateTexture(TextureHandle h, int width, int height, const uint8_t* rgba) {
  Texture* t = Find(h);
  if (!t) return;
  if (width <= 0 || height <= 0 || width > max_texture_size_ || height > max_texture_size_)
    throw RenderError(fmt::format("texture size {}x{} is outside 1..{}", width, height, max_texture_size_));
  BindTexture(0, t->name);
  // Equal size overwrites the storage in place; another size needs new storage, and the recorded
  // size must follow it for the next comparison.
  if (width == t->width && height == t->height) {
    GL_CHECK(glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
  } else {
    GL_CHECK(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba));
    t->width = width;
    t->height = height;
  }
  // Only level 0 was written, so the smaller levels would still show the old image.
  if (t->mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
  stats_.textureUploads++;
}

void GLBackend::SetSampling(TextureHandle h, FilterMode filter, TextureWrapMode wrap) {
  Texture* t = Find(h);
  if (!t || (t->filter == filter && t->wrap == wrap)) return;
  BindTexture(0, t->name);
  // Mipmaps are made the first time a texture turns trilinear and the flag stays set, so
  // UpdateTexture keeps them up to date from then on.
  if (filter == FilterMode::Trilinear && !t->mipmaps) {
    glGenerateMipmap(GL_TEXTURE_2D);
    t->mipmaps = true;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLFilter(filter, true));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLFilter(filter, false));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLWrap(wrap));
  GL_CHECK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLWrap(wrap)));
  t->filter = filter;
  t->wrap = wrap;
}

// Builds a framebuffer over a new colour texture, with an optional depth renderbuffer. The texture
// belongs to the target and is freed with it in EndFrame.
TargetHandle GLBackend::CreateTarget(int width, int height, bool depth) {
  TextureHandle color = CreateTexture(width, height, nullptr);
  auto h = Allocate<Target, TargetHandle>(targets_);
  Target& t = targets_[h.index];
  t.color = color;
  t.width = width;
  t.height = height;
  t.depth = 0;
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  t.framebuffer = fb;
  BindFramebuffer(fb);
  GL_CHECK(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, Find(color)->name, 0));
  if (depth) {
    GLuint rb = 0;
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    // The same format as in CreateDepthTarget: Execute blits depth from one to the other, and GLES
    // rejects a depth blit between differing formats.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    GL_CHECK(glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb));
    t.depth = rb;
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    // Queues the half-built target, so its framebuffer, depth buffer and texture are freed at the
    // next EndFrame.
    Destroy(h);
    throw RenderError(fmt::format("render target {}x{} is incomplete (status 0x{:04x})", width, height, status));
  }
  return h;
}

// A target with only a depth texture, to be filled through a pass's copyDepthTo. Its depth field
// stays 0, which Execute reads as having no depth buffer to test, write or clear.
TargetHandle GLBackend::CreateDepthTarget(int width, int height) {
  if (width <= 0 || height <= 0 || width > max_texture_size_ || height > max_texture_size_)
    throw RenderError(fmt::format("depth target size {}x{} is outside 1..{}", width, height, max_texture_size_));
  auto th = Allocate<Texture, TextureHandle>(textures_);
  Texture& tex = textures_[th.index];
  GLuint name = 0;
  glGenTextures(1, &name);
  tex.name = name;
  tex.width = width;
  tex.height = height;
  tex.filter = FilterMode::Point;
  tex.wrap = TextureWrapMode::Clamp;
  tex.mipmaps = false;
  BindTexture(0, name);
  // GLES 3.0 treats a depth texture as incomplete under linear filtering unless comparison is on,
  // so nearest is required.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GL_CHECK(glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                        nullptr));
  auto h = Allocate<Target, TargetHandle>(targets_);
  Target& t = targets_[h.index];
  t.color = {};
  t.depthTexture = th;
  t.depth = 0;
  t.width = width;
  t.height = height;
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  t.framebuffer = fb;
  BindFramebuffer(fb);
  GL_CHECK(glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, name, 0));
  // With no colour attachment there is no colour buffer to draw to or read from. The framebuffer
  // object stores both settings, so once is enough.
  GLenum none = GL_NONE;
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    Destroy(h);
    throw RenderError(fmt::format("depth target {}x{} is incomplete (status 0x{:04x})", width, height, status));
  }
  return h;
}

TextureHandle GLBackend::TargetTexture(TargetHandle h) const {
  const Target* t = Find(h);
  return t ? t->color : TextureHandle{};
}

TextureHandle GLBackend::TargetDepthTexture(TargetHandle h) const {
  const Target* t = Find(h);
  return t ? t->depthTexture : TextureHandle{};
}

// Queued rather than deleted, so draws already recorded with the handle still find the texture. A
// handle may be queued twice: EndFrame checks each entry against live and generation and skips the
// second.
void GLBackend::Destroy(TextureHandle h) {
  if (Find(h)) dead_textures_.push_back(h);
}
void GLBackend::Destroy(ProgramHandle h) {
  if (h.index && h.index < programs_.size() && programs_[h.index].live && programs_[h.index].generation == h.generation)
    dead_programs_.push_back(h);
}
void GLBackend::Destroy(TargetHandle h) {
  if (Find(h)) dead_targets_.push_back(h);
}

// Deleting a texture unbinds it in GL, and its name may be given out again. Without this the
// shadow would match the new texture and BindTexture would skip the bind.
void GLBackend::ForgetTexture(uint32_t name) {
  for (auto& t : shadow_.textures)
    if (t == name) t = 0;
}

// Targets go first because each one adds its own textures to dead_textures_, which the next loop
// then frees in the same call.
void GLBackend::EndFrame() {
  for (auto h : dead_targets_) {
    Target& t = targets_[h.index];
    if (!t.live || t.generation != h.generation) continue;
    // GL falls back to framebuffer 0 when the bound one is deleted; binding it first keeps shadow_
    // in agreement.
    if (shadow_.framebuffer == t.framebuffer) BindFramebuffer(0);
    glDeleteFramebuffers(1, &t.framebuffer);
    if (t.depth) glDeleteRenderbuffers(1, &t.depth);
    t.live = false;
    if (t.color) dead_textures_.push_back(t.color);
    if (t.depthTexture) dead_textures_.push_back(t.depthTexture);
    t.depthTexture = {};
  }
  for (auto h : dead_textures_) {
    Texture& t = textures_[h.index];
    if (!t.live || t.generation != h.generation) continue;
    ForgetTexture(t.name);
    glDeleteTextures(1, &t.name);
    t.live = false;
  }
  for (auto h : dead_programs_) {
    Program& p = programs_[h.index];
    if (!p.live || p.generation != h.generation) continue;
    // Makes the next UseProgram call GL even if a new program gets the same name.
    if (shadow_.program == p.name) shadow_.program = 0;
    glDeleteProgram(p.name);
    p.live = false;
  }
  dead_targets_.clear();
  dead_textures_.clear();
  dead_programs_.clear();
}

void GLBackend::UseProgram(uint32_t name) {
  if (shadow_.program == name) return;
  glUseProgram(name);
  shadow_.program = name;
}

void GLBackend::BindTexture(int unit, uint32_t name) {
  if (shadow_.textures[unit] == name) return;
  if (shadow_.activeUnit != unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    shadow_.activeUnit = unit;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  shadow_.textures[unit] = name;
}

void GLBackend::BindFramebuffer(uint32_t name) {
  if (shadow_.framebuffer == name) return;
  glBindFramebuffer(GL_FRAMEBUFFER, name);
  shadow_.framebuffer = name;
}

void GLBackend::SetViewport(const IRect& r) {
  if (shadow_.viewport == r) return;
  glViewport(r.x, r.y, r.width, r.height);
  shadow_.viewport = r;
}

void GLBackend::SetBlend(BlendMode mode) {
  int m = static_cast<int>(mode);
  if (shadow_.blend == m) return;
  if (mode == BlendMode::Opaque) {
    glDisable(GL_BLEND);
  } else {
    // Source alpha 0.5 over a stored 0.5 gives 0.5 + 0.5 * 0.5 = 0.75; using the colour factors
    // for alpha too would give 0.5.
    glEnable(GL_BLEND);
    // Alpha accumulates like coverage, so a read-back of a transparent target stays meaningful.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  }
  shadow_.blend = m;
}

void GLBackend::SetDepth(bool test, bool write) {
  if (shadow_.depthTest != int(test)) {
    test ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    // Fragments at equal depth pass, so of two coplanar surfaces the later draw wins.
    glDepthFunc(GL_LEQUAL);
    shadow_.depthTest = test;
  }
  if (shadow_.depthWrite != int(write)) {
    glDepthMask(write ? GL_TRUE : GL_FALSE);
    shadow_.depthWrite = write;
  }
}

void GLBackend::SetCull(bool back) {
  if (shadow_.cull == int(back)) return;
  back ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
  shadow_.cull = back;
}

void GLBackend::SetScissor(bool on, const IRect& r) {
  if (shadow_.scissor != int(on)) {
    on ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    shadow_.scissor = on;
  }
  // The rectangle is compared only while the test is on; switching off leaves the last one set in
  // GL and in shadow_, so they still agree.
  if (on && !(shadow_.scissorRect == r)) {
    glScissor(r.x, r.y, std::max(r.width, 0), std::max(r.height, 0));
    shadow_.scissorRect = r;
  }
}

// Uploads the whole list, then runs its passes in order. A pass whose target is gone is skipped,
// as is a draw whose program is gone, so a handle that died early costs output instead of stopping
// the frame.
void GLBackend::Execute(const DrawList& list) {
  glBindVertexArray(vao_);
  size_t vbytes = list.vertices.size() * sizeof(GpuVertex);
  size_t ibytes = list.indices.size() * sizeof(uint32_t);
  // Orphan and refill: the driver hands a fresh store instead of waiting for the last frame.
  if (vbytes) {
    if (vbytes > vbo_capacity_) vbo_capacity_ = vbytes;
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vbo_capacity_), nullptr, GL_STREAM_DRAW);
    GL_CHECK(glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vbytes), list.vertices.data()));
  }
  if (ibytes) {
    if (ibytes > ibo_capacity_) ibo_capacity_ = ibytes;
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ibo_capacity_), nullptr, GL_STREAM_DRAW);
    GL_CHECK(glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ibytes), list.indices.data()));
  }
  for (const RenderPass& pass : list.passes) {
    const Target* target = Find(pass.target);
    if (!target) continue;
    stats_.passes++;
    BindFramebuffer(target->framebuffer);
    SetViewport(pass.viewport);
    // Clears and draws obey the scissor: it limits them to the viewport, and is off when the
    // viewport is the whole target (a scissored clear is a slow path in some drivers).
    bool whole = pass.viewport == IRect{0, 0, target->width, target->height};
    if (pass.clearColor || pass.clearDepth) {
      SetScissor(!whole, pass.viewport);
      GLbitfield bits = 0;
      if (pass.clearColor) {
        glClearColor(pass.clear[0], pass.clear[1], pass.clear[2], pass.clear[3]);
        bits |= GL_COLOR_BUFFER_BIT;
      }
      if (pass.clearDepth && target->depth) {
        // The depth mask also governs glClear, so writing is switched on first; the test is left
        // as it was.
        SetDepth(shadow_.depthTest == 1, true);
        bits |= GL_DEPTH_BUFFER_BIT;
      }
      if (bits) GL_CHECK(glClear(bits));
    }
    for (uint32_t i = pass.drawBegin; i < pass.drawBegin + pass.drawCount; ++i) {
      const DrawCommand& d = list.draws[i];
      if (d.indexCount == 0) continue;
      if (d.program.index == 0 || d.program.index >= programs_.size()) continue;
      Program& p = programs_[d.program.index];
      if (!p.live || p.generation != d.program.generation) continue;
      UseProgram(p.name);
      for (int u = 0; u < kMaxTextureUnits; ++u) {
        if (!d.textures[u]) continue;
        const Texture* t = Find(d.textures[u]);
        BindTexture(u, t ? t->name : 0);
      }
      // Uniforms are per draw: the list holds every value the program reads.
      for (uint32_t k = d.uniformBegin; k < d.uniformBegin + d.uniformCount; ++k) {
        const UniformValue& u = list.uniforms[k];
        if (u.location < 0) continue;
        auto loc = static_cast<size_t>(u.location);
        // A new entry starts with location -2, which equals no location that gets this far, so its
        // first value is uploaded whatever it is.
        if (loc >= p.current.size()) p.current.resize(loc + 1, UniformValue{-2});
        UniformValue& last = p.current[loc];
        if (last.location == u.location && last.kind == u.kind && last.sampler == u.sampler &&
            std::memcmp(last.value, u.value, sizeof u.value) == 0)
          continue;
        last = u;
        switch (u.kind) {
          case UniformValue::Float: glUniform1f(u.location, u.value[0]); break;
          case UniformValue::Vec4: glUniform4fv(u.location, 1, u.value); break;
          case UniformValue::Mat4: glUniformMatrix4fv(u.location, 1, GL_FALSE, u.value); break;
          case UniformValue::Sampler: glUniform1i(u.location, u.sampler); break;
        }
      }
      SetBlend(d.blend);
      // A target without a depth renderbuffer draws with test and mask off, whatever the command
      // asks.
      SetDepth(d.depthTest && target->depth, d.depthWrite && target->depth);
      SetCull(d.cullBack);
      if (d.scissor) {
        // Clip to the viewport as well, so a clip rectangle never reaches past the camera.
        IRect r = d.scissorRect;
        // Intersects the two by their edges: a clip of {-10, 0, 100, 50} in a viewport of {20, 10,
        // 200, 100} gives corners 20, 10 and 90, 50, so {20, 10, 70, 40}. No overlap gives a zero
        // size, which draws nothing.
        int x0 = std::max(r.x, pass.viewport.x), y0 = std::max(r.y, pass.viewport.y);
        int x1 = std::min(r.x + r.width, pass.viewport.x + pass.viewport.width);
        int y1 = std::min(r.y + r.height, pass.viewport.y + pass.viewport.height);
        SetScissor(true, {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)});
      } else {
        SetScissor(!whole, pass.viewport);
      }
      GL_CHECK(glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(d.indexCount), GL_UNSIGNED_INT,
                              reinterpret_cast<const void*>(static_cast<size_t>(d.indexBegin) * sizeof(uint32_t))));
      stats_.drawCalls++;
      stats_.triangles += d.indexCount / 3;
    }
    // A copy of the pass's depth, which later passes may sample (sampling the attached depth
    // buffer itself would be a feedback loop).
    if (const Target* copy = Find(pass.copyDepthTo); copy && target->depth && copy->width == pass.viewport.width &&
                                                     copy->height == pass.viewport.height) {
      // Blits obey the scissor, so it must be off for the whole rectangle to be copied.
      SetScissor(false, {});
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copy->framebuffer);
      const IRect& v = pass.viewport;
      GL_CHECK(glBlitFramebuffer(v.x, v.y, v.x + v.width, v.y + v.height, 0, 0, v.width, v.height, GL_DEPTH_BUFFER_BIT,
                                 GL_NEAREST));
      // The blit bound read and draw separately, without shadow_ knowing; binding both again and
      // recording it brings them into line.
      glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
      shadow_.framebuffer = target->framebuffer;
    }
  }
}

// out must hold width * height * 4 bytes; rows arrive bottom first.
void GLBackend::ReadPixels(TargetHandle h, int x, int y, int width, int height, uint8_t* out) {
  const Target* t = Find(h);
  if (!t) throw RenderError("read-back from a render target that no longer exists");
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > t->width || y + height > t->height)
    throw RenderError(fmt::format("read-back rectangle ({}, {}, {}x{}) is outside the {}x{} target", x, y, width,
                                  height, t->width, t->height));
  BindFramebuffer(t->framebuffer);
  GL_CHECK(glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out));
}

void GLBackend::ReadWindowPixels(int x, int y, int width, int height, uint8_t* out) {
  BindFramebuffer(0);
  GL_CHECK(glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out));
}

// Stretches the whole target over the window, so a differing aspect changes the proportions. It
// leaves framebuffer 0 bound, and records that in shadow_ because the binds here go around
// BindFramebuffer.
void GLBackend::BlitToWindow(TargetHandle h, int windowWidth, int windowHeight) {
  const Target* t = Find(h);
  if (!t) return;
  SetScissor(false, {});
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t->framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  GL_CHECK(glBlitFramebuffer(0, 0, t->width, t->height, 0, 0, windowWidth, windowHeight, GL_COLOR_BUFFER_BIT,
                             GL_LINEAR));
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  shadow_.framebuffer = 0;
}

}  // namespace engine
