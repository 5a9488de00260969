// Plain HTTPS GETs to several sites at once on one libcurl multi handle, advanced without blocking
// from the frame thread. By default only the status and headers are kept and the body is cut off
// at its first byte, since a time source is read from its "Date" header.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace services {

class ParallelGet {
 public:
  struct Options {
    std::string caFile;          // trusted authorities (PEM); "" for the system's. Verification is always on.
    double timeoutSeconds = 10;  // the whole request
    bool keepBody = false;       // keep up to kMaxBody bytes of the body
  };
  static constexpr size_t kMaxBody = 64 * 1024;
  struct Response {
    int id = 0;
    std::string url;
    bool transportError = false;
    std::string error;           // the transport's text on a transport error
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // of the final response, in order
    std::string body;
    // The value of the first header with that name, compared case-insensitively; "" when missing.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
  };

  ParallelGet();
  ~ParallelGet();
  ParallelGet(const ParallelGet&) = delete;
  ParallelGet& operator=(const ParallelGet&) = delete;

  // Starts a GET; returns its id.
  int Start(const std::string& url, const Options& options);
  // Advances every request without blocking and returns those that ended, in the order they did.
  std::vector<Response> Poll();
  // Poll as frames use it. In real time: whatever has ended. On a virtual clock every request is
  // due in the frame after the one that started it: that frame waits for all of them (each is
  // bounded by its time-out) and gets them in the order they were started, so a run repeats.
  std::vector<Response> PollDue();
  // Blocks until a socket is ready or timeoutMs pass (tools and benchmarks without frames).
  void Wait(int timeoutMs);
  // Stops every request in flight without reporting them.
  void CancelAll();
  int InFlight() const { return static_cast<int>(running_.size()); }

 private:
  struct Transfer;
  int64_t lastStartFrame_ = -1;  // the engine frame of the newest Start
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);

  void* multi_ = nullptr;
  std::map<void*, std::unique_ptr<Transfer>> running_;  // by CURL* handle
  int nextId_ = 1;
};

}  // namespace services
