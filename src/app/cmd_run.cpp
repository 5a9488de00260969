// pethost run DIR_OR_PACKAGE: boots a package the way a phone does, then runs frames.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/commands.h"
#include "app/package.h"
#include "app/registration.h"
#include "engine/assets/asset_bundle.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/platform/preferences.h"
#include "engine/ui/input_script.h"
#include "engine/ui/ui_dump.h"
#include "shell/AppConst.h"
#include "shell/Facade.h"
#include "lua/LuaManager.h"
#include "shell/GameManager.h"
#include "shell/LoadingUIManager.h"
#include "util/log/LogSystem.h"

namespace {

namespace fs = std::filesystem;
using com::Log::plugin::BaseLogSystem;

struct RunArgs {
  std::string target;
  std::string platform;
  std::string data;
  std::string profile;
  std::string settings;
  int frames = -1;
  double seconds = -1;
  double afterInit = -1;
  bool virtualClock = false;
  bool strict = false;
  std::string size;   // "WxH"
  std::string input;  // scripted input file
  int dumpUiFrame = -1;
};

// "WxH" with positive whole numbers.
bool ParseSize(const std::string& s, int& w, int& h) {
  size_t x = s.find_first_of("xX");
  if (x == std::string::npos) return false;
  try {
    size_t a = 0, b = 0;
    w = std::stoi(s.substr(0, x), &a);
    h = std::stoi(s.substr(x + 1), &b);
    return a == x && b == s.size() - x - 1 && w > 0 && h > 0 && w <= 16384 && h <= 16384;
  } catch (const std::exception&) {
    return false;
  }
}

// Prints the loading panel's text and progress whenever they change.
class PanelWatcher {
 public:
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
  bool seen_ = false;
  std::string text_;
  float value_ = -1;
};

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
    if (!errors.empty()) return 2;
  }
  int width = 0, height = 0;
  if (!args.size.empty() && !ParseSize(args.size, width, height)) {
    std::fprintf(stderr, "pethost: --size wants WxH with positive whole numbers, not '%s'\n", args.size.c_str());
    return 2;
  }

  engine::PlatformProfile profile = engine::Platform::Current();
  // A run is a landscape 1920x1080 screen unless the profile or --size says otherwise.
  profile.screenWidth = 1920;
  profile.screenHeight = 1080;
  if (!args.profile.empty()) engine::Platform::LoadProfileFile(args.profile, profile);
  if (width > 0) {
    profile.screenWidth = width;
    profile.screenHeight = height;
  }
  app::ApplyPackagePaths(pkg, platform, data, profile);
  fs::create_directories(profile.persistentDataPath);
  engine::Platform::Set(profile);
  if (!args.settings.empty()) LuaFramework::RunSettings::LoadFile(args.settings);
  app::ApplyRunSettings();
  LuaFramework::AppConst::InitFromPlatform();
  LuaFramework::LuaConst::InitFromPlatform();

  // Every log line is printed as it is written, whatever the engine console does.
  BaseLogSystem::Configure(profile.persistentDataPath, platform == engine::RuntimePlatform::IOS);
  static thread_local bool inLogOutput = false;
  BaseLogSystem::OnOutput = [](com::Log::plugin::Log_Type type, const std::string& line) {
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
    std::printf("[console] %.*s\n", static_cast<int>(m.size()), m.data());
    std::fflush(stdout);
  });
  // The boot switches the engine console off on phones; its errors are still worth seeing here.
  engine::Console::AddListener([](std::string_view m, std::string_view stack, engine::LogType type) {
    if (engine::Console::Enabled() || inLogOutput) return;
    if (type != engine::LogType::Error && type != engine::LogType::Exception) return;
    std::printf("[console] %.*s%s%.*s\n", static_cast<int>(m.size()), m.data(), stack.empty() ? "" : "\n",
                static_cast<int>(stack.size()), stack.data());
    std::fflush(stdout);
  });
  engine::Preferences::Open(profile.persistentDataPath);

  std::shared_ptr<engine::Clock> clock;
  if (args.virtualClock) clock = std::make_shared<engine::VirtualClock>();
  else clock = std::make_shared<engine::RealClock>();
  auto wallStart = std::chrono::steady_clock::now();
  int frames = 0;
  std::string step;
  double initOk = -1;
  size_t bundlesOpen = 0;
  int64_t luaHeap = -1;
  {
    engine::Engine engine(clock);
    app::RegisterAllComponents();
    app::InstallFrameSteps(engine);
    // Fed first in each frame's input phase, before the UI's event system reads the input.
    if (!inputScript.actions().empty())
      engine.AddHook(engine::Phase::Input, [&] {
        inputScript.Apply(engine.time().frameCount, static_cast<float>(engine::Platform::Current().screenHeight));
      });
    if (args.dumpUiFrame >= 0)
      engine.AddHook(engine::Phase::EndOfFrame, [&] {
        if (engine.time().frameCount != args.dumpUiFrame) return;
        std::printf("%s\n", engine::DumpUi(engine).c_str());
        std::fflush(stdout);
      });
    std::printf("pethost: booting %s as %s (data %s)\n", pkg.path.c_str(), engine::ToString(platform),
                profile.persistentDataPath.c_str());
    try {
      engine::LoadSceneText(engine, app::ReadFirstScene(pkg), pkg.isApk ? pkg.path + "!/" + pkg.firstScene : pkg.firstScene);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pethost: cannot load the first scene: %s\n", e.what());
      return 2;
    }
    PanelWatcher watcher;
    auto done = [&] {
      if (args.afterInit >= 0) {
        auto* gm = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::GameManager>("GameManager");
        if (gm && gm->initOkTime() >= 0 && engine.realtimeSinceStartup() >= gm->initOkTime() + args.afterInit) return true;
      }
      if (args.frames >= 0) return frames >= args.frames;
      double limit = args.seconds >= 0 ? args.seconds : 5.0;
      return engine.realtimeSinceStartup() >= limit;
    };
    while (!done()) {
      if (args.virtualClock) {
        int fps = engine.time().targetFrameRate > 0 ? engine.time().targetFrameRate : 60;
        engine.Step(1.0 / fps);
      } else {
        if (engine.time().targetFrameRate <= 0) engine.time().targetFrameRate = 60;
        engine.TickPaced();
      }
      ++frames;
      watcher.Check();
    }
    bundlesOpen = engine::AssetBundle::GetAllLoadedAssetBundles().size();
    if (auto* lua = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::LuaManager>("LuaManager"))
      luaHeap = lua->HeapBytes();
    engine.Quit();
    if (auto* gm = LuaFramework::AppFacade::Instance()->GetManager<LuaFramework::GameManager>("GameManager")) {
      step = gm->bootStep();
      initOk = gm->initOkTime();
    }
    engine::Preferences::Save();
  }
  engine::Preferences::Close();
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  std::printf("pethost: summary\n");
  std::printf("  boot step:       %s\n", step.empty() ? "(no game manager)" : step.c_str());
  if (initOk >= 0) std::printf("  Game.OnInitOK:   %.3f s after start\n", initOk);
  std::printf("  frames run:      %d in %.2f s wall time\n", frames, wall);
  std::printf("  bundles open:    %zu\n", bundlesOpen);
  if (luaHeap >= 0) std::printf("  Lua heap:        %.1f KiB\n", luaHeap / 1024.0);
  std::printf("  log file:        %s\n", BaseLogSystem::FileOpen() ? BaseLogSystem::StrLogPath.c_str() : "(none)");
  std::fflush(stdout);
  if (args.strict && step != "running") return 3;
  return 0;
}

const app::CommandRegistrar kRun([](CLI::App& root) {
  auto args = std::make_shared<RunArgs>();
  auto* cmd = root.add_subcommand("run", "Boot a package like a phone would and run frames");
  cmd->add_option("package", args->target, "An .apk file or a package folder (PKG/Data, PKG/StreamingAssets)")->required();
  cmd->add_option("--platform", args->platform, "android, ios, desktop or editor (default: android for .apk, desktop for a folder)")
      ->check(CLI::IsMember({"android", "ios", "desktop", "editor"}));
  cmd->add_option("--data", args->data, "Persistent data folder (default ./pethost-data)");
  auto* frames = cmd->add_option("--frames", args->frames, "Stop after N frames");
  cmd->add_option("--seconds", args->seconds, "Stop after S seconds (default 5)")->excludes(frames);
  cmd->add_option("--after-init", args->afterInit, "Stop S seconds after Game.OnInitOK (within the frame or time limit)");
  cmd->add_flag("--virtual-clock", args->virtualClock, "Run frames on a virtual clock at the target frame rate");
  cmd->add_option("--profile", args->profile, "Platform profile file (key = value lines)");
  cmd->add_option("--settings", args->settings, "Run settings file (key = value lines)");
  cmd->add_flag("--strict", args->strict, "Exit with status 3 unless the boot reached the running state");
  cmd->add_option("--size", args->size, "Screen size WxH in pixels (default 1920x1080, or the profile's)");
  cmd->add_option("--input", args->input, "Scripted input: one 'FRAME ACTION ARGS' per line (click, down, move, up, drag, scroll, key, text)");
  cmd->add_option("--dump-ui", args->dumpUiFrame, "Print the UI tree with screen rectangles as one JSON line at the end of frame N");
  cmd->callback([args] { app::ExitCode() = Run(*args); });
});

}  // namespace
