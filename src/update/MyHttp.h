// The HTTP interfaces on the engine's web requests.
#pragma once

#include <optional>

#include "engine/net/UrlPolicy.h"
#include "engine/net/WebRequest.h"
#include "update/Http.h"

namespace BundleSolutionSDK {

// How every content request is made: which addresses (and redirect hops) it may reach and when a
// hostile server makes it fail instead of holding it.
struct HttpLimits {
  engine::PlainHttpRule plainHttp;
  // No overall time-out; under this many bytes per second for lowSpeedSeconds fails the request.
  int lowSpeedBytesPerSecond = 1024;
  int lowSpeedSeconds = 30;
  // A plain GET fetches a file list (or a version answer); anything longer is not one.
  int64_t maxPlainBodyBytes = int64_t{64} << 20;
};

class MyHttpRequest : public HttpRequest {
 public:
  // refusal: when set, the request is not sent and fails with this text (an address the content
  // rule refuses).
  MyHttpRequest(std::string url, bool range, int64_t offset, int32_t length, engine::WebRequestDriver& driver,
                const HttpLimits& limits, std::optional<std::string> refusal = std::nullopt);
  // Before Send(): a plain GET whose body may be at most this long.
  void SetMaxBodyBytes(int64_t bytes) { web_->SetMaxBodyBytes(bytes); }

  // A network error; otherwise a status other than 206 for a ranged request, 200 for a plain one.
  // A 206 whose body or Content-Range does not match the asked range is an error as well: a
  // server that answers other bytes than asked must not get them written at the asked offset.
  bool IsError() const override;
  // What failed, for a log line: the kind of network error or the status, the address without
  // credentials, and at most the length and first bytes of a body, never the body itself.
  std::string ErrorMessage() const override;
  engine::Routine Send() override;
  std::string Text() const override { return web_->Text(); }
  std::span<const uint8_t> Data() const override { return web_->Data(); }
  double RetryAfter() const override;
  int StatusCode() const override;
  bool TooLarge() const override;

  // Puts the request on the wire without a routine (for a driver polled by a worker); false when
  // it was refused or could not start (IsError() then tells why).
  bool Start();

  const engine::WebRequestPtr& web() const { return web_; }
  bool range() const { return range_; }

 private:
  std::string RangeMismatch() const;
  engine::WebRequestPtr web_;
  bool range_ = false;
  int64_t offset_ = 0;
  int32_t length_ = 0;
  engine::WebRequestDriver* driver_;
  std::optional<std::string> refusal_;
};

class MyHttp : public Http {
 public:
  // driver: the one the frame loop polls (the default one when null). Addresses are checked
  // against the content rule: plain http only to loopback unless the rule allows the host.
  explicit MyHttp(engine::WebRequestDriver* driver = nullptr, engine::PlainHttpRule plainHttp = PlainHttpSetting());
  MyHttp(engine::WebRequestDriver* driver, bool allowPlainHttp);

  HttpRequestPtr Get(const std::string& url) override;
  HttpRequestPtr Get(const std::string& url, int64_t offset, int32_t length) override;
  HttpRequestPtr GetCapped(const std::string& url, int64_t maxBodyBytes) override;
  // Ranges on worker threads (see MyHttpTransfer); null when useWorker is off.
  std::unique_ptr<RangeTransfer> StartTransfer(std::shared_ptr<FileSystem> fileSystem,
                                               std::vector<RangeTransfer::File> files, int concurrent,
                                               bool paced) override;

  HttpLimits limits;
  // Off: ranges go through the frame-paced task queue.
  bool useWorker = true;

  // The development setting "allowInsecureHttp"; logs one warning naming the hosts it allows
  // whenever it is on.
  static engine::PlainHttpRule PlainHttpSetting();
  // Makes the running engine poll driver once per frame (once per engine and driver).
  static void EnsurePolling(engine::WebRequestDriver& driver);

  // The request a worker sends on its own driver, under these limits.
  std::shared_ptr<MyHttpRequest> MakeRequest(const std::string& url, bool range, int64_t offset, int32_t length,
                                             engine::WebRequestDriver& driver) const;

 private:
  std::optional<std::string> Refusal(const std::string& url) const;
  engine::WebRequestDriver* driver_;
};

}  // namespace BundleSolutionSDK
