// The update manager run alone, as `pethost update URL --data DIR` does: the download phase, then
// the apply phase, resuming whatever an earlier run left (an interrupted apply is finished
// first, in strict mode).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "engine/net/WebRequest.h"
#include "update/FileSystem.h"

namespace BundleSolutionSDK {

struct UpdateCommandOptions {
  std::string url;           // the content server's folder holding "_list"
  std::string dataFolder;    // holds "download" and "update"
  std::string initialFolder; // shipped content, or "" for none
  bool strict = false;       // re-hash local content in both phases
  int concurrent = 4;
  bool allowPlainHttp = false;
  // A public list key (its 64 hex digits, or a PREFIX.pub file): the server's "_list" must carry
  // a valid "_list.sig". "" keeps the run setting "contentListKey" (none: unsigned lists).
  std::string listKey;
  bool progressBar = true;   // a bar on a terminal, otherwise a line per step
  // Replaces the file system (tests inject write failures); the local folders when null.
  std::shared_ptr<FileSystem> fileSystem;
};

// 0: the download folder matches the server's list; 1: the update failed (the message names
// why; what was done stays for the next run); 2: the address is refused.
int RunUpdateCommand(const UpdateCommandOptions& options, std::ostream& out, std::ostream& err,
                     engine::WebRequestDriver* driver = nullptr);

}  // namespace BundleSolutionSDK
