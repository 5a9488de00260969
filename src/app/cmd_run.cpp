// pethost run DIR_OR_PACKAGE: boots a package the way a phone does, then runs frames.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/boot_report.h"
#include "app/game_test.h"
#include "app/commands.h"
#include "app/package.h"
#include "app/registration.h"
#include "app/run_audio.h"
#include "engine/assets/asset_bundle.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/gui/gui.h"
#include "engine/platform/window.h"
#include "engine/render/gl_context.h"
#include "engine/render/render_system.h"
#include "engine/platform/preferences.h"
#include "engine/ui/input_script.h"
#include "engine/ui/ui_dump.h"
#include "resource/ResourceManager.h"
#include "shell/AppConst.h"
#include "shell/Facade.h"
#include "lua/LuaManager.h"
#include "shell/GameManager.h"
#include "shell/LoadingUIManager.h"
#include "util/log/LogSystem.h"

namespace {

namespace fs = std::filesystem;
using com::Log::plugin::BaseLogSystem;

// Boots a game package in this process, steps frames until a limit, a test, the window or the game
// ends the run, then prints a summary and turns the outcome into an exit status. The registration
// at the end parses the options into a RunArgs for Run. Run checks the input script, size and
// settings first, then sets up platform, logging and preferences, then makes a rendering context,
// and only then builds the engine, adds its hooks and loads the first scene. Its loop feeds
// FrameShots, FrameFigures and PanelWatcher after each step, and what the summary needs is copied
// out before the engine is destroyed.
constexpr int kMaxWorkerThreads = 64;

struct RunArgs {
  std::string target;
  std::string platform;
  std::string data;
  std::string profile;
  std::string settings;
  // Negative means not given, here and for the two limits below. Zero is a real limit: with
  // --frames 0 the loop ends before its first step.
  int frames = -1;
  double seconds = -1;
  double afterInit = -1;
  bool virtualClock = false;
  bool strict = false;
  std::string screenshot;
  // Counted like the loop's own frame counter, which is 1 after the first step. Empty while a
  // screenshot file is set means the last frame is wanted.
  std::vector<int> screenshotAt;
  bool window = false;
  app::AudioRunOptions audio;
  std::string size;   // "WxH"
  std::string input;  // scripted input file
  // Compared with the engine's frameCount, not with the loop's counter that the screenshots use. A
  // negative value adds no hook.
  int dumpUiFrame = -1;
  bool debugOverlay = false;  // the resource debugger from the first frame
  bool watch = false;  // live reload of loose scripts and assets (editor platform)
  std::string test;    // FILE:NAME, one test of `pethost test`
  app::GameTestOptions testOptions;
};

// Frames, screenshots and the figures the summary prints about them.
class FrameShots {
 public:
  explicit FrameShots(const RunArgs& args) : file_(args.screenshot), at_(args.screenshotAt) {}

  // Where frame `n` goes, or empty. One frame named: FILE itself; several: FILE-<frame>.png.
  std::string PathFor(int frame) const {
    if (file_.empty() || std::find(at_.begin(), at_.end(), frame) == at_.end()) return {};
    if (at_.size() == 1) return file_;
    // With FILE out/shot.png and frames 10 and 20 asked for, frame 20 goes to out/shot-20.png. The
    // suffix depends on how many frames were asked for, not on how many get written.
    fs::path p(file_);
    return (p.parent_path() / (p.stem().string() + "-" + std::to_string(frame) + p.extension().string())).string();
  }
  bool wantsLast() const { return !file_.empty() && at_.empty(); }
  // Writes the frame; false (with the reason printed) when it cannot.
  bool Save(engine::RenderSystem& rs, const std::string& path, int frame) {
    // The exception stops here so that one failed picture does not end the run. The failure is
    // remembered in failed_, and Run turns it into status 4 at the end.
    try {
      rs.SaveFramePng(path);
      std::printf("pethost: frame %d written to %s (%dx%d)\n", frame, path.c_str(), rs.frameWidth(), rs.frameHeight());
      ++written_;
      return true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pethost: screenshot of frame %d failed: %s\n", frame, e.what());
      failed_ = true;
      return false;
    }
  }
  // Called once the loop is over, for a requested frame the run never reached. It counts as a
  // failure just like a picture that could not be written.
  void Missed(int frame, int ran) {
    std::fprintf(stderr, "pethost: no screenshot of frame %d: the run stopped after %d frames\n", frame, ran);
    failed_ = true;
  }
  bool failed() const { return failed_; }
  int written() const { return written_; }

 private:
  std::string file_;
  std::vector<int> at_;
  int written_ = 0;
  bool failed_ = false;
};

// Running totals over the stepped frames, with times in seconds. The sums are 64-bit because
// per-frame counts add up over a long run. The averages are divided out in the summary, which
// first checks that frames is above zero.
struct FrameFigures {
  int frames = 0;
  double total = 0, worst = 0;
  int64_t drawCalls = 0, triangles = 0;
  int lastDrawCalls = 0;
  int64_t lastTriangles = 0;
  void Add(double seconds, const engine::RenderStats& s) {
    ++frames;
    total += seconds;
    worst = std::max(worst, seconds);
    drawCalls += s.drawCalls;
    triangles += s.triangles;
    lastDrawCalls = s.drawCalls;
    lastTriangles = s.triangles;
  }
};

// "WxH" with positive whole numbers.
bool ParseSize(const std::string& s, int& w, int& h) {
  size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  try {
    size_t a = 0, b = 0;
    w = std::stoi(s.substr(0, x), &a);
    h = std::stoi(s.substr(x + 1), &b);
    // Both numbers must use up their whole part. In "1920x1080" the x is at 4, so a must be 4 and
    // b must be 9 - 4 - 1 = 4; "1920x1080p" fails because b is 4 where 5 is needed. An empty part
    // makes stoi throw. On false, w and h may already have been overwritten, so the caller must
    // not use them.
    return a == x && b == s.size() - x - 1 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
  } catch (const std::exception&) {
    return false;
  }
}

// Prints the loading panel's text and progress whenever they change.
class PanelWatcher {
 public:
  // Meant to be called after each frame. The panel, its text and its slider may each be absent: no
  // panel prints nothing, and a missing slider is stored as -1, which selects the line without a
  // percentage. A slider at 0.5 is printed as 50%.
  void Check() {
    auto* ui = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::LoadingUIManager>("LoadingUIManager");
    if (!ui) return;
    std::string text = ui->text ? ui->text->text() : "";
    float value = ui->slider ? ui->slider->value() : -1.0f;
    if (seen_ && text == text_ && value == value_) return;
    seen_ = true;
    text_ = text;
    value_ = value;
    if (value >= 0) std::printf("[loading] %3.0f%% %s\n", value * 100.0f, text.c_str());
    else std::printf("[loading] %s\n", text.c_str());
    std::fflush(stdout);
  }

 private:
  // Makes the first panel print even when it has no text and no slider, a state that equals the
  // initial values of the two fields below.
  bool seen_ = false;
  std::string text_;
  float value_ = -1;
};

// A restart asked for by the game: the same command again, from scratch, in this process's place.
void Restart() {
  // The kernel gives the arguments here as one block, each ended by a zero byte. Splitting on that
  // byte rather than on spaces keeps arguments with spaces whole, and keeps empty ones: the bytes
  // a, 0, 0, b, 0 give "a", "" and "b".
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> parts;
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    parts.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  // These pointers lead into the strings held by parts, so parts must stay unchanged until execv.
  // The null pointer added after them marks the end of the list, as execv requires.
  for (auto& p : parts) argv.push_back(p.data());
  argv.push_back(nullptr);
  std::printf("pethost: restarting\n");
  // execv replaces the process image without flushing stdio, so text still in the buffer would be
  // lost.
  std::fflush(stdout);
  ::execv("/proc/self/exe", argv.data());
  // Reached only when execv fails, because it does not return on success. Control then goes back
  // to Run, which still works out its normal exit status.
  std::fprintf(stderr, "pethost: restart failed: %s\n", std::strerror(errno));
}

// Returns the exit status: 2 when the input, settings, audio, test name or first scene cannot be
// used, 5 when there is no way to render, 3 when --strict finds the boot not running, 4 when a
// screenshot is missing, and otherwise the test's status, which is 0 without a test.
int Run(const RunArgs& args) {
  app::PackageLayout pkg = app::DescribePackage(args.target);
  engine::RuntimePlatform platform = pkg.isApk ? engine::RuntimePlatform::Android : engine::RuntimePlatform::Desktop;
  if (!args.platform.empty()) platform = engine::ParsePlatform(args.platform);
  std::string data = args.data.empty() ? (fs::current_path() / "pethost-data").string() : args.data;

  // Scripted input is checked before anything boots: a bad file is reported as file:line.
  engine::InputScript inputScript;
  if (!args.input.empty()) {
    std::ifstream in(args.input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "pethost: cannot read the input file %s\n", args.input.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::string> errors;
    inputScript = engine::InputScript::Parse(text.str(), args.input, errors);
    for (const auto& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    // Parse collects its errors in a list, so all of them are printed before the run gives up.
    if (!errors.empty()) return 2;
  }
  int width = 0, height = 0;
  if (!args.size.empty() && !ParseSize(args.size, width, height)) {
    std::fprintf(stderr, "pethost: --size wants WxH with positive whole numbers, not '%s'\n", args.size.c_str());
    return 2;
  }

  // A local copy that later sources overwrite in turn: the default screen, the profile file, then
  // --size. Changes to it have no effect elsewhere until Platform::Set is called with it.
  engine::PlatformProfile profile = engine::Platform::Current();
  // A run is a landscape 1920x1080 screen unless the profile or --size says otherwise.
  profile.screenWidth = 1920;
  profile.screenHeight = 1080;
  if (!args.profile.empty()) engine::Platform::LoadProfileFile(args.profile, profile);
  // ParseSize accepts only positive numbers, so a width still at 0 means --size was not given.
  if (width > 0) {
    profile.screenWidth = width;
    profile.screenHeight = height;
  }
  app::ApplyPackagePaths(pkg, platform, data, profile);
  fs::create_directories(profile.persistentDataPath);
  engine::Platform::Set(profile);
  if (!args.settings.empty()) LuaFramework::RunSettings::LoadFile(args.settings);
  if (args.watch) {
    // Only the editor platform reads loose scripts and assets; packages have nothing to watch.
    if (platform != engine::RuntimePlatform::Editor) {
      std::fprintf(stderr, "pethost: --watch needs --platform editor (it reloads the loose scripts and assets)\n");
      return 2;
    }
    LuaFramework::RunSettings::Set("watch", "true");
  }
  // Comes after the settings file is loaded and the watch entry is written, so both are in place
  // when the settings are applied.
  app::ApplyRunSettings();
  if (LuaFramework::RunSettings::Has("workerThreads")) {
    // Worker threads for bundle opens; a virtual-clock run gives the same frames with any count.
    const std::string value = LuaFramework::RunSettings::Get("workerThreads");
    // -1 stands for an unusable value and falls through to the range check below. "8x" parses as 8
    // but uses one of two characters, so it is reset to -1; text that is no number makes stoi
    // throw and leaves -1 in place. Zero is accepted.
    int n = -1;
    try {
      size_t used = 0;
      n = std::stoi(value, &used);
      if (used != value.size()) n = -1;
    } catch (const std::exception&) {
    }
    if (n < 0 || n > kMaxWorkerThreads) {
      std::fprintf(stderr, "pethost: the setting workerThreads must be a whole number from 0 to %d, not '%s'\n",
                   kMaxWorkerThreads, value.c_str());
      return 2;
    }
    engine::AssetSystem::SetWorkerCount(n);
  }
  LuaFramework::AppConst::InitFromPlatform();
  LuaFramework::LuaConst::InitFromPlatform();

  // Every log line is printed as it is written, whatever the engine console does.
  BaseLogSystem::Configure(profile.persistentDataPath, platform == engine::RuntimePlatform::IOS);
  // Set while DefaultOutput runs, so that a line it passes on to the engine console is not printed
  // a second time by the sink or the listener below. It is per thread, so a console message that
  // another thread writes at the same moment still gets through. Being static, it can be used by
  // these lambdas without a capture.
  static thread_local bool inLogOutput = false;
  BaseLogSystem::OnOutput = [](com::Log::plugin::Log_Type type, const std::string& line) {
    // Compared before DefaultOutput is called, since that call may change LastMsg. A line equal to
    // the last message is still passed on, but not printed here again.
    bool fresh = line != BaseLogSystem::LastMsg;
    inLogOutput = true;
    BaseLogSystem::DefaultOutput(type, line);
    inLogOutput = false;
    if (fresh && BaseLogSystem::Check(1)) {
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
  };
  engine::Console::SetSink([](engine::LogType, std::string_view m) {
    if (inLogOutput) return;  // already printed as a log line
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::printf("[console] %.*s\n", static_cast<int>(m.size()), m.data());
    std::fflush(stdout);
  });
  // The boot switches the engine console off on phones; its errors are still worth seeing here.
  engine::Console::AddListener([](std::string_view m, std::string_view stack, engine::LogType type) {
    // While the console is enabled this listener stays silent and leaves the printing to the sink;
    // otherwise errors would appear twice.
    if (engine::Console::Enabled() || inLogOutput) return;
    if (type != engine::LogType::Error && type != engine::LogType::Exception) return;
    std::printf("[console] %.*s%s%.*s\n", static_cast<int>(m.size()), m.data(), stack.empty() ? "" : "\n",
                static_cast<int>(stack.size()), stack.data());
    std::fflush(stdout);
  });
  engine::Preferences::Open(profile.persistentDataPath);
  engine::Platform::SetOpenURLHandler([](const std::string& url) {
    std::printf("[open-url] %s\n", url.c_str());
    std::fflush(stdout);
  });

  std::shared_ptr<engine::Clock> clock;
  if (args.virtualClock) clock = std::make_shared<engine::VirtualClock>();
  else clock = std::make_shared<engine::RealClock>();
  auto wallStart = std::chrono::steady_clock::now();
  // This and the values below are declared outside the engine's block because the summary prints
  // them after the engine is gone. The -1 in initOk and luaHeap means the value was never
  // obtained, and the summary then leaves out that line.
  int frames = 0;
  std::string step;
  double initOk = -1;
  size_t bundlesOpen = 0;
  int64_t luaHeap = -1;
  FrameShots shots(args);
  FrameFigures figures;
  // The renderer's context: the window, or the headless display.
  std::unique_ptr<engine::Window> window;
  std::unique_ptr<engine::GLContext> headless;
  // Does not own anything: it points to whichever of the two objects above was created. Both are
  // declared outside the engine's block, so the context outlives the renderer that is built on it.
  engine::GLContext* context = nullptr;
  try {
    if (args.window) {
      // The window is asked for at no more than 1280x800, so the default 1920x1080 screen asks for
      // exactly that. The size it really got is then written back to the profile and published
      // again, so that game and renderer work with the same dimensions.
      window = engine::Window::Open("pethost - " + pkg.path, std::min(profile.screenWidth, 1280),
                                    std::min(profile.screenHeight, 800));
      profile.screenWidth = window->width();
      profile.screenHeight = window->height();
      engine::Platform::Set(profile);
      context = window.get();
    } else {
      headless = engine::HeadlessContext::Create();
      context = headless.get();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pethost: cannot render: %s\n", e.what());
    return 5;
  }
  std::string audioLine;
  int testStatus = 0;
  {
    // The closing brace of this block destroys the engine and all that is attached to it. Locals
    // go in reverse order, so the GUI and the renderer, declared later, are destroyed before the
    // engine they were attached to.
    engine::Engine engine(clock);
    app::RegisterAllComponents();
    app::InstallFrameSteps(engine);
    std::unique_ptr<engine::RenderSystem> renderer;
    try {
      renderer = std::make_unique<engine::RenderSystem>(*context);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pethost: cannot render: %s\n", e.what());
      return 5;
    }
    renderer->SetFrameSize(profile.screenWidth, profile.screenHeight);
    renderer->Attach(engine);
    // The immediate-mode GUI (error window, resource debugger) draws above everything.
    engine::GuiSystem gui;
    gui.Attach(engine, renderer.get());
    if (args.debugOverlay) com::corvel::plugin::res::ResourceManager::Singleton().ShowDebuger(true);
    // A change counter rather than a size: the loop compares it with the window's current value to
    // notice a resize.
    int windowSize = window ? window->sizeVersion() : 0;
    // Frame time is the frame's work, from the input phase to the end of the frame, without the
    // wait for the next frame slot.
    std::chrono::steady_clock::time_point frameStart;
    // Written by the end-of-frame hook and read by the loop straight after the step, so each value
    // is added to the figures for its own frame.
    double frameSeconds = 0;
    engine.AddHook(engine::Phase::Input, [&] { frameStart = std::chrono::steady_clock::now(); });
    engine.AddHook(engine::Phase::EndOfFrame, [&] {
      frameSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - frameStart).count();
    });
    std::unique_ptr<app::RunAudio> audio;
    try {
      audio = std::make_unique<app::RunAudio>(engine, args.audio, args.window);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pethost: %s\n", e.what());
      return 2;
    }
    // Fed first in each frame's input phase, before the UI's event system reads the input.
    if (!inputScript.actions().empty())
      engine.AddHook(engine::Phase::Input, [&] {
        // Looked up on each frame rather than once, because resizing the window changes the screen
        // size during the run.
        const auto& screen = engine::Platform::Current();
        inputScript.Apply(engine.time().frameCount, static_cast<float>(screen.screenWidth), static_cast<float>(screen.screenHeight));
      });
    if (args.dumpUiFrame >= 0)
      engine.AddHook(engine::Phase::EndOfFrame, [&] {
        if (engine.time().frameCount != args.dumpUiFrame) return;
        std::printf("%s\n", engine::DumpUi(engine).c_str());
        std::fflush(stdout);
      });
    std::unique_ptr<app::GameTestRun> test;
    if (!args.test.empty()) {
      app::GameTestOptions options = args.testOptions;
      // The last colon separates the two, so the file path may contain colons: "a:b.txt:login"
      // gives the file "a:b.txt" and the test "login". Without a colon the name stays empty and
      // the argument is rejected.
      const size_t colon = args.test.rfind(':');
      options.file = args.test.substr(0, colon);
      options.name = colon == std::string::npos ? "" : args.test.substr(colon + 1);
      if (options.name.empty()) {
        std::fprintf(stderr, "pethost: --test wants FILE:NAME, not '%s'\n", args.test.c_str());
        return 2;
      }
      test = std::make_unique<app::GameTestRun>(engine, std::move(options));
    }
    std::printf("pethost: booting %s as %s (data %s)\n", pkg.path.c_str(), engine::ToString(platform),
                profile.persistentDataPath.c_str());
    try {
      // For an .apk the scene is named as package path, "!/" and inner path, as with an entry
      // inside an archive.
      engine::LoadSceneText(engine, app::ReadFirstScene(pkg), pkg.isApk ? pkg.path + "!/" + pkg.firstScene : pkg.firstScene);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pethost: cannot load the first scene: %s\n", e.what());
      return 2;
    }
    PanelWatcher watcher;
    // Asked before each step. A finished test or an elapsed --after-init ends the run early;
    // otherwise the frame limit decides alone if there is one, and the time limit, 5 seconds by
    // default, if not. With --after-init 2, an init at 1.5 s ends the run at 3.5 s, but an init at
    // 4 s is cut off by the default limit at 5 s.
    auto done = [&] {
      if (test && test->finished()) return true;
      if (args.afterInit >= 0) {
        auto* gm = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::GameManager>("GameManager");
        if (gm && gm->initOkTime() >= 0 && engine.realtimeSinceStartup() >= gm->initOkTime() + args.afterInit) return true;
      }
      if (args.frames >= 0) return frames >= args.frames;
      double limit = args.seconds >= 0 ? args.seconds : 5.0;
      return engine.realtimeSinceStartup() >= limit;
    };
    // Scripts may quit the game or ask for a restart; both end the frame loop.
    while (!done() && !engine.quitting() && !engine::Platform::RestartRequested()) {
      if (window) {
        // A false result leaves the loop in the ordinary way, so the screenshot, the shutdown and
        // the summary still follow.
        if (!window->PumpEvents()) break;
        if (window->sizeVersion() != windowSize) {
          // The screen follows the window.
          windowSize = window->sizeVersion();
          auto p = engine::Platform::Current();
          p.screenWidth = window->width();
          p.screenHeight = window->height();
          // Platform and renderer are updated together and before the step, so the coming frame is
          // laid out and drawn at one size.
          engine::Platform::Set(p);
          renderer->SetFrameSize(window->width(), window->height());
        }
      }
      if (args.virtualClock) {
        // Each step advances by one frame at the target rate, however long the work takes: a
        // target of 30 gives steps of 1/30 s, and an unset target falls back to 60.
        int fps = engine.time().targetFrameRate > 0 ? engine.time().targetFrameRate : 60;
        engine.Step(1.0 / fps);
      } else {
        // Checked before each tick and not just once, because the rate can be changed while the
        // game runs.
        if (engine.time().targetFrameRate <= 0) engine.time().targetFrameRate = 60;
        engine.TickPaced();
      }
      // Raised after the step, so the first completed frame is number 1, which is how
      // --screenshot-at counts.
      ++frames;
      figures.Add(frameSeconds, renderer->frameStats());
      if (std::string path = shots.PathFor(frames); !path.empty()) shots.Save(*renderer, path, frames);
      if (window) renderer->Present();
      watcher.Check();
      if (test) test->AfterFrame(*renderer);
    }
    // After the loop, so frames is now the number of the last completed frame.
    if (shots.wantsLast()) shots.Save(*renderer, args.screenshot, frames);
    // If 300 was asked for and the run ended after 250 frames, this reports it and the exit status
    // shows the failure.
    for (int at : args.screenshotAt)
      if (at > frames) shots.Missed(at, frames);
    // A boot that did not get to the running state says where it stopped and what it waits for.
    const std::string bootWait = app::DescribeBootWait();
    if (test) testStatus = test->Report(frames, bootWait);
    if (const std::string& why = bootWait; !why.empty())
      com::Log::plugin::log::LogSystem::WarnT("", "The run ended after {0} frames before the boot was running: {1}", frames,
                                             why);
    // The bundle count and the Lua heap are taken before Quit, so they describe the running game
    // and not what is left after shutdown.
    bundlesOpen = engine::AssetBundle::GetAllLoadedAssetBundles().size();
    if (auto* lua = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::LuaManager>("LuaManager"))
      luaHeap = lua->HeapBytes();
    engine.Quit();
    if (auto* gm = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::GameManager>("GameManager")) {
      // Copied into the outer variables because the summary is printed after this block. If there
      // is no manager, step stays empty, which also fails --strict.
      step = gm->bootStep();
      initOk = gm->initOkTime();
    }
    engine::Preferences::Save();
    // The text must be fetched before the reset on the next line destroys the audio object.
    audioLine = audio->Summary();
    audio.reset();
  }
  // Closed only after the engine's block, so the preferences stay open while the engine's objects
  // are being destroyed.
  engine::Preferences::Close();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  std::printf("pethost: summary\n");
  std::printf("  boot step:       %s\n", step.empty() ? "(no game manager)" : step.c_str());
  if (initOk >= 0) std::printf("  Game.OnInitOK:   %.3f s after start\n", initOk);
  std::printf("  frames run:      %d in %.2f s wall time\n", frames, wall);
  std::printf("  bundles open:    %zu\n", bundlesOpen);
  if (luaHeap >= 0) std::printf("  Lua heap:        %.1f KiB\n", luaHeap / 1024.0);
  if (figures.frames > 0) {
    std::printf("  draw calls:      %d in the last frame, %.1f a frame on average\n", figures.lastDrawCalls,
                static_cast<double>(figures.drawCalls) / figures.frames);
    std::printf("  triangles:       %lld in the last frame, %.1f a frame on average\n",
                static_cast<long long>(figures.lastTriangles), static_cast<double>(figures.triangles) / figures.frames);
    // The figures are in seconds, hence the factor of 1000.
    std::printf("  frame time:      %.2f ms mean, %.2f ms worst\n", figures.total / figures.frames * 1000,
                figures.worst * 1000);
  }
  if (!audioLine.empty()) std::printf("  audio:           %s\n", audioLine.c_str());
  std::printf("  log file:        %s\n", BaseLogSystem::FileOpen() ? BaseLogSystem::StrLogPath.c_str() : "(none)");
  std::fflush(stdout);
  // Comes after the summary is flushed and the engine is gone. If the restart works, none of the
  // statuses below is returned.
  if (engine::Platform::RestartRequested()) Restart();
  // The order sets the priority: a boot that stopped short hides a failed screenshot, and a failed
  // screenshot hides the test's status.
  if (args.strict && step != "running") return 3;
  if (shots.failed()) return 4;
  return testStatus;
}

const app::CommandRegistrar kRun([](CLI::App& root) {
  // Shared with the callback at the end, because the options are bound to these fields and are
  // filled in after this lambda has returned.
  auto args = std::make_shared<RunArgs>();
  auto* cmd = root.add_subcommand("run", "Boot a package like a phone would and run frames");
  cmd->add_option("package", args->target, "An .apk file or a package folder (PKG/Data, PKG/StreamingAssets)")->required();
  cmd->add_option("--platform", args->platform, "android, ios, desktop or editor (default: android for .apk, desktop for a folder)")
      ->check(CLI::IsMember({"android", "ios", "desktop", "editor"}));
  cmd->add_option("--data", args->data, "Persistent data folder (default ./pethost-data)");
  auto* frames = cmd->add_option("--frames", args->frames, "Stop after N frames");
  // The two limits exclude each other on the command line, in keeping with the loop's end check,
  // which ignores the time limit once a frame limit is set.
  cmd->add_option("--seconds", args->seconds, "Stop after S seconds (default 5)")->excludes(frames);
  cmd->add_option("--after-init", args->afterInit, "Stop S seconds after Game.OnInitOK (within the frame or time limit)");
  cmd->add_flag("--virtual-clock", args->virtualClock, "Run frames on a virtual clock at the target frame rate");
  cmd->add_option("--profile", args->profile, "Platform profile file (key = value lines)");
  cmd->add_option("--settings", args->settings, "Run settings file (key = value lines)");
  cmd->add_flag("--strict", args->strict, "Exit with status 3 unless the boot reached the running state");
  auto* shot = cmd->add_option("--screenshot", args->screenshot, "Write the last frame (or the --screenshot-at frames) as PNG");
  // Each use of the option takes a single number. Without that limit a vector option would go on
  // taking the arguments after it, and could swallow the package path.
  cmd->add_option("--screenshot-at", args->screenshotAt,
                  "Frame number (from 1) to write instead of the last one; repeatable, several give FILE-<frame>.png")
      ->needs(shot)
      ->check(CLI::PositiveNumber)
      ->allow_extra_args(false);
  cmd->add_flag("--window", args->window, "Show the frames in a window (real time, vsync, resizable)");
  app::AddAudioOptions(cmd, args->audio);
  cmd->add_option("--size", args->size, "Screen size WxH in pixels (default 1920x1080, or the profile's)");
  cmd->add_option("--input", args->input, "Scripted input: one 'FRAME ACTION ARGS' per line (click, down, move, up, drag, scroll, key, text)");
  auto* test = cmd->add_option("--test", args->test, "Run one test of a game (FILE:NAME) once the boot is running; what pethost test starts");
  // This option and the next two are refused by the parser unless --test is given, as they only
  // feed the test's options.
  cmd->add_option("--goldens", args->testOptions.goldens, "With --test: the folder of golden screenshots")->needs(test);
  cmd->add_flag("--update-goldens", args->testOptions.updateGoldens, "With --test: write the screenshots as the goldens")->needs(test);
  cmd->add_option("--test-out", args->testOptions.out, "With --test: where a failed screenshot writes the actual and the difference")->needs(test);
  cmd->add_flag("--debug-overlay", args->debugOverlay, "Open the resource debugger overlay from the first frame");
  cmd->add_flag("--watch", args->watch,
                "Editor platform: reload a loose Lua file when it changes (then Game.OnReload), a loose asset on its next load");
  cmd->add_option("--dump-ui", args->dumpUiFrame, "Print the UI tree with screen rectangles as one JSON line at the end of frame N");
  // Runs once parsing has succeeded, so Run sees values that have passed the checks above.
  cmd->callback([args] { app::ExitCode() = Run(*args); });
});

}  // namespace
