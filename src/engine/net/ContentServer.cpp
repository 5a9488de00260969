/*
 * Answers GET requests from a pool of worker threads: one path goes to a handler that evaluates
 * the JSON release list, and the rest go to a file handler. A file request passes through path
 * cleaning, a check against the canonical root and range resolution before its bytes are streamed
 * from an open descriptor. The handlers share the options, canonical root and port, which are
 * settled before the listening thread starts, while log lines are serialised by a mutex. Start
 * binds the port before it creates that thread, and Stop returns at once when there is no thread
 * to join.
 */
#include "engine/net/ContentServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "engine/core/stream.h"
#include "engine/net/httplib_use.h"

namespace engine {

namespace {

// Parses a run of decimal digits; false when empty or not all digits. Saturates instead of
// overflowing, since only comparisons with the file size follow.
bool ParseNumber(std::string_view s, int64_t& out) {
  // out is written only on success, so a failed parse leaves the caller's value alone.
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Leaving room for the largest digit keeps the multiplication below from overflowing. Once v
    // is INT64_MAX the test stays true, so further digits cannot lower it.
    if (v > (INT64_MAX - 9) / 10) {
      v = INT64_MAX;
    } else {
      v = v * 10 + (c - '0');
    }
  }
  out = v;
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A request path as a relative file name, or "" when it would leave the folder.
std::string SafeRelative(const std::string& path) {
  if (path.empty() || path.front() != '/') return {};
  // A NUL would cut the name short when it reaches open() as a C string.
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return {};
  std::string rel;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    // Empty and "." segments vanish, so "/a//./b" becomes "a/b". Any ".." refuses the whole path,
    // even in "/a/../b", so no segment has to be undone.
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") return {};
    if (!rel.empty()) rel += '/';
    rel += seg;
  }
  return rel;
}

std::string LogTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Log calls this before it takes its lock, so several workers may be here at once; gmtime_r
  // fills the local tm instead of shared storage. UTC is what makes the fixed "+0000" true.
  gmtime_r(&now, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%d/%b/%Y:%H:%M:%S +0000", &tm);
  return buf;
}

// Owns one open descriptor. Copying is disabled because two owners would close the same number
// twice, the second time perhaps hitting a file opened since.
struct Fd {
  explicit Fd(int f) : fd(f) {}
  ~Fd() { ::close(fd); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int fd;
};

std::string JsonError(const std::string& message) { return nlohmann::json{{"error", message}}.dump(); }

// The returned reference points into entry, so it is valid only while the parsed document lives
// unchanged. The index serves the error message alone.
const std::string& RequireString(const nlohmann::json& entry, const char* key, size_t index) {
  auto it = entry.find(key);
  if (it == entry.end() || !it->is_string())
    throw std::runtime_error("versions.json: releases[" + std::to_string(index) + "]." + key + " must be a string");
  return it->get_ref<const std::string&>();
}

}  // namespace

// For a file of 1000 bytes, "bytes=200-299" gives offset 200 and length 100, "bytes=900-" gives
// 900 and 100, and "bytes=-50" gives 950 and 50.
RangeAnswer ResolveRange(std::string_view header, int64_t size, ByteRange& range) {
  // Set first so that every early return of Whole leaves range covering the complete file.
  range = {0, size};
  std::string_view v = TrimSpaces(header);
  constexpr std::string_view unit = "bytes=";
  if (v.size() < unit.size()) return RangeAnswer::Whole;
  // The unit is matched without regard to case, so "Bytes=" works too.
  for (size_t i = 0; i < unit.size(); ++i) {
    const char c = v[i] >= 'A' && v[i] <= 'Z' ? static_cast<char>(v[i] - 'A' + 'a') : v[i];
    if (c != unit[i]) return RangeAnswer::Whole;
  }
  v = TrimSpaces(v.substr(unit.size()));
  // Several ranges would need a multipart answer; ignoring the header is allowed and simpler.
  if (v.find(',') != std::string_view::npos) return RangeAnswer::Whole;
  const auto dash = v.find('-');
  if (dash == std::string_view::npos) return RangeAnswer::Whole;
  const std::string_view first = TrimSpaces(v.substr(0, dash));
  const std::string_view last = TrimSpaces(v.substr(dash + 1));
  int64_t a = 0, b = 0;
  if (first.empty()) {  // suffix: the final b bytes
    if (!ParseNumber(last, b)) return RangeAnswer::Whole;
    // Neither "bytes=-0" nor a suffix of an empty file names a single byte that could be sent.
    if (b == 0 || size == 0) return RangeAnswer::Unsatisfiable;
    // A suffix longer than the file means all of it: with size 100, "bytes=-500" gives offset 0
    // and length 100.
    const int64_t n = b < size ? b : size;
    range = {size - n, n};
    return RangeAnswer::Partial;
  }
  if (!ParseNumber(first, a)) return RangeAnswer::Whole;
  if (last.empty()) {
    // An open end becomes the largest number and is cut to the last byte below. A reversed range
    // such as "bytes=5-3" counts as bad syntax, not as unsatisfiable.
    b = INT64_MAX;
  } else if (!ParseNumber(last, b) || b < a) {
    return RangeAnswer::Whole;
  }
  // This must come before b is clamped: with a at or past the end, b would drop below a and the
  // length would be zero or negative. Past this test size is at least 1, and "bytes=990-2000" of
  // 1000 bytes ends at 999 with length 10.
  if (a >= size) return RangeAnswer::Unsatisfiable;
  if (b >= size) b = size - 1;
  range = {a, b - a + 1};
  return RangeAnswer::Partial;
}

// Walks the releases in order and stops at the first match, so a more specific entry has to stand
// before a general one. Entries ahead of the match are validated on the way; those after it are
// not looked at.
VersionAnswer AnswerVersionCheck(std::string_view configJson, const VersionQuery& query, std::string_view baseUrl) {
  nlohmann::json config;
  try {
    config = nlohmann::json::parse(configJson);
  } catch (const nlohmann::json::parse_error& e) {
    throw std::runtime_error(std::string("versions.json is not valid JSON: ") + e.what());
  }
  if (!config.is_object() || !config.contains("releases") || !config["releases"].is_array())
    throw std::runtime_error("versions.json: expected an object with a \"releases\" array");

  // When no release matches, the client gets its own versions back with needUpdates false and no
  // address.
  VersionAnswer answer{query.appVersion, query.resVersion, false, ""};
  const auto& releases = config["releases"];
  for (size_t i = 0; i < releases.size(); ++i) {
    const auto& entry = releases[i];
    if (!entry.is_object()) throw std::runtime_error("versions.json: releases[" + std::to_string(i) + "] must be an object");
    const std::string& app = RequireString(entry, "appVersion", i);
    const std::string& res = RequireString(entry, "resVersion", i);
    const std::string& urls = RequireString(entry, "urls", i);
    // An entry without a platform fits every query. A query without one carries an empty string
    // and so skips entries that name a platform.
    if (entry.contains("platform")) {
      if (!entry["platform"].is_string())
        throw std::runtime_error("versions.json: releases[" + std::to_string(i) + "].platform must be a string");
      if (entry["platform"].get_ref<const std::string&>() != query.platform) continue;
    }
    if (app != query.appVersion) continue;
    // Versions are only ever compared for equality: any difference means "fetch this content".
    answer.parentVersion = app;
    answer.currentVersion = res;
    answer.needUpdates = res != query.resVersion;
    if (urls.rfind("http://", 0) == 0 || urls.rfind("https://", 0) == 0) {
      answer.urls = urls;
    } else {
      std::string base(baseUrl);
      while (!base.empty() && base.back() == '/') base.pop_back();
      std::string_view path(urls);
      while (!path.empty() && path.front() == '/') path.remove_prefix(1);
      answer.urls = base + "/" + std::string(path);
    }
    break;
  }
  return answer;
}

// Lives on the heap behind the unique_ptr, so the references to it held by the handlers and the
// listening thread stay valid until it is destroyed.
struct ContentServer::Impl {
  Options options;
  std::filesystem::path canonicalRoot;
  httplib::Server server;
  std::thread thread;
  std::mutex logMutex;
  std::mutex stopMutex;
  int port = 0;
  // Set when the listen loop returns, so that Start stops waiting even if the loop ends before it
  // is seen running.
  std::atomic<bool> listenEnded{false};

  void Log(const httplib::Request& req, const httplib::Response& res) {
    if (!options.accessLog) return;
    // A streamed file leaves res.body empty, so the header is asked first and the body size is the
    // fallback. For HEAD the header describes a body that is not sent, hence the 0.
    std::string bytes = res.get_header_value("Content-Length");
    if (bytes.empty()) bytes = std::to_string(res.body.size());
    if (req.method == "HEAD") bytes = "0";
    std::string line = req.remote_addr + " - - [" + LogTime() + "] \"" + req.method + " " + req.target + " " +
                       req.version + "\" " + std::to_string(res.status) + " " + bytes + " \"" +
                       req.get_header_value("Range") + "\"";
    // The line is built outside the lock, which covers only the callback.
    std::lock_guard lock(logMutex);
    options.accessLog(line);
  }

  void ServeVersionCheck(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("appVersion") || !req.has_param("resVersion")) {
      res.status = 400;
      res.set_content(JsonError("appVersion and resVersion are required query parameters"), "application/json");
      return;
    }
    // The configuration is read anew for each request, so an edit takes effect without a restart.
    std::ifstream in(options.root / std::string(kVersionConfigName), std::ios::binary);
    if (!in) {
      res.status = 404;
      res.set_content(JsonError("no versions.json in the served folder"), "application/json");
      return;
    }
    std::stringstream text;
    text << in.rdbuf();
    VersionQuery query{req.get_param_value("appVersion"), req.get_param_value("resVersion"),
                       req.get_param_value("platform")};
    std::string host = req.get_header_value("Host");
    const std::string base = "http://" + (host.empty() ? options.host + ":" + std::to_string(port) : host);
    try {
      const VersionAnswer a = AnswerVersionCheck(text.str(), query, base);
      nlohmann::json body{{"parentVersion", a.parentVersion},
                          {"currentVersion", a.currentVersion},
                          {"needUpdates", a.needUpdates},
                          {"urls", a.urls}};
      res.status = 200;
      res.set_content(body.dump(), "application/json");
    } catch (const std::exception& e) {
      res.status = 500;
      res.set_content(JsonError(e.what()), "application/json");
    }
  }

  void ServeFile(const httplib::Request& req, httplib::Response& res) {
    // Ranges are resolved here: the library's own handling neither clamps nor refuses them.
    const_cast<httplib::Request&>(req).ranges.clear();
    const std::string rel = SafeRelative(req.path);
    // An empty name is a refused path or the folder itself, and folders are not listed. The
    // configuration is answered as missing here because it has its own endpoint.
    if (rel.empty() || rel == kVersionConfigName) {
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    std::error_code ec;
    const auto path = std::filesystem::weakly_canonical(options.root / rel, ec);
    // The comparison goes by path component, so a root of "/srv/www" does not match "/srv/www2" as
    // a string prefix would. Names that do not exist still resolve here and fail at open().
    const auto [rootEnd, pathIt] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), path.begin(), path.end());
    if (ec || rootEnd != canonicalRoot.end()) {  // a link that leads out of the folder
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    // Type and size are taken from the open descriptor, so they describe the very file that is
    // read later, even if the name is replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      res.status = 404;
      res.set_content("not found\n", "text/plain");
      return;
    }
    // The content provider runs after this function has returned; its shared pointer keeps the
    // descriptor open until the last copy of the lambda is gone.
    auto file = std::make_shared<Fd>(fd);
    const int64_t size = st.st_size;
    ByteRange range{0, size};
    RangeAnswer answer = req.has_header("Range") ? ResolveRange(req.get_header_value("Range"), size, range)
                                                  : RangeAnswer::Whole;
    res.set_header("Accept-Ranges", "bytes");
    if (answer == RangeAnswer::Unsatisfiable) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("", "text/plain");
      return;
    }
    res.status = answer == RangeAnswer::Partial ? 206 : 200;
    // The header names the last byte inclusively: offset 200 and length 100 of 1000 bytes give
    // "bytes 200-299/1000".
    if (answer == RangeAnswer::Partial)
      res.set_header("Content-Range", "bytes " + std::to_string(range.offset) + "-" +
                                          std::to_string(range.offset + range.length - 1) + "/" + std::to_string(size));
    // Only an empty file gets here, since a partial range holds at least one byte.
    if (range.length == 0) {
      res.set_content("", "application/octet-stream");
      return;
    }
    const int64_t start = range.offset;
    res.set_content_provider(
        static_cast<size_t>(range.length), "application/octet-stream",
        [file, start](size_t offset, size_t length, httplib::DataSink& sink) {
          // Called repeatedly until the length is served, with offset counted from the start of
          // this answer: start 200 and offset 65536 read at 65736. pread uses no shared file
          // position, and a short read is fine because only n bytes are reported.
          char buf[64 * 1024];
          const size_t want = length < sizeof buf ? length : sizeof buf;
          const ssize_t n = ::pread(file->fd, buf, want, static_cast<off_t>(start + static_cast<int64_t>(offset)));
          if (n <= 0) return false;  // the file shrank under us: drop the connection
          return sink.write(buf, static_cast<size_t>(n));
        });
  }
};

ContentServer::ContentServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}

// The listening thread uses Impl, and destroying a std::thread that is still joinable ends the
// program, so the thread must be joined first.
ContentServer::~ContentServer() { Stop(); }

void ContentServer::Start() {
  Impl& s = *impl_;
  if (s.thread.joinable()) throw InvalidOperationError("the content server is already running");
  std::error_code ec;
  if (!std::filesystem::is_directory(s.options.root, ec))
    throw IOError("content folder not found: " + s.options.root.string());
  s.canonicalRoot = std::filesystem::canonical(s.options.root);

  // A client fetching content in many small ranges can stay on one connection.
  s.server.set_keep_alive_max_count(100000);
  // Zero or negative settings are raised to 1, here and for the worker count.
  s.server.set_read_timeout(std::max(1, s.options.readTimeoutSeconds), 0);
  s.server.set_keep_alive_timeout(std::max(1, s.options.readTimeoutSeconds));
  const size_t workers = static_cast<size_t>(std::max(1, s.options.workers));
  // The server owns and deletes the queue it is handed.
  s.server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  s.server.set_tcp_nodelay(true);  // headers and body go out in separate writes
  // The library's default would add SO_REUSEPORT, letting a second server share a taken port.
  s.server.set_socket_options([](int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  s.server.set_logger([&s](const httplib::Request& req, const httplib::Response& res) { s.Log(req, res); });
  // Handlers are tried in the order they were registered, so the catch-all pattern has to come
  // last or it would take the version check too.
  s.server.Get(std::string(kVersionCheckPath),
               [&s](const httplib::Request& req, httplib::Response& res) { s.ServeVersionCheck(req, res); });
  s.server.Get(".*", [&s](const httplib::Request& req, httplib::Response& res) { s.ServeFile(req, res); });

  if (s.options.port == 0) {
    s.port = s.server.bind_to_any_port(s.options.host);
    if (s.port <= 0) throw IOError("cannot listen on " + s.options.host);
  } else {
    if (!s.server.bind_to_port(s.options.host, s.options.port))
      throw IOError("cannot listen on " + s.options.host + ":" + std::to_string(s.options.port) +
                    " (is the port in use?)");
    s.port = s.options.port;
  }
  // Reset before the thread exists; done afterwards, it could wipe out the thread's own signal.
  s.listenEnded = false;
  s.thread = std::thread([&s] {
    s.server.listen_after_bind();
    s.listenEnded = true;
  });
  // stop() is lost when it comes before the listen loop runs, so Start returns only once it does.
  while (!s.server.is_running() && !s.listenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void ContentServer::Stop() {
  // A second caller waits here until the first has joined, then finds nothing joinable and
  // returns. stop() has to precede join(), which would otherwise wait for a loop nobody ends.
  std::lock_guard lock(impl_->stopMutex);
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
}

// Stays 0 until Start has bound a port, even when the options name one; BaseUrl shows the same
// number.
int ContentServer::Port() const { return impl_->port; }

std::string ContentServer::BaseUrl() const { return "http://" + impl_->options.host + ":" + std::to_string(impl_->port); }

}  // namespace engine
