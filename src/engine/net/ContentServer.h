// A development content server: the files of one folder over HTTP with single byte ranges, and
// the version-check endpoint answered from "versions.json" in that folder. Production content can
// come from any static web server; this one exists for development and tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

struct ByteRange {
  int64_t offset = 0;
  int64_t length = 0;
};

enum class RangeAnswer { Whole, Partial, Unsatisfiable };

// Resolves a "Range" header value against a file of size bytes. A value that is not one valid
// "bytes=" range (another unit, several ranges, bad syntax) is ignored: the whole file is sent.
RangeAnswer ResolveRange(std::string_view header, int64_t size, ByteRange& range);

struct VersionQuery {
  std::string appVersion;
  std::string resVersion;
  std::string platform;
};

struct VersionAnswer {
  std::string parentVersion;
  std::string currentVersion;
  bool needUpdates = false;
  std::string urls;
};

// The version-check decision from the text of "versions.json". A relative "urls" is resolved
// against baseUrl (this server's address as the client reached it). Throws std::runtime_error
// naming the faulty entry when the configuration is malformed.
VersionAnswer AnswerVersionCheck(std::string_view configJson, const VersionQuery& query, std::string_view baseUrl);

class ContentServer {
 public:
  static constexpr std::string_view kVersionCheckPath = "/VersionsCheck/Android";
  static constexpr std::string_view kVersionConfigName = "versions.json";

  struct Options {
    std::filesystem::path root;
    std::string host = "127.0.0.1";
    int port = 6688;  // 0 picks a free port
    // One line per request, from the server's worker threads (calls are serialised).
    std::function<void(const std::string& line)> accessLog;
    // A connection that sends nothing for this long is closed, so idle or slow clients free
    // their worker.
    int readTimeoutSeconds = 5;
    // Each open connection holds a worker while it is read; enough of them that a few slow
    // clients cannot keep everyone else waiting.
    int workers = 64;
  };

  explicit ContentServer(Options options);
  ~ContentServer();
  ContentServer(const ContentServer&) = delete;
  ContentServer& operator=(const ContentServer&) = delete;

  // Binds and serves on a background thread until Stop(). Throws IOError when the folder is
  // missing or the port cannot be bound.
  void Start();
  // Stops serving and joins the thread; safe to call from any thread, more than once.
  void Stop();
  int Port() const;
  // "http://host:port"
  std::string BaseUrl() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
