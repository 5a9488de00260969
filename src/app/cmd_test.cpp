// pethost test GAME: runs the game's Lua tests (GAME/tests/*.lua), each in a fresh boot of the game
// on a fresh data folder and the virtual clock, and reports one line per test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "engine/lua/lua_api.h"

namespace {

namespace fs = std::filesystem;

// RunTests reads this after the command line is parsed; a field keeps the value given here when
// its option is left out. An empty `filter` then means every test, an empty `junit` no report.
struct TestArgs {
  std::string game;
  std::string filter;
  std::string junit;
  std::string out = "build/pethost-test";
  std::string size = "640x360";  // the screen of every test run (goldens are this size)
  bool updateGoldens = false;
  bool keep = false;
  int frames = 3600;     // a test that has not ended by then fails
  double timeout = 120;  // wall seconds, for a script that never gives a frame back
};

struct Child {
  int status = -1;  // exit status; -1 when killed or not started
  bool timedOut = false;
  std::string out;
};

// This program again with `args` (no shell), its output collected, killed after `timeout` seconds.
Child RunSelf(const std::vector<std::string>& args, double timeout) {
  Child c;
  int fds[2];
  // O_CLOEXEC makes both pipe ends vanish at exec. The copies that dup2 puts on 1 and 2 do not
  // inherit the flag, so the new program holds the pipe just as its stdout and stderr.
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return c;
  }
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    std::vector<char*> argv;
    std::string self = "pethost";
    argv.push_back(self.data());
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers that the fork
    // duplicated; the parent then sees status 127.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would never report end of file after
  // the child exits.
  close(fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      c.timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // The wait is capped so that the loop looks at the clock again even when the child prints
    // nothing: with 2500 ms left it waits 1000 ms, with 300 ms left 300 ms. A poll cut short by a
    // signal goes round again.
    if (poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000))) < 0) continue;
    // POLLHUP goes on to read as well, since bytes may still sit in the pipe after the writer has
    // closed it; read drains them and then returns 0.
    if (!(p.revents & (POLLIN | POLLHUP))) continue;
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    c.out.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  // Only a normal exit has a status: exit 6 gives 6, while a timeout or death by a signal gives
  // -1, which callers treat as a failure.
  c.status = !c.timedOut && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return c;
}

struct TestCase {
  std::string file;  // path of the test file
  std::string name;
  bool passed = false;
  std::string message;
  double seconds = 0;
};

// The names of the test functions a file returns, sorted; throws with Lua's message.
std::vector<std::string> ListTests(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  lua_State* L = luaL_newstate();
  if (!L) throw std::runtime_error("no memory for a Lua state");
  // This is a bare Lua state with the standard libraries, not the game. The file's top-level code
  // runs here to list the tests and again in each test run, so code outside the test functions
  // cannot rely on game globals.
  luaL_openlibs(L);
  const std::string chunk = "@" + file.string();
  std::vector<std::string> names;
  std::string error;
  if (luaL_loadbuffer(L, source.data(), source.size(), chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "error";
  } else if (!lua_istable(L, -1)) {
    error = file.string() + " must return a table of test functions";
  } else {
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      // The key's type is tested before lua_tostring, which would turn a number key into a string
      // in place and confuse lua_next. Popping one value afterwards leaves the key for the next
      // step.
      if (lua_type(L, -2) == LUA_TSTRING && lua_isfunction(L, -1)) names.emplace_back(lua_tostring(L, -2));
      lua_pop(L, 1);
    }
  }
  lua_close(L);
  if (!error.empty()) throw std::runtime_error(error);
  std::sort(names.begin(), names.end());
  return names;
}

std::string XmlEscape(const std::string& s) {
  std::string out;
  for (char ch : s) {
    // Compared as unsigned: where char is signed, UTF-8 bytes of 0x80 and up would be negative,
    // fall below 0x20 and turn into spaces.
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        if (c < 0x20 && ch != '\n' && ch != '\t') out += ' ';  // not allowed in XML 1.0
        else out += ch;
    }
  }
  return out;
}

bool WriteJUnit(const std::string& path, const std::vector<TestCase>& cases, double seconds) {
  size_t failures = 0;
  for (const auto& c : cases) failures += c.passed ? 0 : 1;
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  x << "<testsuites tests=\"" << cases.size() << "\" failures=\"" << failures << "\" time=\"" << seconds << "\">\n";
  x << "  <testsuite name=\"pethost\" tests=\"" << cases.size() << "\" failures=\"" << failures << "\" time=\"" << seconds
    << "\">\n";
  for (const auto& c : cases) {
    x << "    <testcase classname=\"" << XmlEscape(fs::path(c.file).stem().string()) << "\" name=\"" << XmlEscape(c.name)
      << "\" time=\"" << c.seconds << "\"";
    if (c.passed) {
      x << "/>\n";
    } else {
      const std::string firstLine = c.message.substr(0, c.message.find('\n'));
      x << ">\n      <failure message=\"" << XmlEscape(firstLine) << "\">" << XmlEscape(c.message) << "</failure>\n    </testcase>\n";
    }
  }
  x << "  </testsuite>\n</testsuites>\n";
  // Written beside the target and renamed over it, so a reader finds either the old report or the
  // complete new one. The inner block closes the stream before the rename.
  const fs::path tmp = path + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f << x.str();
    if (!f.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

// The verdict line of a test run: "pethost-test: PASS name" or "pethost-test: FAIL name: why".
bool ReadVerdict(const std::string& out, TestCase& c) {
  const std::string tag = "pethost-test: ";
  for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
    // The tag counts only at the start of a line. Tagged lines that are neither PASS nor FAIL,
    // such as the notice about a written golden, are passed over too, and the first verdict found
    // is the one used.
    if (at != 0 && out[at - 1] != '\n') continue;
    size_t end = out.find('\n', at);
    std::string line = out.substr(at + tag.size(), end == std::string::npos ? std::string::npos : end - at - tag.size());
    if (line.rfind("PASS ", 0) == 0) {
      c.passed = true;
      return true;
    }
    if (line.rfind("FAIL ", 0) == 0) {
      std::string rest = line.substr(5);
      // Example: for a line "FAIL adds: expected 3, got 2", rest is "adds: expected 3, got 2", the
      // colon is at 4, and the message becomes "expected 3, got 2".
      const size_t colon = rest.find(": ");
      c.message = colon == std::string::npos ? "failed" : rest.substr(colon + 2);
      // Undoes GameTestRun::Report, which sends line breaks as 0x1f to keep the verdict on one
      // line.
      std::replace(c.message.begin(), c.message.end(), '\x1f', '\n');
      return true;
    }
  }
  return false;
}

// The last lines of a run's output, for a failure that the verdict alone does not explain.
std::string Tail(const std::string& out, size_t lines) {
  size_t at = out.size();
  // Goes back lines + 1 newlines because output normally ends with one. With "a\nb\nc\n" and lines
  // = 1, the first turn finds the newline after c, the second the one after b, and "c\n" is
  // returned.
  for (size_t n = 0; n <= lines; ++n) {
    // Stops before at - 1 would wrap around; a text that is too short comes back whole.
    if (at == 0) return out;
    at = out.rfind('\n', at - 1);
    if (at == std::string::npos) return out;
  }
  return out.substr(at + 1);
}

// Builds the game once, then runs each selected test in its own process against that one package.
// Returns 0 when all passed, 1 when some failed, and 2 when there is no usable result: no test
// files, no work folder, a failed build, an unwritable report or no matching test.
int RunTests(const TestArgs& args) {
  const fs::path game(args.game);
  const fs::path testsDir = game / "tests";
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(testsDir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".lua" && it->is_regular_file()) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "pethost test: no test files (*.lua) in %s\n", testsDir.string().c_str());
    return 2;
  }
  char pattern[] = "/tmp/pethost-test-XXXXXX";
  if (!mkdtemp(pattern)) {
    std::fprintf(stderr, "pethost test: cannot make a work folder\n");
    return 2;
  }
  const fs::path work(pattern);
  const auto started = std::chrono::steady_clock::now();
  Child build = RunSelf({"content", "build", game.string(), "-o", (work / "content").string(), "--package",
                         (work / "pkg").string(), "--platform", "desktop", "-q"},
                        600);
  if (build.status != 0) {
    std::fprintf(stderr, "pethost test: the game does not build:\n%s", build.out.c_str());
    if (!args.keep) fs::remove_all(work, ec);
    return 2;
  }
  std::vector<TestCase> cases;
  for (const auto& file : files) {
    std::vector<std::string> names;
    try {
      names = ListTests(file);
    } catch (const std::exception& e) {
      // A file that does not load becomes a failed case whatever the filter says, since its test
      // names are unknown; the other files still run.
      TestCase c;
      c.file = file.string();
      c.name = "(load)";
      c.message = e.what();
      cases.push_back(std::move(c));
      std::printf("FAIL %s: %s\n", file.filename().string().c_str(), e.what());
      continue;
    }
    for (const auto& name : names) {
      // For menu.lua and its function opens the id is "menu:opens", so the filter "menu:" selects
      // by file and "opens" by function name.
      const std::string id = file.stem().string() + ":" + name;
      if (!args.filter.empty() && id.find(args.filter) == std::string::npos) continue;
      TestCase c;
      c.file = file.string();
      c.name = name;
      // `cases` grows by one after each run, so the number is unique and no test starts on
      // another's data. A file that failed to load uses up a number as well.
      const fs::path data = work / ("data-" + std::to_string(cases.size()));
      std::vector<std::string> run = {"run", (work / "pkg").string(), "--platform", "desktop", "--data", data.string(),
                                      "--virtual-clock", "--size", args.size, "--frames", std::to_string(args.frames), "--test",
                                      fs::absolute(file).string() + ":" + name, "--goldens",
                                      fs::absolute(testsDir / "goldens").string(), "--test-out", fs::absolute(args.out).string()};
      if (args.updateGoldens) run.push_back("--update-goldens");
      const auto t0 = std::chrono::steady_clock::now();
      Child child = RunSelf(run, args.timeout);
      c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (child.timedOut) {
        c.message = "killed after " + std::to_string(static_cast<int>(args.timeout)) + " s of wall time (a script that never ends its frame?)";
      } else if (!ReadVerdict(child.out, c)) {
        c.message = "the run ended without a verdict (status " + std::to_string(child.status) + "):\n" + Tail(child.out, 15);
      } else if (c.passed && child.status != 0) {
        // A run can print PASS and still crash while shutting down, so a pass needs exit status 0
        // as well.
        c.passed = false;
        c.message = "the test passed but the run ended with status " + std::to_string(child.status);
      }
      if (c.passed) {
        std::printf("PASS %s (%.2f s)\n", id.c_str(), c.seconds);
      } else {
        std::printf("FAIL %s (%.2f s): %s\n", id.c_str(), c.seconds, c.message.c_str());
      }
      std::fflush(stdout);
      if (!args.keep) fs::remove_all(data, ec);
      cases.push_back(std::move(c));
    }
  }
  size_t passed = 0;
  for (const auto& c : cases) passed += c.passed ? 1 : 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%zu passed, %zu failed\n", passed, cases.size() - passed);
  if (!args.junit.empty() && !WriteJUnit(args.junit, cases, seconds)) {
    std::fprintf(stderr, "pethost test: cannot write %s\n", args.junit.c_str());
    if (!args.keep) fs::remove_all(work, ec);
    return 2;
  }
  if (args.keep) std::printf("work folder kept: %s\n", work.string().c_str());
  else fs::remove_all(work, ec);
  // Checked after the report is written, so a filter that matches nothing still leaves a JUnit
  // file with zero tests.
  if (cases.empty()) {
    std::fprintf(stderr, "pethost test: no test matches '%s'\n", args.filter.c_str());
    return 2;
  }
  return passed == cases.size() ? 0 : 1;
}

const app::CommandRegistrar kTest([](CLI::App& root) {
  // Shared because the options are bound to its fields and the callback uses it after this setup
  // function has returned.
  auto args = std::make_shared<TestArgs>();
  auto* cmd = root.add_subcommand("test", "Run a game's Lua tests (GAME/tests/*.lua), each in a fresh boot on the virtual clock");
  cmd->add_option("game", args->game, "The game's source folder (what pethost content build takes)")->required()->check(CLI::ExistingDirectory);
  cmd->add_option("--filter", args->filter, "Only the tests whose FILE:NAME contains this text");
  cmd->add_flag("--update-goldens", args->updateGoldens, "Write the screenshots the tests take as their goldens (GAME/tests/goldens)");
  cmd->add_option("--junit", args->junit, "Also write the results as JUnit XML to this file");
  cmd->add_option("--out", args->out, "Where a failed screenshot writes the actual and the difference picture (default build/pethost-test)");
  cmd->add_option("--frames", args->frames, "Frames a test may take before it fails (default 3600)")->check(CLI::PositiveNumber);
  cmd->add_option("--timeout", args->timeout, "Wall seconds a test may take before it is killed (default 120)")->check(CLI::PositiveNumber);
  cmd->add_option("--size", args->size, "The screen of the test runs, WxH (default 640x360; the goldens are this size)");
  cmd->add_flag("--keep", args->keep, "Keep the work folder (the built package and the data folders)");
  cmd->callback([args] { app::ExitCode() = RunTests(*args); });
});

}  // namespace
