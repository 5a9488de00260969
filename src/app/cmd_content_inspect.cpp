// pethost content inspect FILE: what a package, "_list", "_build" or update record holds.
#include <iostream>
#include <map>

#include "app/commands.h"
#include "update/ContentInspect.h"

namespace {

app::CommandRegistrar registrar([](CLI::App& root) {
  auto* cmd = app::ContentCommand(root).add_subcommand("inspect", "Print what a package, _list, _build or update record holds");
  struct Args {
    std::string file;
    BundleSolutionSDK::InspectOptions options;
  };
  auto args = std::make_shared<Args>();
  cmd->add_option("FILE", args->file, "The file to inspect")->required();
  std::map<std::string, BundleSolutionSDK::ContentKind> kinds{{"package", BundleSolutionSDK::ContentKind::Package},
                                                               {"list", BundleSolutionSDK::ContentKind::List},
                                                               {"build", BundleSolutionSDK::ContentKind::Build},
                                                               {"info", BundleSolutionSDK::ContentKind::UpdateRecord}};
  cmd->add_option("--kind", args->options.kind, "What the file is (default: from its name and content)")
      ->transform(CLI::CheckedTransformer(kinds, CLI::ignore_case));
  cmd->add_option("--base", args->options.basePath, "Folder below assets/ that a package is indexed for")
      ->capture_default_str();
  cmd->callback([args] { app::ExitCode() = BundleSolutionSDK::InspectContent(args->file, args->options, std::cout, std::cerr); });
});

}  // namespace
