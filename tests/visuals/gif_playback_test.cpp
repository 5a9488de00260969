// GIF playback on the virtual clock: frame timing, loop counts, pause and resume, the state
// messages, the three sources (bytes, streaming-assets files, URLs on a local server), the
// text-asset player, the aspect-ratio component and sprite sequences.
#include <gtest/gtest.h>
#include <lua.hpp>
#include <minizip/zip.h>

#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "engine/core/component_registry.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/lua/bind/engine_bindings.h"
#include "engine/lua/state.h"
#include "engine/net/WebRequest.h"
#include "engine/platform/platform.h"
#include "support/net/fault_server.h"
#include "support/temp_dir.h"
#include "visuals/gif/ExtGifPlayer.h"
#include "visuals/gif/GifAspectRatio.h"
#include "visuals/gif/GifComponents.h"
#include "visuals/gif/SpriteGIF.h"
#include "visuals/gif/UniGifImage.h"
#include "visuals/gif_writer.h"

namespace {

using namespace engine;
using State = UniGifImage::State;
namespace fs = std::filesystem;

// Step counts can be compared exactly, since adding up such steps brings in no rounding error.
constexpr double kDt = 1.0 / 64;  // exact in binary, as are the quarter-second delays

// Three 4x4 frames, red, green, blue, each shown for delayCs hundredths.
std::string ThreeFrames(int loop, int delayCs = 25, int w = 4, int h = 4) {
  // A loop of 0 plays without end and 2 plays twice. The size can be varied so that a test can
  // tell by width which file was loaded.
  giftest::GifSpec spec;
  spec.width = w;
  spec.height = h;
  spec.loop = loop;
  for (uint8_t i = 0; i < 3; ++i) {
    auto f = giftest::Fill(0, 0, w, h, i);
    f.delayCs = delayCs;
    spec.frames.push_back(f);
  }
  return giftest::WriteGif(spec);
}

// The span is a view of s, so the tests keep the file in a named string while the player may be
// reading it.
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Holds its own copy of the text, because the console passes the message as a string_view.
struct Logged {
  LogType type;
  std::string text;
};

// An engine on a virtual clock with one object that carries a RawImage and the player. Time moves
// by eng.Step, so a test can say at which step a frame must appear, and the console messages are
// collected for the checks.
class GifPlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterGifComponents();
    // Lets downloads make progress inside eng.Step; the URL test does nothing else to poll them.
    PollWebRequestsEachFrame(eng);
    listener = Console::AddListener([this](std::string_view m, std::string_view, LogType t) { logs.push_back({t, std::string(m)}); });
    obj = SceneObject::Create("gif", true);
    raw = obj->AddComponent<RawImage>();
    gif = obj->AddComponent<UniGifImage>();
    eng.Step(kDt);  // Start: the raw image is taken from the object
    // Taken before a test can replace the profile, so that TearDown can put the original back for
    // the tests that follow.
    saved = Platform::Current();
  }
  void TearDown() override {
    // The listener captures this fixture and must be gone before the fixture is.
    Console::RemoveListener(listener);
    Platform::Set(saved);
  }

  // Looks for a part of the message among entries of the same type. Tests clear logs before the
  // call they check, so that older messages do not count.
  bool Has(LogType type, const std::string& text) const {
    for (const auto& l : logs)
      if (l.type == type && l.text.find(text) != std::string::npos) return true;
    return false;
  }
  // Index of the frame the raw image shows; -1 for none of ours.
  int Shown() const {
    // Frames are told apart by texture identity, not by pixels. After Clear the list is empty and
    // the answer is -1.
    for (size_t i = 0; i < gif->m_gifTextureList.size(); ++i)
      if (raw->texture == gif->m_gifTextureList[i].m_texture2d) return static_cast<int>(i);
    return -1;
  }
  // Steps `frames` frames; the frames shown, with the step they appeared at.
  std::vector<std::pair<int, int>> Changes(int frames) {
    // Steps are counted from 1 within this call, and the frame already on screen at the start is
    // not reported. A result of {1, 16} means that frame 1 appeared during the 16th step.
    std::vector<std::pair<int, int>> out;
    int last = Shown();
    for (int k = 1; k <= frames; ++k) {
      eng.Step(kDt);
      // The assignment inside the call stores the new frame in the pair and in last together, so a
      // frame is reported once when it appears.
      if (Shown() != last) out.emplace_back(last = Shown(), k);
    }
    return out;
  }
  void UseStreamingAssets(const fs::path& dir) {
    // Starts from the saved profile, so just the folder differs from the real platform.
    PlatformProfile p = saved;
    p.streamingAssetsPath = dir.string();
    Platform::Set(p);
  }

  // Declared first and therefore destroyed last, so the engine outlives the object handle below.
  Engine eng{std::make_shared<VirtualClock>()};
  int listener = 0;
  std::vector<Logged> logs;
  SceneObjectPtr obj;
  // Plain pointers to components on obj. They must not be used once their component is destroyed.
  RawImage* raw = nullptr;
  UniGifImage* gif = nullptr;
  PlatformProfile saved;
};

TEST_F(GifPlayback, LoopCountTwoPlaysTwiceAndStopsOnTheLastFrame) {
  const std::string file = ThreeFrames(2);
  // A transparent colour to start with, so the check for opaque white below proves that showing
  // the GIF sets it.
  raw->color = Color{1, 0, 0, 0};
  gif->SetGifBytes(Bytes(file), true);
  EXPECT_EQ(gif->nowState(), State::Playing);
  EXPECT_EQ(gif->loopCount(), 2);
  EXPECT_EQ(gif->width(), 4);
  EXPECT_EQ(Shown(), 0);
  EXPECT_EQ(raw->color, (Color{1, 1, 1, 1}));

  // 0.25 s a frame is 16 steps.
  std::vector<std::pair<int, int>> want{{1, 16}, {2, 32}, {0, 48}, {1, 64}, {2, 80}};
  // Two plays of three frames make six pictures. The first is up before the stepping starts, which
  // leaves five changes, and the rest of the 200 steps must add none.
  EXPECT_EQ(Changes(200), want);
  EXPECT_EQ(gif->nowState(), State::Ready);
  EXPECT_EQ(gif->m_nowLoopCount, 2);
  EXPECT_EQ(Shown(), 2);

  gif->Play();  // again from the first frame
  EXPECT_EQ(gif->nowState(), State::Playing);
  EXPECT_EQ(Shown(), 0);
  // Play resets the loop counter; otherwise the second run would start with its two loops already
  // used up.
  EXPECT_EQ(gif->m_nowLoopCount, 0);
}

TEST_F(GifPlayback, EndlessGifsLoopUntilStopped) {
  const std::string file = ThreeFrames(0);
  gif->SetGifBytes(Bytes(file), true);
  // 640 steps at 16 steps a frame give 40 changes, which is more than 13 full loops.
  EXPECT_EQ(Changes(64 * 10).size(), 40u);
  EXPECT_EQ(gif->nowState(), State::Playing);
  gif->Stop();
  EXPECT_EQ(gif->nowState(), State::Ready);
  EXPECT_TRUE(Changes(64).empty());
}

TEST_F(GifPlayback, ZeroDelaysAdvanceOneFrameEachEngineFrame) {
  const std::string file = ThreeFrames(0, 0);
  gif->SetGifBytes(Bytes(file), true);
  // A zero delay still waits for the next engine frame. The player moves on by one picture per
  // step and does not run through several at once.
  std::vector<std::pair<int, int>> want{{1, 1}, {2, 2}, {0, 3}, {1, 4}};
  EXPECT_EQ(Changes(4), want);
}

TEST_F(GifPlayback, ResumeKeepsTheDueTimeSoAnOverdueFrameShowsAtOnce) {
  const std::string file = ThreeFrames(0);
  gif->SetGifBytes(Bytes(file), false);
  EXPECT_EQ(gif->nowState(), State::Ready);
  // Without autoplay the GIF is decoded and Ready, but the raw image is left untouched until Play.
  EXPECT_EQ(raw->texture, nullptr);
  gif->Play();
  // Half of frame 0's 16 steps pass before the pause.
  Changes(8);
  gif->Pause();
  EXPECT_EQ(gif->nowState(), State::Pause);
  EXPECT_TRUE(Changes(200).empty());
  gif->Resume();
  // The due time is not moved by the pause, so after 200 paused steps frame 1 shows on the first
  // step, not after the 8 that were left. Frame 2 is timed from that moment: 1 + 16 = 17.
  std::vector<std::pair<int, int>> want{{1, 1}, {2, 17}};
  EXPECT_EQ(Changes(20), want);
  gif->Pause();
  gif->Stop();  // from Pause too
  EXPECT_EQ(gif->nowState(), State::Ready);
}

// A call made in the wrong state logs a warning and leaves the state as it was. The table pairs
// such calls with the states that refuse them.
TEST_F(GifPlayback, MisuseIsLoggedAndIgnored) {
  struct Case {
    void (*call)(UniGifImage&);  // plain functions: GCC's sanitizer misreads calls through member pointers
    State in;
    LogType type;
    const char* text;
  } cases[] = {
      {[](UniGifImage& g) { g.Play(); }, State::None, LogType::Warning, "State is not READY."},
      {[](UniGifImage& g) { g.Play(); }, State::Playing, LogType::Warning, "State is not READY."},
      {[](UniGifImage& g) { g.Pause(); }, State::Ready, LogType::Warning, "State is not Playing."},
      {[](UniGifImage& g) { g.Resume(); }, State::Playing, LogType::Warning, "State is not Pause."},
      {[](UniGifImage& g) { g.Stop(); }, State::Ready, LogType::Warning, "State is not Playing and Pause."},
      {[](UniGifImage& g) { g.Stop(); }, State::None, LogType::Warning, "State is not Playing and Pause."},
  };
  const std::string file = ThreeFrames(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Clear brings the player back to None from whatever the previous case left. SetGifBytes then
    // leads to Playing or Ready, depending on its autoplay argument.
    gif->Clear();
    if (c.in != State::None) gif->SetGifBytes(Bytes(file), c.in == State::Playing);
    ASSERT_EQ(gif->nowState(), c.in);
    logs.clear();
    c.call(*gif);
    EXPECT_TRUE(Has(c.type, c.text));
    EXPECT_EQ(gif->nowState(), c.in);
  }

  gif->SetGifBytes(Bytes(file), false);
  // With no target image Play logs an error instead of a warning, and the player stays Ready
  // although its frames are loaded.
  gif->m_rawImage = {};
  logs.clear();
  gif->Play();
  EXPECT_TRUE(Has(LogType::Error, "Raw Image or GIF Texture is nothing."));
  EXPECT_EQ(gif->nowState(), State::Ready);
}

TEST_F(GifPlayback, ClearDestroysTheFrameTextures) {
  const std::string file = ThreeFrames(0);
  gif->SetGifBytes(Bytes(file), true);
  // These shared pointers keep the textures reachable after the list is emptied. IsDestroyed can
  // then be asked of them: destruction is explicit and does not wait for the last reference.
  std::vector<std::shared_ptr<Texture2D>> held;
  for (auto& f : gif->m_gifTextureList) held.push_back(f.m_texture2d);
  gif->Clear();
  EXPECT_EQ(gif->nowState(), State::None);
  EXPECT_EQ(raw->texture, nullptr);
  EXPECT_TRUE(gif->m_gifTextureList.empty());
  for (auto& t : held) EXPECT_TRUE(t->IsDestroyed());

  // Destroying the component clears as well.
  gif->SetGifBytes(Bytes(file), true);
  // Copied out first, because gif must not be touched after Destroy.
  auto first = gif->m_gifTextureList[0].m_texture2d;
  Destroy(gif);
  eng.Step(kDt);
  EXPECT_TRUE(first->IsDestroyed());
}

TEST_F(GifPlayback, UndecodableBytesReturnToNoneWithTheReason) {
  struct Case {
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"not a gif", "not a readable GIF file"},
      {std::string("GIF89a\xff\xff\xff\xff\x00\x00\x00;", 14), "65535x65535"},
      {ThreeFrames(0).substr(0, 30), "broken"},
  };
  const std::string good = ThreeFrames(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // A working GIF is playing before the bad bytes arrive, so the checks also prove that a failed
    // load takes the old frames and the picture away.
    gif->SetGifBytes(Bytes(good), true);
    logs.clear();
    gif->SetGifBytes(Bytes(c.bytes), true);
    EXPECT_EQ(gif->nowState(), State::None);
    EXPECT_TRUE(Has(LogType::Error, "Gif texture get error."));
    EXPECT_TRUE(Has(LogType::Error, std::string("GIF decoding failed: ")));
    EXPECT_TRUE(Has(LogType::Error, c.reason));
    EXPECT_EQ(raw->texture, nullptr);
    EXPECT_TRUE(gif->m_gifTextureList.empty());
  }
}

// Local names are loaded within the call: the state is checked straight after SetGifFromUrl, with
// no engine step between.
TEST_F(GifPlayback, BareNamesLoadFromTheStreamingAssetsAndNeverLeaveIt) {
  testing_support::TempDir dir;
  const fs::path assets = dir / "StreamingAssets";
  const std::string file = ThreeFrames(0);
  testing_support::WriteFile(assets / "anim.gif", file);
  testing_support::WriteFile(assets / "sub" / "b.gif", ThreeFrames(0, 25, 8, 2));
  // A valid GIF, so when it is refused the reason is its place and not its content.
  testing_support::WriteFile(dir / "outside.gif", file);
  // The link's name lies inside the folder and its target outside. A check of the path text alone
  // would let it through.
  fs::create_symlink(dir / "outside.gif", assets / "link.gif");
  UseStreamingAssets(assets);

  gif->SetGifFromUrl("anim.gif", true);
  EXPECT_EQ(gif->nowState(), State::Playing);
  EXPECT_EQ(gif->width(), 4);
  gif->SetGifFromUrl("sub/b.gif", false);
  EXPECT_EQ(gif->nowState(), State::Ready);
  EXPECT_EQ(gif->width(), 8);

  // Four ways to fail: a direct step up, a step up hidden behind a real subfolder, the link, and a
  // file that does not exist. The absolute path to the same outside file is tried along with them.
  for (const char* bad : {"../outside.gif", "sub/../../outside.gif", "link.gif", "missing.gif"}) {
    SCOPED_TRACE(bad);
    std::string absolute = (dir / "outside.gif").string();
    logs.clear();
    gif->SetGifFromUrl(bad, true);
    EXPECT_EQ(gif->nowState(), State::None);
    EXPECT_TRUE(Has(LogType::Error, "File load error.\n"));
    logs.clear();
    gif->SetGifFromUrl(absolute, true);
    EXPECT_EQ(gif->nowState(), State::None);
    EXPECT_TRUE(Has(LogType::Error, "leaves the streaming assets folder"));
  }
  logs.clear();
  gif->SetGifFromUrl("", true);
  EXPECT_TRUE(Has(LogType::Error, "URL is nothing."));

  // As a scene holds it: fields by name, loaded and played when it starts.
  auto o = SceneObject::Create("from-scene", true);
  o->AddComponentByName("RawImage");
  auto* loaded = static_cast<UniGifImage*>(o->AddComponentByName("UniGifImage"));
  // Fields are set before the first step, because the load on start happens in that step.
  ComponentRegistry::Instance().SetFields(
      *loaded, nlohmann::json{{"m_loadOnStart", true}, {"m_loadOnStartUrl", "anim.gif"}, {"m_filterMode", 0}, {"m_wrapMode", 0}});
  // An unknown wrap value throws. The checks below still find the earlier Repeat, so the failed
  // call has not changed the field.
  EXPECT_THROW(ComponentRegistry::Instance().SetFields(*loaded, nlohmann::json{{"m_wrapMode", 3}}), std::runtime_error);
  eng.Step(kDt);
  EXPECT_EQ(loaded->nowState(), State::Playing);
  EXPECT_EQ(loaded->m_gifTextureList[0].m_texture2d->filterMode, FilterMode::Point);
  EXPECT_EQ(loaded->m_gifTextureList[0].m_texture2d->wrapMode, TextureWrapMode::Repeat);
}

TEST_F(GifPlayback, OnAndroidTheStreamingAssetsAreAFolderOfThePackage) {
  testing_support::TempDir dir;
  const std::string apk = (dir / "game.apk").string();
  zipFile zip = zipOpen64(apk.c_str(), APPEND_STATUS_CREATE);
  ASSERT_TRUE(zip);
  // The lambda returns nothing because the ASSERT_ macros leave by a plain return. Method 0 stores
  // the entry as it is, and the deflated one uses level 6.
  auto add = [&](const char* name, const std::string& data, int method) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, method, method ? 6 : 0, 0), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
  };
  add("assets/anim.gif", ThreeFrames(0), 0);
  add("assets/sub/b.gif", ThreeFrames(0, 25, 8, 2), Z_DEFLATED);
  // Sits beside the assets folder in the archive, where "../outside.gif" would lead.
  add("outside.gif", ThreeFrames(0), 0);
  // The archive's directory is written on closing, so the package cannot be read before this.
  ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
  PlatformProfile p = saved;
  p.platform = RuntimePlatform::Android;
  // The folder is named by a jar URL: the package's path, then "!/" and the folder inside it.
  p.streamingAssetsPath = "jar:file://" + apk + "!/assets";
  Platform::Set(p);

  gif->SetGifFromUrl("anim.gif", true);
  EXPECT_EQ(gif->nowState(), State::Playing);
  EXPECT_EQ(gif->width(), 4);
  // This entry is deflated while anim.gif is stored, so both kinds are read. The width of 8 tells
  // them apart.
  gif->SetGifFromUrl("sub/b.gif", true);
  EXPECT_EQ(gif->nowState(), State::Playing);
  EXPECT_EQ(gif->width(), 8);
  struct Case {
    const char* value;
    // The error for a missing file names the entry inside the package, with the assets folder in
    // front.
    const char* error;
  } cases[] = {{"../outside.gif", "leaves the streaming assets folder"}, {"missing.gif", "no assets/missing.gif"}};
  for (const Case& c : cases) {
    logs.clear();
    gif->SetGifFromUrl(c.value, true);
    EXPECT_EQ(gif->nowState(), State::None);
    EXPECT_TRUE(Has(LogType::Error, "File load error.\n"));
    EXPECT_TRUE(Has(LogType::Error, c.error)) << c.value;
  }
}

TEST_F(GifPlayback, UrlsAreDownloadedThroughWebRequests) {
  testing_support::net::FaultServer server;
  server.SetFile("anim.gif", ThreeFrames(2, 25, 16, 9));
  server.SetFile("bad.gif", ThreeFrames(0));
  server.SetFault(testing_support::net::Fault::Status500, -1, "bad.gif");
  // This file downloads without trouble but holds just the signature, so its failure comes from
  // decoding and not from the request.
  server.SetFile("broken.gif", "GIF89a");

  gif->SetGifFromUrl(server.url() + "/anim.gif", true);
  EXPECT_EQ(gif->nowState(), State::Loading);
  // A second call while Loading is refused with a warning. The request count of 1 below shows that
  // it did not reach the server.
  gif->SetGifFromUrl(server.url() + "/anim.gif", true);
  EXPECT_TRUE(Has(LogType::Warning, "Already loading."));
  // The wait ends as soon as the state changes and gives up after 10 steps, so a stuck download
  // fails the test instead of hanging it.
  for (int i = 0; i < 10 && gif->nowState() == State::Loading; ++i) eng.Step(kDt);
  EXPECT_EQ(gif->nowState(), State::Playing);
  EXPECT_EQ(gif->width(), 16);
  EXPECT_EQ(gif->height(), 9);
  EXPECT_EQ(server.RequestCount(), 1);

  struct Case {
    const char* name;
    const char* error;
  } cases[] = {{"bad.gif", "HTTP 500"}, {"none.gif", "HTTP 404"}, {"broken.gif", "Gif texture get error."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    gif->SetGifFromUrl(server.url() + "/" + c.name, true);
    for (int i = 0; i < 10 && gif->nowState() == State::Loading; ++i) eng.Step(kDt);
    EXPECT_EQ(gif->nowState(), State::None);
    EXPECT_TRUE(Has(LogType::Error, c.error));
  }
  EXPECT_TRUE(Has(LogType::Error, "Gif texture get error."));
}

TEST_F(GifPlayback, TheAspectRatioFollowsTheGif) {
  auto* aspect = obj->AddComponent<GifAspectRatio>();
  gif->m_imgAspectCtrl = Ref<GifAspectRatio>(aspect);
  obj->rectTransform()->sizeDelta = {200, 50};
  const std::string file = ThreeFrames(0, 25, 16, 9);
  gif->SetGifBytes(Bytes(file), true);
  // The width leads: 200 * 9 / 16 = 112.5. The height follows within SetGifBytes, before a step is
  // made.
  EXPECT_FLOAT_EQ(obj->rectTransform()->rect().height, 112.5f);
  EXPECT_FLOAT_EQ(obj->rectTransform()->rect().width, 200.0f);
  // Later layout changes keep the proportions.
  obj->rectTransform()->sizeDelta = {32, 5};
  eng.Step(kDt);
  // 32 * 9 / 16 = 18, now worked out during the step after the layout change.
  EXPECT_FLOAT_EQ(obj->rectTransform()->rect().height, 18.0f);
  aspect->m_mode = GifAspectRatio::Mode::HeightControlsWidth;
  obj->rectTransform()->sizeDelta = {1, 90};
  eng.Step(kDt);
  // In this mode the height leads: 90 * 16 / 9 = 160.
  EXPECT_FLOAT_EQ(obj->rectTransform()->rect().width, 160.0f);
}

TEST_F(GifPlayback, ExtGifPlayerPlaysItsTextAssetAndHidesTheImageUntilThen) {
  struct Case {
    std::string bytes;
    State state;
    float alpha;
  } cases[] = {{ThreeFrames(0), State::Playing, 1.0f}, {"broken", State::None, 0.0f}};
  for (const Case& c : cases) {
    auto o = SceneObject::Create("ext", true);
    auto* r = o->AddComponent<RawImage>();
    // The image starts opaque, so an alpha of 0 after the broken asset must have been set by the
    // player.
    r->color = Color{0.5f, 0.5f, 0.5f, 1};
    auto* ext = o->AddComponent<ExtGifPlayer>();
    auto* g = o->AddComponent<UniGifImage>();  // starts after the player
    ext->gif = std::make_shared<TextAsset>("anim", std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
    eng.Step(kDt);
    EXPECT_EQ(g->nowState(), c.state);
    EXPECT_FLOAT_EQ(r->color.a, c.alpha);
    EXPECT_EQ(r->texture != nullptr, c.state == State::Playing);
  }
}

TEST_F(GifPlayback, ScriptsDriveThePlayer) {
  lua::LinkEngineBindings();
  lua::State state;
  state.InstallBindings();
  const std::string file = ThreeFrames(2, 25, 16, 9);
  // Pushed with its length, because GIF data contains zero bytes that would end a C string.
  lua_pushlstring(state.L(), file.data(), file.size());
  lua_setglobal(state.L(), "GIF");
  // The results and gif are globals so that the C++ side and the later script can reach them; o
  // and raw stay local to this chunk.
  state.DoString(R"(
    local o = SceneObject.New('scripted')
    local raw = o:AddComponent('RawImage')
    gif = o:AddComponent('UniGifImage')
    gif.m_rawImage = raw
    gif:SetGifBytes(GIF)
    playing = gif.nowState == UniGifImage.State.Playing
    size = gif.width .. 'x' .. gif.height .. '/' .. gif.loopCount .. '/' .. gif.frameCount
    gif:Pause()
    paused = gif.nowState == UniGifImage.State.Pause
    gif:Resume()
  )");
  // Pops what it pushed, which keeps the Lua stack level between checks. A global that was not set
  // reads as false.
  auto boolean = [&](const char* name) {
    lua_getglobal(state.L(), name);
    bool v = lua_toboolean(state.L(), -1);
    lua_pop(state.L(), 1);
    return v;
  };
  EXPECT_TRUE(boolean("playing"));
  EXPECT_TRUE(boolean("paused"));
  lua_getglobal(state.L(), "size");
  // Compared before the pop, because the string pointer is sure to be valid just while the value
  // is on the stack.
  EXPECT_STREQ(lua_tostring(state.L(), -1), "16x9/2/3");
  lua_pop(state.L(), 1);
  // Two loops of three frames take 2 * 3 * 16 = 96 steps, so 100 are enough to finish.
  for (int i = 0; i < 100; ++i) eng.Step(kDt);
  state.DoString("ready = gif.nowState == UniGifImage.State.Ready and gif.m_nowLoopCount == 2");
  EXPECT_TRUE(boolean("ready"));
}

// Uses the base fixture for its engine and clock; the GIF player made there stays idle.
class SpriteSequence : public GifPlayback {
 protected:
  // Three sprites of different sizes and pivots from one sheet, a quarter second each.
  SpriteGIF* Make(bool loop) {
    auto sheet = std::make_shared<Texture2D>(64, 16);
    o = SceneObject::Create("seq", true);
    // Kept inactive while the options and frames are filled in, so that waking finds the complete
    // sequence.
    o->SetActive(false);
    image = o->AddComponent<Image>();
    seq = o->AddComponent<SpriteGIF>();
    seq->Loop = loop;
    seq->UseSpritePivot = true;
    // Frame i is 10 + 4i wide and 8 + i high with pivot x 0.1i, so size and pivot both tell which
    // frame was applied. The last one ends at 40 + 18 = 58, inside the 64 pixel sheet.
    for (int i = 0; i < 3; ++i)
      seq->frames.push_back({std::make_shared<Sprite>(sheet, Rect{i * 20.0f, 0, 10.0f + i * 4, 8.0f + i},
                                                      glm::vec2(0.1f * i, 0.5f)),
                             0.25f});
    o->SetActive(true);  // wakes: frame 0 shows
    return seq;
  }
  int Current() const {
    for (size_t i = 0; i < seq->frames.size(); ++i)
      if (image->sprite == seq->frames[i].sprite) return static_cast<int>(i);
    return -1;
  }
  void Run(int steps) {
    for (int i = 0; i < steps; ++i) eng.Step(kDt);
  }
  SceneObjectPtr o;
  Image* image = nullptr;
  SpriteGIF* seq = nullptr;
};

TEST_F(SpriteSequence, LoopingSequencesWrapAndOthersStopOnTheirLastFrame) {
  for (bool loop : {true, false}) {
    SCOPED_TRACE(loop);
    Make(loop);
    EXPECT_FLOAT_EQ(seq->total, 0.75f);
    EXPECT_TRUE(seq->playing);
    EXPECT_EQ(Current(), 0);
    EXPECT_FLOAT_EQ(o->rectTransform()->rect().width, 10.0f);
    Run(24);  // 0.375 s
    EXPECT_EQ(Current(), 1);
    EXPECT_FLOAT_EQ(o->rectTransform()->rect().width, 14.0f);
    EXPECT_FLOAT_EQ(o->rectTransform()->rect().height, 9.0f);
    EXPECT_FLOAT_EQ(o->rectTransform()->pivot.x, 0.1f);
    // 40 steps in all, 0.625 s, which falls in the third quarter second.
    Run(16);
    EXPECT_EQ(Current(), 2);
    Run(16);  // 0.875 s
    // 56 steps are 0.875 s, past the total of 0.75. A loop wraps to 0.125 s, in frame 0; the other
    // sequence stops and keeps frame 2.
    EXPECT_EQ(Current(), loop ? 0 : 2);
    EXPECT_EQ(seq->playing, loop);
    Run(64);
    EXPECT_EQ(seq->playing, loop);
  }
}

TEST_F(SpriteSequence, SetFrameStopsOnThatFrame) {
  Make(true);
  // Switched off after waking, so the object still has frame 0's width of 10. Frame 2 would have
  // made it 18.
  seq->UseSpriteSize = false;
  seq->SetFrame(2);
  EXPECT_FALSE(seq->playing);
  EXPECT_EQ(Current(), 2);
  EXPECT_FLOAT_EQ(o->rectTransform()->rect().width, 10.0f);  // size not taken
  Run(64);
  EXPECT_EQ(Current(), 2);
  seq->Play();
  EXPECT_TRUE(seq->playing);
  // Play starts over from frame 0 and does not go on from the frame that SetFrame chose.
  EXPECT_EQ(seq->index, 0);
}

}  // namespace
