// pethost content inspect FILE: what a package, "_list", "_list.sig", "_build" or update record holds.
#include <filesystem>
#include <iostream>
#include <map>

#include "app/commands.h"
#include "update/ContentInspect.h"
#include "update/ListSignature.h"

namespace {

app::CommandRegistrar registrar([](CLI::App& root) {
  auto* cmd = app::ContentCommand(root).add_subcommand("inspect", "Print what a package, _list, _list.sig, _build or update record holds");
  struct Args {
    std::string file;
    BundleSolutionSDK::InspectOptions options;
  };
  // Owned jointly with the callback, since parsing fills the fields once this function is done.
  auto args = std::make_shared<Args>();
  cmd->add_option("FILE", args->file, "The file to inspect")->required();
  // Maps the words accepted by --kind to enum values. Case is ignored, so "LIST" selects List just
  // as "list" does, and a word outside the map is rejected during parsing.
  std::map<std::string, BundleSolutionSDK::ContentKind> kinds{{"package", BundleSolutionSDK::ContentKind::Package},
                                                               {"list", BundleSolutionSDK::ContentKind::List},
                                                               {"build", BundleSolutionSDK::ContentKind::Build},
                                                               {"signature", BundleSolutionSDK::ContentKind::ListSignature},
                                                               {"info", BundleSolutionSDK::ContentKind::UpdateRecord}};
  cmd->add_option("--kind", args->options.kind, "What the file is (default: from its name and content)")
      ->transform(CLI::CheckedTransformer(kinds, CLI::ignore_case));
  cmd->add_option("--base", args->options.basePath, "Folder below assets/ that a package is indexed for")
      ->capture_default_str();
  cmd->add_option("--key", args->options.publicKey,
                  "Public list key (PREFIX.pub or its hex digits): check a _list.sig against the _list beside it");
  cmd->callback([args] {
    // A reference into the options, so assigning to it below replaces a file path with the key
    // text that InspectContent receives.
    auto& key = args->options.publicKey;
    std::error_code ec;
    // The value may be a path or the hex digits themselves. With an error_code the test does not
    // throw, so whatever is not a regular file is passed on unchanged as key text.
    if (!key.empty() && std::filesystem::is_regular_file(key, ec)) {
      try {
        key = BundleSolution::ListKeys::ReadKeyFile(key);
      } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        // An unreadable key file ends the command before anything is inspected.
        app::ExitCode() = 1;
        return;
      }
    }
    // The result of the inspection becomes the exit code of the process.
    app::ExitCode() = BundleSolutionSDK::InspectContent(args->file, args->options, std::cout, std::cerr);
  });
});

}  // namespace
