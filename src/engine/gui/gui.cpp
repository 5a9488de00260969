/*
 * Runs an immediate-mode GUI on Dear ImGui: registered drawers declare their controls anew in each
 * pass, and the result is recorded as triangles. Attach hooks RunPass into the engine's layout
 * phase and, given a renderer, Record into its top layer. RunPass feeds the input, opens a window
 * over the screen, sets g_pass and calls the drawers; the controls work on the state behind
 * g_pass. Record later reads the draw data that pass left in the context. Fonts, drawers and skin
 * are shared by the process without locking, so all of this belongs on one thread.
 */
#include "engine/gui/gui.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/input.h"
#include "engine/render/camera.h"
#include "engine/render/render_system.h"

namespace engine {

namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
// Sizes the atlas is baked at; other sizes scale the nearest one at or above them.
constexpr float kSmallFontSize = 14;
constexpr float kLargeFontSize = 31;

struct DrawerEntry {
  int id;
  std::function<void()> draw;
};
// Built on first use, so a drawer can be registered even during static initialisation.
std::vector<DrawerEntry>& Drawers() {
  static std::vector<DrawerEntry> d;
  return d;
}
// Ids only count up, starting from 1, so a stale id cannot remove a later drawer.
int g_next_drawer = 0;
// The system constructed last. An older one that is destroyed afterwards leaves it alone.
GuiSystem* g_current = nullptr;

// One atlas for the process, every context shares it. Baking the CJK glyphs takes about 100 ms and
// 16 MB, so it happens on the first pass that has something to draw, not in every run.
ImFontAtlas& SharedAtlas() {
  static ImFontAtlas atlas;
  return atlas;
}

struct SharedFonts {
  ImFontAtlas& atlas = SharedAtlas();
  ImFont* small = nullptr;
  ImFont* large = nullptr;
  // The atlas keeps only a raw pointer to this texture as its id, so this reference is what keeps
  // the texture alive for the draw commands.
  std::shared_ptr<Texture2D> texture;

  SharedFonts() {
    const ImWchar* ranges = atlas.GetGlyphRangesChineseSimplifiedCommon();
    if (std::filesystem::exists(kFontPath)) {
      ImFontConfig cfg;
      // No oversampling: with this many glyphs it would multiply the size of the atlas.
      cfg.OversampleH = cfg.OversampleV = 1;
      small = atlas.AddFontFromFileTTF(kFontPath, kSmallFontSize, &cfg, ranges);
      large = atlas.AddFontFromFileTTF(kFontPath, kLargeFontSize, &cfg, ranges);
    }
    // Either font missing replaces both, so small and large text never mix typefaces. Clear drops
    // the one that may have loaded.
    if (!small || !large) {
      std::string msg = "GUI: cannot load the font ";
      msg.append(kFontPath).append(" (install fonts-wqy-microhei); using the built-in Latin font");
      Console::Warning(msg);
      atlas.Clear();
      ImFontConfig cfg;
      cfg.SizePixels = kSmallFontSize;
      small = atlas.AddFontDefault(&cfg);
      cfg.SizePixels = kLargeFontSize;
      large = atlas.AddFontDefault(&cfg);
    }
    // The builder has to be chosen before Build, which is what rasterises the glyphs.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = 0;
    atlas.TexDesiredWidth = 2048;
    if (!atlas.Build()) throw std::runtime_error("GUI: building the font atlas failed");
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&px, &w, &h);
    texture = std::make_shared<Texture2D>(w, h, TextureFormat::RGBA32, "GuiFontAtlas");
    std::vector<Color32> c(static_cast<size_t>(w) * h);
    // Relies on Color32 being four bytes in the order R, G, B, A, like the atlas pixels.
    std::memcpy(c.data(), px, c.size() * 4);
    texture->SetPixels32(c);
    texture->Apply();
    // Each draw command carries this id, and Record casts it back to a texture.
    atlas.SetTexID(static_cast<ImTextureID>(texture.get()));
    atlas.ClearTexData();
  }
};
SharedFonts& Fonts() {
  static SharedFonts f;
  return f;
}

struct RowState {
  // True until the row has its first control, which starts a new line; the later ones join that
  // line.
  bool first = true;
};

}  // namespace

struct GuiSystem::Impl {
  ImGuiContext* ctx = nullptr;
  Engine* engine = nullptr;
  int hook = 0;
  RenderSystem* renderer = nullptr;
  int layer = 0;

  // State of the running pass.
  bool inPass = false;
  // Numbers the controls of a pass and serves as their ImGui id. A control keeps its identity
  // between passes, such as being held down, only while the same number of controls is declared
  // before it.
  int seq = 0;
  // What fixed-placement coordinates are relative to. The bottom entry is the screen and each open
  // container adds its own, so a size of 1 means outside any container.
  std::vector<ImVec2> origins;
  // An entry without a value marks the start of a container, so that a row outside does not line
  // up the controls inside it.
  std::vector<std::optional<RowState>> rows;
  std::vector<ImRect> occupied;
  // What each window and scroll view returned last: a caller that stores it back leaves the
  // GUI's own moving and scrolling alone.
  std::unordered_map<int, Rect> windows;
  std::unordered_map<ImGuiID, Vector2> scrolls;

  // A copy taken at the end of a pass, so pointer queries see a complete layout even while the
  // next one is being built.
  std::vector<ImRect> lastOccupied;
  // An item or window is being held. It keeps the pointer captured when a drag leaves the recorded
  // rectangles.
  bool holding = false;
  int triangles = 0, commands = 0;
  bool started = false;  // a pass has run (the fonts are baked)
  Vector2 size{0, 0};
  // Starting from the totals so far keeps scrolling and clicks that came before this system from
  // being replayed in its first pass.
  Vector2 wheelSeen = Input::totalScrollDelta();
  int64_t pressesSeen[3] = {Input::mouseButtonPressCount(0), Input::mouseButtonPressCount(1),
                            Input::mouseButtonPressCount(2)};

  // Scratch buffers for Record, kept as members so that their memory is reused.
  std::vector<GpuVertex> verts;
  std::vector<uint32_t> idx;

  void Record();
};

namespace {

// Set only while drawers run. It gives the controls their state and makes a call outside a pass
// throw.
GuiSystem::Impl* g_pass = nullptr;

GuiSystem::Impl& Pass() {
  if (!g_pass) throw std::logic_error("GUI controls may only be declared during a GUI pass");
  return *g_pass;
}

ImVec2 Origin() { return Pass().origins.back(); }

void Occupy(const ImVec2& a, const ImVec2& b) { Pass().occupied.emplace_back(a, b); }

// Side by side inside a row.
void NextInRow() {
  auto& rows = Pass().rows;
  if (rows.empty() || !rows.back()) return;
  if (!rows.back()->first) ImGui::SameLine();
  rows.back()->first = false;
}

// Size 20 takes the 31 font and shrinks it by 20/31; only sizes above 31 are enlarged.
ImFont* FontFor(float size) { return size > kSmallFontSize ? Fonts().large : Fonts().small; }

// The GUI's font at a pixel size for the controls declared while it lives.
class FontScope {
 public:
  explicit FontScope(float size) {
    ImFont* f = FontFor(size);
    // Most controls use the font as it is: nothing to push then.
    if (ImGui::GetFont() == f && ImGui::GetFontSize() == size) return;
    pushed_ = true;
    ImGui::PushFont(f);
    // The scale belongs to the current window, so a scope has to end in the window it began in.
    ImGui::SetWindowFontScale(size / f->FontSize);
  }
  ~FontScope() {
    if (!pushed_) return;
    // Goes back to 1, not to the former scale, so these scopes must not be nested.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
  }
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  bool pushed_ = false;
};

// The GUI wants terminated labels; one buffer serves every control of a pass.
const char* Terminated(std::string_view text) {
  // The returned pointer holds only until the next call, so a label has to be used up before
  // another one is made.
  static std::string buffer;
  buffer.assign(text);
  return buffer.c_str();
}

float ButtonFontSize() {
  const GuiSkin& s = ImmediateGui::skin();
  return s.buttonFontSize > 0 ? s.buttonFontSize : s.fontSize;
}

ImU32 ToU32(const Color& c) {
  // Clamps and then rounds: 0.5 gives 127.5 + 0.5 = 128, and 1.7 gives 255.
  auto b = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}

// The first `maxLength` code points of UTF-8 text.
std::string_view Truncate(std::string_view text, int maxLength) {
  // A negative limit means no limit; zero gives empty text.
  if (maxLength < 0) return text;
  size_t i = 0;
  for (int n = 0; i < text.size(); ++n) {
    if (n == maxLength) return text.substr(0, i);
    // Steps over the lead byte and then its continuation bytes, so a cut never splits a sequence:
    // one ASCII letter and one two-byte character with a limit of 2 keep three bytes.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text;
}

void NoLog(void*, const char*, ...) {}

// Ends what a drawer left open when it threw, down to `depth` windows.
void Recover(int depth) {
  ImGuiContext& g = *GImGui;
  while (g.CurrentWindowStack.Size > depth) {
    // Closes groups, ids and styles left open inside the current window, which must happen before
    // the window itself ends. A scroll view left open in a window takes two rounds, EndChild and
    // then End. The call after the loop tidies the window that stays.
    ImGui::ErrorCheckEndWindowRecover(&NoLog);
    if (g.CurrentWindow->Flags & ImGuiWindowFlags_ChildWindow) ImGui::EndChild();
    else ImGui::End();
  }
  ImGui::ErrorCheckEndWindowRecover(&NoLog);
}

}  // namespace

// ---- controls

GuiSkin& ImmediateGui::skin() {
  static GuiSkin s;
  return s;
}

bool ImmediateGui::InPass() { return g_pass != nullptr; }

void ImmediateGui::Box(const Rect& r, std::string_view text) {
  ImVec2 a = Origin() + ImVec2(r.x, r.y), b = a + ImVec2(r.width, r.height);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(a, b, IM_COL32(24, 24, 28, 200), 3.0f);
  dl->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_Border), 3.0f);
  if (!text.empty()) {
    ImFont* f = FontFor(skin().fontSize);
    ImVec2 t = f->CalcTextSizeA(skin().fontSize, FLT_MAX, 0, text.data(), text.data() + text.size());
    ImVec4 clip(a.x, a.y, b.x, b.y);
    // Centred while it fits: text 60 wide in a box of 100 starts 20 in. Text 140 wide starts at
    // the left edge and the clip cuts the rest.
    dl->AddText(f, skin().fontSize, ImVec2(a.x + std::max(0.0f, (r.width - t.x) / 2), a.y + 3),
                ImGui::GetColorU32(ImGuiCol_Text), text.data(), text.data() + text.size(), 0, &clip);
  }
  // The box is only drawn and is no ImGui item, so it has to be recorded here to hold the pointer.
  Occupy(a, b);
}

bool ImmediateGui::Button(const Rect& r, std::string_view text) {
  auto& p = Pass();
  // Counted before the visibility test, so scrolling a button out of view does not change the ids
  // of those after it.
  ++p.seq;
  ImVec2 a = Origin() + ImVec2(r.x, r.y);
  // Long lists in scroll views: what lies outside the clip costs nothing (the GUI itself would
  // still measure the label first).
  if (!ImGui::IsRectVisible(a, a + ImVec2(r.width, r.height))) return false;
  ImGui::SetCursorScreenPos(a);
  FontScope font(ButtonFontSize());
  // The number tells buttons with the same text apart.
  ImGui::PushID(p.seq);
  bool hit = ImGui::Button(Terminated(text), ImVec2(r.width, r.height));
  ImGui::PopID();
  // Inside a window or scroll view the container's own rectangle already holds the pointer.
  if (p.origins.size() == 1) Occupy(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return hit;
}

void ImmediateGui::Label(const Rect& r, std::string_view text) {
  ImVec2 a = Origin() + ImVec2(r.x, r.y);
  ImFont* f = FontFor(skin().fontSize);
  ImVec4 clip(a.x, a.y, a.x + r.width, a.y + r.height);
  // The width wraps the text and the clip cuts what runs below the rectangle. Nothing is marked as
  // occupied, so a label by itself does not capture the pointer.
  ImGui::GetWindowDrawList()->AddText(f, skin().fontSize, a, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                      text.data() + text.size(), r.width, &clip);
}

namespace {

// Opens a child window whose scroll position the caller owns; pushes its content origin.
Vector2 OpenScrollChild(ImGuiID id, ImVec2 size, Vector2 want, ImVec2 contentOffset, bool explicitContent,
                        ImVec2 contentSize) {
  auto& p = Pass();
  auto it = p.scrolls.find(id);
  // Forces the position only when the caller's value differs from the one returned last. After a
  // return of 40, passing 40 lets the wheel and scroll bar work on, while passing 0 jumps to the
  // top.
  if (it == p.scrolls.end() || !(it->second == want)) ImGui::SetNextWindowScroll(ImVec2(want.x, want.y));
  if (explicitContent) ImGui::SetNextWindowContentSize(contentSize);
  ImGui::BeginChild(id, size, false, ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoSavedSettings);
  Vector2 now{ImGui::GetScrollX(), ImGui::GetScrollY()};
  p.scrolls[id] = now;
  // With the view at y 50, scrolled by 30 and content starting at 0, the origin is 20, so a
  // control at y 40 appears at 60.
  p.origins.push_back(ImGui::GetWindowPos() - ImVec2(now.x, now.y) - contentOffset);
  p.rows.emplace_back(std::nullopt);
  return now;
}

void CloseScrollChild() {
  auto& p = Pass();
  p.origins.pop_back();
  p.rows.pop_back();
  // Read before EndChild, after which the current window is the parent again.
  ImVec2 a = ImGui::GetWindowPos(), b = a + ImGui::GetWindowSize();
  ImGui::EndChild();
  Occupy(a, b);
}

}  // namespace

Vector2 ImmediateGui::BeginScrollView(const Rect& r, Vector2 scrollPosition, const Rect& content) {
  auto& p = Pass();
  ImGui::SetCursorScreenPos(Origin() + ImVec2(r.x, r.y));
  // Passed as a pointer so that GetID hashes the number itself, together with the ids of the
  // enclosing window.
  ImGuiID id = ImGui::GetID(reinterpret_cast<const void*>(static_cast<intptr_t>(++p.seq)));
  return OpenScrollChild(id, ImVec2(r.width, r.height), scrollPosition, ImVec2(content.x, content.y), true,
                         ImVec2(content.width, content.height));
}

void ImmediateGui::EndScrollView() { CloseScrollChild(); }

Vector2 ImmediateGui::BeginFlowScrollView(Vector2 scrollPosition) {
  auto& p = Pass();
  NextInRow();
  ImGuiID id = ImGui::GetID(reinterpret_cast<const void*>(static_cast<intptr_t>(++p.seq)));
  // A size of zero fills the space that remains, and ImGui works out the content size from the
  // controls placed inside.
  return OpenScrollChild(id, ImVec2(0, 0), scrollPosition, ImVec2(0, 0), false, ImVec2(0, 0));
}

void ImmediateGui::EndFlowScrollView() { CloseScrollChild(); }

Rect ImmediateGui::Window(int id, const Rect& r, const std::function<void(int id)>& content, std::string_view title) {
  auto& p = Pass();
  // ImGui takes its id from the part starting at ###, so the title may change without making it a
  // new window.
  std::string name = std::string(title) + "###gui-window-" + std::to_string(id);
  auto it = p.windows.find(id);
  // A caller that passes the same fixed rectangle in every pass puts a dragged window back; one
  // that passes the returned rectangle lets it move.
  if (it == p.windows.end() || !(it->second == r)) {
    ImGui::SetNextWindowPos(ImVec2(r.x, r.y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(r.width, r.height), ImGuiCond_Always);
  }
  ImGui::Begin(name.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
  ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  // Both stacks are cut back to these depths afterwards, so content that throws or leaves a row
  // open cannot shift the controls declared after the window.
  size_t origins = p.origins.size(), rows = p.rows.size();
  // Coordinates count from the window's outer corner, title bar included, so a control at y 0
  // falls on the title bar.
  p.origins.push_back(pos);
  p.rows.emplace_back(std::nullopt);
  try {
    if (content) content(id);
  } catch (...) {
    p.origins.resize(origins);
    p.rows.resize(rows);
    throw;  // the pass ends the window
  }
  p.origins.resize(origins);
  p.rows.resize(rows);
  Occupy(pos, pos + size);
  ImGui::End();
  Rect out{pos.x, pos.y, size.x, size.y};
  p.windows[id] = out;
  return out;
}

void ImmediateGui::BeginRow() { Pass().rows.emplace_back(RowState{}); }

void ImmediateGui::EndRow() {
  auto& rows = Pass().rows;
  // An entry without a value is a container's marker, so a row opened outside a window or scroll
  // view cannot be ended inside it.
  if (rows.empty() || !rows.back()) throw std::logic_error("EndRow without BeginRow");
  rows.pop_back();
}

bool ImmediateGui::FlowButton(std::string_view text, GuiSizeLimits limits) {
  auto& p = Pass();
  NextInRow();
  // Set before measuring, because CalcTextSize uses the current font.
  FontScope font(ButtonFontSize());
  const char* label = Terminated(text);
  // The last argument leaves out anything after ## in the label, which the button does not show
  // either.
  ImVec2 size = ImGui::CalcTextSize(label, nullptr, true) + ImGui::GetStyle().FramePadding * 2;
  // Limits only shrink: a button 88 wide becomes 60 with a limit of 60 and stays 88 with a limit
  // of 200. Zero or less means no limit.
  if (limits.maxWidth > 0) size.x = std::min(size.x, limits.maxWidth);
  if (limits.maxHeight > 0) size.y = std::min(size.y, limits.maxHeight);
  ImGui::PushID(++p.seq);
  bool hit = ImGui::Button(label, size);
  ImGui::PopID();
  if (p.origins.size() == 1) Occupy(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  return hit;
}

void ImmediateGui::FlowTextArea(std::string_view text, int maxLength, const GuiTextStyle& style) {
  auto& p = Pass();
  NextInRow();
  ++p.seq;
  text = Truncate(text, maxLength);
  float fontSize = style.fontSize > 0 ? style.fontSize : skin().fontSize;
  ImFont* f = FontFor(fontSize);
  constexpr float kPad = 4;
  // At least 9, so that 1 is left to wrap in after the padding on both sides; a wrap width of 0
  // would turn wrapping off.
  float width = std::max(ImGui::GetContentRegionAvail().x, 2 * kPad + 1);
  ImVec2 t = f->CalcTextSizeA(fontSize, FLT_MAX, width - 2 * kPad, text.data(), text.data() + text.size());
  ImVec2 a = ImGui::GetCursorScreenPos(), b = a + ImVec2(width, t.y + 2 * kPad);
  // Only what shows is drawn: a long list costs its measuring, not its triangles.
  if (ImGui::IsRectVisible(a, b)) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg), 2.0f);
    dl->AddText(f, fontSize, a + ImVec2(kPad, kPad), ToU32(style.color), text.data(), text.data() + text.size(),
                width - 2 * kPad);
  }
  // Takes up the space even when nothing was drawn, so the controls below and the scroll range
  // stay right.
  ImGui::Dummy(b - a);
}

// ---- the system

GuiSystem::GuiSystem() : impl_(std::make_unique<Impl>()) {
  // A context given an atlas does not own it, so destroying this system leaves the fonts to
  // others.
  impl_->ctx = ImGui::CreateContext(&SharedAtlas());
  ImGui::SetCurrentContext(impl_->ctx);
  ImGuiIO& io = ImGui::GetIO();
  // Without file names ImGui neither reads nor writes a settings or log file.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // The engine's key codes serve directly as indices into KeysDown, which lets RunPass cast a
  // mapped value back to a KeyCode.
  io.KeyMap[ImGuiKey_Tab] = static_cast<int>(KeyCode::Tab);
  io.KeyMap[ImGuiKey_LeftArrow] = static_cast<int>(KeyCode::LeftArrow);
  io.KeyMap[ImGuiKey_RightArrow] = static_cast<int>(KeyCode::RightArrow);
  io.KeyMap[ImGuiKey_UpArrow] = static_cast<int>(KeyCode::UpArrow);
  io.KeyMap[ImGuiKey_DownArrow] = static_cast<int>(KeyCode::DownArrow);
  io.KeyMap[ImGuiKey_Home] = static_cast<int>(KeyCode::Home);
  io.KeyMap[ImGuiKey_End] = static_cast<int>(KeyCode::End);
  io.KeyMap[ImGuiKey_Delete] = static_cast<int>(KeyCode::Delete);
  io.KeyMap[ImGuiKey_Backspace] = static_cast<int>(KeyCode::Backspace);
  io.KeyMap[ImGuiKey_Space] = static_cast<int>(KeyCode::Space);
  io.KeyMap[ImGuiKey_Enter] = static_cast<int>(KeyCode::Return);
  io.KeyMap[ImGuiKey_Escape] = static_cast<int>(KeyCode::Escape);
  io.KeyMap[ImGuiKey_KeyPadEnter] = static_cast<int>(KeyCode::KeypadEnter);
  // These go in as lowercase ASCII, so the KeyCode values of the letters have to match it.
  for (auto [k, c] : {std::pair{ImGuiKey_A, 'a'}, {ImGuiKey_C, 'c'}, {ImGuiKey_V, 'v'}, {ImGuiKey_X, 'x'},
                      {ImGuiKey_Y, 'y'}, {ImGuiKey_Z, 'z'}})
    io.KeyMap[k] = c;
  ImGui::StyleColorsDark();
  g_current = this;
  Input::SetPointerCaptureQuery([this] { return capturesPointer(); });
}

GuiSystem::~GuiSystem() {
  // The hooks capture this object and need its context, so they go first.
  Detach();
  ImGui::DestroyContext(impl_->ctx);
  if (g_current == this) {
    g_current = nullptr;
    Input::SetPointerCaptureQuery(nullptr);
  }
}

GuiSystem* GuiSystem::Current() { return g_current; }

int GuiSystem::AddDrawer(std::function<void()> draw) {
  Drawers().push_back({++g_next_drawer, std::move(draw)});
  return g_next_drawer;
}

void GuiSystem::RemoveDrawer(int id) {
  std::erase_if(Drawers(), [id](const DrawerEntry& d) { return d.id == id; });
}

void GuiSystem::Attach(Engine& engine, RenderSystem* renderer) {
  // Attaching again must not leave the earlier hooks in place, or a pass would run twice.
  Detach();
  impl_->engine = &engine;
  impl_->hook = engine.AddHook(Phase::Layout, [this] { RunPass(); });
  if (renderer) {
    impl_->renderer = renderer;
    impl_->layer = renderer->AddTopLayer([this] { impl_->Record(); });
  }
}

void GuiSystem::Detach() {
  // The engine or renderer may be gone by now. Only the pointer values are compared, and a hook is
  // removed only from one that is still current.
  if (impl_->engine && Engine::Current() == impl_->engine) impl_->engine->RemoveHook(impl_->hook);
  if (impl_->renderer && RenderSystem::Current() == impl_->renderer) impl_->renderer->RemoveTopLayer(impl_->layer);
  impl_->engine = nullptr;
  impl_->renderer = nullptr;
}

bool GuiSystem::capturesPointer() const {
  if (impl_->holding) return true;
  // Where the pointer is now, against what the last pass laid out.
  Vector2 p = Input::touchCount() > 0 ? Input::GetTouch(0).position : Vector2(Input::mousePosition());
  // The recorded rectangles count y from the top: with a height of 600, a pointer at y 550 becomes
  // 50.
  ImVec2 at(p.x, impl_->size.y - p.y);
  for (const ImRect& r : impl_->lastOccupied)
    if (r.Contains(at)) return true;
  return false;
}

int GuiSystem::lastTriangleCount() const { return impl_->triangles; }
int GuiSystem::lastCommandCount() const { return impl_->commands; }
// Bakes the fonts if no pass has done so yet.
const std::shared_ptr<Texture2D>& GuiSystem::fontTexture() const { return Fonts().texture; }

void GuiSystem::RunPass() {
  if (g_pass) throw std::logic_error("a GUI pass cannot start inside another");
  Impl& m = *impl_;
  ImGui::SetCurrentContext(m.ctx);
  ImGuiIO& io = ImGui::GetIO();
  // Until something draws, a pass costs nothing and the fonts are not baked.
  if (Drawers().empty() && !m.started) {
    m.lastOccupied.clear();
    m.holding = false;
    m.triangles = 0;
    m.commands = 0;
    return;
  }
  // Stays set for good: when the last drawer is gone, passes go on and yield empty draw data, so
  // Record does not keep showing the old controls.
  m.started = true;
  // NewFrame needs a built atlas, and this first use bakes it.
  io.FontDefault = Fonts().small;

  Vector2 size = displaySize;
  // displaySize counts only when both sides are positive; otherwise the renderer's frame or the
  // camera's screen gives the size.
  if (size.x <= 0 || size.y <= 0) {
    size = m.renderer ? Vector2(m.renderer->frameWidth(), m.renderer->frameHeight()) : Camera::screenSize();
  }
  size = {std::max(size.x, 1.0f), std::max(size.y, 1.0f)};
  m.size = size;
  io.DisplaySize = ImVec2(size.x, size.y);
  // NewFrame needs a step above zero.
  double dt = m.engine ? m.engine->time().unscaledDeltaTime : 1.0 / 60;
  io.DeltaTime = static_cast<float>(std::max(dt, 1e-4));

  // The engine's pointer counts from the lower left; the GUI's from the top left.
  Vector2 pointer;
  bool down[3] = {false, false, false};
  if (Input::touchCount() > 0) {
    Touch t = Input::GetTouch(0);
    pointer = t.position;
    // An ending touch already counts as released while its position is still known, so the release
    // lands where the finger was.
    down[0] = t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
  } else {
    pointer = Vector2(Input::mousePosition());
    // A press fed and released since the last pass is held down for this one and let go in the
    // next, so a quick click still clicks.
    for (int b = 0; b < 3; ++b) {
      int64_t presses = Input::mouseButtonPressCount(b);
      // With 4 presses seen, a count of 5 and the button already up, it is down in this pass; in
      // the next, 5 equals 5 and it is released.
      down[b] = Input::GetMouseButton(b) || presses != m.pressesSeen[b];
      m.pressesSeen[b] = presses;
    }
  }
  io.MousePos = ImVec2(pointer.x, size.y - pointer.y);
  for (int b = 0; b < 3; ++b) io.MouseDown[b] = down[b];
  Vector2 total = Input::totalScrollDelta();
  // The difference of running totals loses no scrolling between passes: 12 seen and 15 now gives
  // 3.
  Vector2 wheel = total - m.wheelSeen;
  m.wheelSeen = total;
  io.MouseWheel = wheel.y;
  io.MouseWheelH = wheel.x;
  for (int k = 0; k < ImGuiKey_COUNT; ++k)
    if (io.KeyMap[k] >= 0) io.KeysDown[io.KeyMap[k]] = Input::GetKey(static_cast<KeyCode>(io.KeyMap[k]));
  io.KeyShift = Input::GetKey(KeyCode::LeftShift) || Input::GetKey(KeyCode::RightShift);
  io.KeyCtrl = Input::GetKey(KeyCode::LeftControl) || Input::GetKey(KeyCode::RightControl);
  if (std::string text = Input::inputString(); !text.empty()) io.AddInputCharactersUTF8(text.c_str());

  ImGui::NewFrame();
  // Fixed-placement controls outside any window live in a transparent window over the screen,
  // kept behind every real window.
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("###gui-screen", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoScrollWithMouse);
  // Begin has taken the styles over, so popping them here keeps them from the windows the drawers
  // open.
  ImGui::PopStyleVar(2);
  m.seq = 0;
  m.origins.assign(1, ImVec2(0, 0));
  m.rows.clear();
  m.occupied.clear();
  g_pass = &m;
  // Taken with the screen window open, so Recover ends what drawers opened but leaves that window
  // for the End below.
  int depth = GImGui->CurrentWindowStack.Size;
  // A copy: a drawer may add or remove drawers.
  std::vector<DrawerEntry> drawers = Drawers();
  for (auto& d : drawers) {
    try {
      d.draw();
    } catch (const std::exception& e) {
      // Puts windows, origins and rows back to their state at the start, so the drawers that
      // follow still get their turn.
      Recover(depth);
      m.origins.resize(1);
      m.rows.clear();
      g_pass = nullptr;  // the error window may be listening: it must not declare controls now
      Console::Error(std::string("GUI: a drawer failed: ") + e.what());
      g_pass = &m;
    }
  }
  g_pass = nullptr;
  // Also ends windows that a drawer left open without throwing.
  Recover(depth);
  ImGui::End();
  ImGui::Render();

  m.lastOccupied = m.occupied;
  m.holding = ImGui::IsAnyItemActive() || GImGui->MovingWindow != nullptr;
  m.triangles = 0;
  m.commands = 0;
  if (ImDrawData* dd = ImGui::GetDrawData()) {
    m.triangles = dd->TotalIdxCount / 3;
    for (int i = 0; i < dd->CmdListsCount; ++i) m.commands += dd->CmdLists[i]->CmdBuffer.Size;
  }
}

void GuiSystem::Impl::Record() {
  if (!started) return;
  // Another system may have made its own context current since the pass.
  ImGui::SetCurrentContext(ctx);
  ImDrawData* dd = ImGui::GetDrawData();
  if (!dd || !dd->Valid || !renderer) return;
  float fw = static_cast<float>(renderer->frameWidth()), fh = static_cast<float>(renderer->frameHeight());
  // Scales layout units to frame pixels: a layout 800 wide on a frame of 1600 gives 2.
  float sx = size.x > 0 ? fw / size.x : 1, sy = size.y > 0 ? fh / size.y : 1;
  for (int l = 0; l < dd->CmdListsCount; ++l) {
    const ImDrawList& list = *dd->CmdLists[l];
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
      // An empty command has no smallest index to read below, so it must be skipped.
      if (cmd.UserCallback || cmd.ElemCount == 0) continue;
      // Only the vertices this command uses, so each is copied once.
      const ImDrawIdx* first = list.IdxBuffer.Data + cmd.IdxOffset;
      auto [lo, hi] = std::minmax_element(first, first + cmd.ElemCount);
      // With a vertex offset of 100 and indices from 4 to 9, base is 104 and end 110: six vertices
      // are copied and index 4 becomes 0.
      uint32_t base = cmd.VtxOffset + *lo, end = cmd.VtxOffset + *hi + 1;
      verts.resize(end - base);
      for (uint32_t v = base; v < end; ++v) {
        const ImDrawVert& s = list.VtxBuffer[static_cast<int>(v)];
        GpuVertex& g = verts[v - base];
        g.position[0] = s.pos.x * sx;
        // The frame counts y from the bottom, so the top of the layout lands at fh.
        g.position[1] = fh - s.pos.y * sy;
        g.position[2] = 0;
        g.normal[0] = g.normal[1] = g.normal[2] = 0;
        g.color[0] = static_cast<uint8_t>(s.col >> IM_COL32_R_SHIFT);
        g.color[1] = static_cast<uint8_t>(s.col >> IM_COL32_G_SHIFT);
        g.color[2] = static_cast<uint8_t>(s.col >> IM_COL32_B_SHIFT);
        g.color[3] = static_cast<uint8_t>(s.col >> IM_COL32_A_SHIFT);
        g.uv0[0] = s.uv.x, g.uv0[1] = s.uv.y;
        g.uv1[0] = g.uv1[1] = 0;
      }
      idx.resize(cmd.ElemCount);
      for (uint32_t i = 0; i < cmd.ElemCount; ++i) idx[i] = cmd.VtxOffset + first[i] - base;
      // Rounded outwards so that partly covered pixels stay: 10.3 to 20.2 becomes 10 to 21. The
      // flip swaps the vertical edges, so the clip's lower edge gives y0.
      int x0 = static_cast<int>(std::floor(cmd.ClipRect.x * sx)), x1 = static_cast<int>(std::ceil(cmd.ClipRect.z * sx));
      int y0 = static_cast<int>(std::floor(fh - cmd.ClipRect.w * sy)), y1 = static_cast<int>(std::ceil(fh - cmd.ClipRect.y * sy));
      IRect scissor{x0, y0, x1 - x0, y1 - y0};
      // The next command refills both buffers, so the renderer must not hold on to them after this
      // call.
      renderer->RecordTopTriangles(static_cast<const Texture2D*>(cmd.TextureId), &scissor, verts, idx);
    }
  }
}

}  // namespace engine
