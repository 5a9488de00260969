// pethost content build ASSETS -o OUT [--package FILE.apk|DIR] [--platform android|desktop] [--sign KEY]
#include <cstdio>

#include "app/build/ContentBuild.h"
#include "app/commands.h"
#include "shell/AppConst.h"

namespace {

struct BuildArgs {
  std::string assets, out, package, platform = "android", settings, signKey;
  bool quiet = false;
};

int Build(const BuildArgs& args) {
  // Loaded before the password is read below, so that a value from the settings file can take
  // effect.
  if (!args.settings.empty()) LuaFramework::RunSettings::LoadFile(args.settings);
  app::build::BuildOptions o;
  o.assets = args.assets;
  o.out = args.out;
  o.package = args.package;
  // Anything but "desktop" means Android here; the option's own check admits just the two names.
  o.platform = args.platform == "desktop" ? app::build::PackagePlatform::Desktop : app::build::PackagePlatform::Android;
  o.password = LuaFramework::AppConst::LuaPackFixPassWorld();
  o.progress = !args.quiet;
  // buildTime is not set and keeps its default of -1, so a signed list gets the current time.
  o.signKey = args.signKey;
  // Only BuildError, a problem with the input, becomes exit code 1 here. Other exceptions, such as
  // the std::runtime_error of an I/O failure, pass through to the caller.
  try {
    auto r = app::build::RunContentBuild(o);
    std::printf("pethost content build: %d assets, %d scripts; %d bundles written, %d unchanged -> %s\n", r.assets,
                r.scripts, r.bundlesWritten, r.bundlesReused, args.out.c_str());
    if (r.listSigned) std::printf("pethost content build: _list signed into _list.sig\n");
    if (!args.package.empty()) std::printf("pethost content build: package %s\n", args.package.c_str());
    return 0;
  } catch (const app::build::BuildError& e) {
    // The leading line break moves the message off the line where the progress bar may have been
    // drawn, also on stderr.
    std::fprintf(stderr, "\n%s\n", e.what());
    return 1;
  }
}

const app::CommandRegistrar kBuild([](CLI::App& root) {
  // The options store into this object during parsing, after this function has returned; the
  // callback's copy of the pointer keeps it alive.
  auto args = std::make_shared<BuildArgs>();
  auto* cmd = app::ContentCommand(root).add_subcommand("build", "Turn an asset folder into bundles, lists, scripts and a package");
  cmd->add_option("assets", args->assets, "The asset folder (with content.json)")->required()->check(CLI::ExistingDirectory);
  cmd->add_option("-o,--out", args->out, "The content folder to write")->required();
  cmd->add_option("--package", args->package, "Also write the application package (.apk file, or a folder for desktop)");
  cmd->add_option("--platform", args->platform, "android (a ZIP package) or desktop (a package folder)")
      ->check(CLI::IsMember({"android", "desktop"}));
  cmd->add_option("--settings", args->settings, "Run settings file (LuaPackFixPassWorld, ...)");
  cmd->add_option("--sign", args->signKey, "Secret list key (PREFIX.key of `pethost content keygen`): also write _list.sig")
      ->check(CLI::ExistingFile);
  cmd->add_flag("-q,--quiet", args->quiet, "No progress bar");
  cmd->callback([args] { app::ExitCode() = Build(*args); });
});

}  // namespace
