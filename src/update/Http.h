// The HTTP interfaces the update library fetches through: plain and ranged GETs whose Send() is a
// routine that ends when the answer is in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/routine.h"
#include "update/FileSystem.h"

namespace BundleSolutionSDK {

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  virtual bool IsError() const = 0;
  virtual std::string ErrorMessage() const = 0;
  // Starts the request; the routine ends when the response has arrived or the request failed.
  // The caller keeps the request alive until then.
  virtual engine::Routine Send() = 0;
  virtual std::string Text() const = 0;
  virtual std::span<const uint8_t> Data() const = 0;
  // Seconds the server asked the client to wait before asking again (Retry-After); 0 when none.
  virtual double RetryAfter() const { return 0; }
  // The answer's status code; 0 when none arrived (or the Http cannot tell).
  virtual int StatusCode() const { return 0; }
  // The answer was cut off for being longer than the request allowed.
  virtual bool TooLarge() const { return false; }
};

using HttpRequestPtr = std::shared_ptr<HttpRequest>;

// Fetches files as byte ranges off the frame thread: the requests, writing each range into its
// staging file and hashing run on worker threads, and the frame thread takes only the outcome of
// each range and file. Ranges are asked in the order they are queued, at most `concurrent` at a
// time. Paced (under a virtual clock), a range is asked only once Allow() admits it, so the
// frame that sees an outcome does not depend on the machine's speed.
class RangeTransfer {
 public:
  struct File {
    std::string url;
    FileLocator staging;  // created anew when its first range is written
    int64_t size = 0;
    std::string hash;  // MD5 the file must have, checked once it is complete
  };
  enum class Outcome {
    RangeWritten,   // the range is in its staging file
    RangeFailed,    // the request failed (message, retryAfter); queue it again to retry
    FileComplete,   // all ranges written, hash matches, file closed with its writeback started
    FileCorrupted,  // all ranges written but the hash differs; the staging file is deleted
    WriteFailed,    // creating or writing the staging file failed (message)
    Synced,         // once every file is complete: all staging files and their folder are synced
  };
  struct Result {
    Outcome outcome = Outcome::RangeWritten;
    uint64_t sequence = 0;  // order in which the ranges were asked
    size_t file = 0;
    int64_t offset = 0;
    int32_t length = 0;
    std::string message;
    double retryAfter = 0;
  };

  virtual ~RangeTransfer() = default;
  // Appends a range of files[file]; length 0 stands for an empty file, which needs no request.
  virtual void Queue(size_t file, int64_t offset, int32_t length) = 0;
  // Paced: lets `count` more queued ranges be asked.
  virtual void Allow(int count) = 0;
  // While paused no new range is asked; ranges in flight end as usual.
  virtual void Pause(bool paused) = 0;
  // Asks nothing more and drops what is still to come; Idle() turns true once requests in
  // flight have ended.
  virtual void Cancel() = 0;
  // Nothing in flight, nothing being written, no range admitted but not yet asked.
  virtual bool Idle() const = 0;
  // Blocks until Idle() (paced runs wait here for the step that is due).
  virtual void WaitIdle() = 0;
  // The outcomes so far, in the order they happened (paced: in range order, file outcomes last).
  virtual std::vector<Result> Take() = 0;
};

class Http {
 public:
  virtual ~Http() = default;
  virtual HttpRequestPtr Get(const std::string& url) = 0;
  // The bytes offset .. offset + length - 1 of url.
  virtual HttpRequestPtr Get(const std::string& url, int64_t offset, int32_t length) = 0;
  // A plain GET of a small file: a body over maxBodyBytes fails the request (TooLarge()) as soon
  // as the excess arrives. An Http without a limit of its own fetches it whole.
  virtual HttpRequestPtr GetCapped(const std::string& url, int64_t /*maxBodyBytes*/) { return Get(url); }
  // A transfer of files on worker threads, or null when this Http has none (the update then
  // runs each range as a task of its own on the frame thread).
  virtual std::unique_ptr<RangeTransfer> StartTransfer(std::shared_ptr<FileSystem> /*fileSystem*/,
                                                       std::vector<RangeTransfer::File> /*files*/, int /*concurrent*/,
                                                       bool /*paced*/) {
    return nullptr;
  }
};

}  // namespace BundleSolutionSDK
