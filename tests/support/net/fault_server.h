// A cpp-httplib server on a free loopback port that serves files from memory with single byte
// ranges, and misbehaves on request: ignores ranges, truncates bodies, drops the connection in the
// middle of a body, answers 500 (or 503 with Retry-After), sends a body without end, redirects,
// or stalls until released.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/ContentServer.h"
#include "engine/net/httplib_use.h"

namespace testing_support::net {

enum class Fault {
  None,
  IgnoreRange,  // 200 with the whole file, whatever the Range header asked
  Truncate,     // a complete answer whose body is only the first half of what it should be
  DropMidBody,  // headers promise the full length; half the body is sent, then the connection closes
  Status500,    // 500 with the body "server fault"
  Stall,        // no answer until ReleaseStalls() (or the server's end), then the connection closes
  Endless,      // 206 for the asked range, then a body that never ends
  Status503,    // 503 with "Retry-After: 2"
};

class FaultServer {
 public:
  FaultServer() {
    server_.set_keep_alive_max_count(100000);
    server_.set_keep_alive_timeout(1);
    server_.set_tcp_nodelay(true);
    // Each open connection and each stall holds a worker; the library's default is as few as 8.
    // (The server owns the queue it is handed.)
    server_.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fault server: cannot bind a loopback port");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
    while (!server_.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  ~FaultServer() {
    stopping_ = true;
    ReleaseStalls();
    server_.stop();
    thread_.join();
  }
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Served at "/" + name.
  void SetFile(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    files_["/" + name] = std::move(bytes);
  }

  // The next `times` requests (all when -1) for name, or for any file when name is "", get the
  // fault. A rule for a name wins over the rule for any file.
  void SetFault(Fault fault, int times = -1, const std::string& name = "") {
    std::lock_guard lock(mutex_);
    rules_[name.empty() ? std::string() : "/" + name] = Rule{fault, times};
  }

  // Requests for name get "302 Found" to location (absolute, or a path on this server).
  void SetRedirect(const std::string& name, std::string location) {
    std::lock_guard lock(mutex_);
    redirects_["/" + name] = std::move(location);
  }

  // Lets every stalled request end; later stalls still wait.
  void ReleaseStalls() {
    std::lock_guard lock(mutex_);
    ++releaseGeneration_;
    released_.notify_all();
  }

  // "GET /name bytes=0-9 -> fault" per request, in arrival order.
  std::vector<std::string> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  int RequestCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(requests_.size());
  }
  int StalledNow() const { return stalled_; }

 private:
  struct Rule {
    Fault fault = Fault::None;
    int times = -1;
  };

  static const char* Name(Fault f) {
    switch (f) {
      case Fault::None: return "none";
      case Fault::IgnoreRange: return "ignore-range";
      case Fault::Truncate: return "truncate";
      case Fault::DropMidBody: return "drop";
      case Fault::Status500: return "500";
      case Fault::Stall: return "stall";
      case Fault::Endless: return "endless";
      case Fault::Status503: return "503";
    }
    return "?";
  }

  Fault TakeFault(const std::string& path) {
    for (const std::string& key : {path, std::string()}) {
      auto it = rules_.find(key);
      if (it == rules_.end() || it->second.times == 0) continue;
      if (it->second.times > 0) --it->second.times;
      return it->second.fault;
    }
    return Fault::None;
  }

  void Handle(const httplib::Request& req, httplib::Response& res) {
    const_cast<httplib::Request&>(req).ranges.clear();  // ranges are answered here, not by the library
    std::unique_lock lock(mutex_);
    const Fault fault = TakeFault(req.path);
    requests_.push_back(req.method + " " + req.path + " " + req.get_header_value("Range") + " -> " + Name(fault));
    auto file = files_.find(req.path);
    if (auto redirect = redirects_.find(req.path); redirect != redirects_.end()) {
      res.status = 302;
      res.set_header("Location", redirect->second);
      res.set_content("moved", "text/plain");
      return;
    }
    if (fault == Fault::Endless) {
      res.status = 206;
      res.set_header("Content-Range", "bytes 0-0/1");
      res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
        static const std::string block(16384, 'x');
        return !stopping_ && sink.write(block.data(), block.size());
      });
      return;
    }
    if (fault == Fault::Status503) {
      res.status = 503;
      res.set_header("Retry-After", "2");
      res.set_content("busy", "text/plain");
      return;
    }
    if (fault == Fault::Stall) {
      ++stalled_;
      const int generation = releaseGeneration_;
      released_.wait(lock, [&] { return releaseGeneration_ != generation; });
      --stalled_;
      res.status = 503;
      res.set_content_provider(1, "text/plain", [](size_t, size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (fault == Fault::Status500) {
      res.status = 500;
      res.set_content("server fault", "text/plain");
      return;
    }
    if (file == files_.end()) {
      res.status = 404;
      res.set_content("no such file", "text/plain");
      return;
    }
    const std::string body = file->second;
    lock.unlock();

    const int64_t size = static_cast<int64_t>(body.size());
    engine::ByteRange range{0, size};
    engine::RangeAnswer answer = engine::RangeAnswer::Whole;
    if (req.has_header("Range") && fault != Fault::IgnoreRange)
      answer = engine::ResolveRange(req.get_header_value("Range"), size, range);
    if (answer == engine::RangeAnswer::Unsatisfiable) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(size));
      res.set_content("", "text/plain");
      return;
    }
    res.status = answer == engine::RangeAnswer::Partial ? 206 : 200;
    if (answer == engine::RangeAnswer::Partial)
      res.set_header("Content-Range", "bytes " + std::to_string(range.offset) + "-" +
                                          std::to_string(range.offset + range.length - 1) + "/" + std::to_string(size));
    std::string part = body.substr(static_cast<size_t>(range.offset), static_cast<size_t>(range.length));
    if (fault == Fault::Truncate) {
      res.set_content(part.substr(0, part.size() / 2), "application/octet-stream");
    } else if (fault == Fault::DropMidBody && !part.empty()) {
      const size_t half = part.size() / 2;
      res.set_content_provider(part.size(), "application/octet-stream",
                               [part, half](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= half) return false;
                                 return sink.write(part.data() + offset, half - offset);
                               });
    } else {
      res.set_content(part, "application/octet-stream");
    }
  }

  httplib::Server server_;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  int releaseGeneration_ = 0;
  std::atomic<int> stalled_{0};
  std::atomic<bool> stopping_{false};
  std::map<std::string, std::string> redirects_;
  std::map<std::string, std::string> files_;
  std::map<std::string, Rule> rules_;
  std::vector<std::string> requests_;
};

}  // namespace testing_support::net
