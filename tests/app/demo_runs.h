// Runs of the demo package on the virtual clock, and their output reduced to what must repeat.
#pragma once

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <sys/wait.h>

#include "run_pethost.h"
#include "support/temp_dir.h"

namespace demo_runs {

namespace fs = std::filesystem;

using pethost_run::Result;
using pethost_run::RunPethost;

// The unmodified demo, built by the content tool into dir/demo.apk. Returns the tool's output on failure.
inline std::string BuildDemo(const fs::path& dir) {
  Result r = RunPethost("content build " + (fs::path(PETHOST_SOURCE_DIR) / "examples/demo").string() + " -o " +
                        (dir / "content").string() + " --package " + (dir / "demo.apk").string() + " -q");
  return r.status == 0 ? std::string() : r.out;
}

// The arguments that play the demo with its checked-in input file, as `make run` does.
inline std::string PlayArgs() { return "--input " + testing_support::SourcePath("examples/demo/tools/play.input"); }

// Starts of the demo on a fresh data folder (a small screen: software GL pays for every pixel) (the first start, then `starts` - 1 more on the same
// data), with the given worker threads for bundle opens; the outputs one after the other and the
// last status. `settings` are further lines of the settings file, `extra` further arguments.
inline Result RunDemo(const fs::path& dir, const std::string& name, int workers, int frames,
                      const std::string& settings = "", const std::string& extra = "", int starts = 1) {
  fs::remove_all(dir / name);
  testing_support::WriteFile(dir / (name + ".ini"), "workerThreads = " + std::to_string(workers) + "\n" + settings);
  Result all;
  for (int i = 0; i < starts; ++i) {
    Result r = RunPethost("run " + (dir / "demo.apk").string() + " --data " + (dir / name).string() + " --settings " +
                          (dir / (name + ".ini")).string() + " --virtual-clock --size 480x270 --frames " + std::to_string(frames) +
                          (extra.empty() ? "" : " " + extra));
    all.status = r.status;
    all.out += r.out;
  }
  fs::remove_all(dir / name);
  return all;
}

// What repeats from run to run: the lines without their time stamps, the run's own folder, the
// wall time, the frame times measured on the wall clock and the log file's time-stamped name. The
// Lua heap goes too: the JIT's traces count in it, and LuaJIT places them at random addresses.
inline std::string Repeatable(const std::string& out, const fs::path& data) {
  std::string s = out;
  for (size_t at; (at = s.find(data.string())) != std::string::npos;) s.replace(at, data.string().size(), "DATA");
  static const std::regex stamp(R"((^|\n)\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d:\d+\])");
  static const std::regex wall(R"( in [0-9.]+ s wall time)");
  static const std::regex logName(R"(/\d+Log\.txt)");
  static const std::regex heap(R"(\n  Lua heap: [^\n]*)");
  static const std::regex frameTime(R"(\n  frame time: [^\n]*)");
  s = std::regex_replace(s, stamp, "$1");
  s = std::regex_replace(s, wall, "");
  s = std::regex_replace(s, logName, "/Log.txt");
  s = std::regex_replace(s, frameTime, "");
  return std::regex_replace(s, heap, "");
}

}  // namespace demo_runs
