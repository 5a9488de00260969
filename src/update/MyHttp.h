// The HTTP interfaces on the engine's web requests.
#pragma once

#include <optional>

#include "engine/net/WebRequest.h"
#include "update/Http.h"

namespace BundleSolutionSDK {

class MyHttpRequest : public HttpRequest {
 public:
  // refusal: when set, the request is not sent and fails with this text (an address the content
  // rule refuses).
  MyHttpRequest(std::string url, bool range, int64_t offset, int32_t length, engine::WebRequestDriver& driver,
                std::optional<std::string> refusal = std::nullopt);

  // A network error; otherwise a status other than 206 for a ranged request, 200 for a plain one.
  // A 206 whose body or Content-Range does not match the asked range is an error as well: a
  // server that answers other bytes than asked must not get them written at the asked offset.
  bool IsError() const override;
  std::string ErrorMessage() const override;
  engine::Routine Send() override;
  std::string Text() const override { return web_->Text(); }
  std::span<const uint8_t> Data() const override { return web_->Data(); }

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
  // against the content rule: plain http only to loopback unless allowPlainHttp.
  explicit MyHttp(engine::WebRequestDriver* driver = nullptr, bool allowPlainHttp = AllowPlainHttpSetting());

  HttpRequestPtr Get(const std::string& url) override;
  HttpRequestPtr Get(const std::string& url, int64_t offset, int32_t length) override;

  // The development setting "allowInsecureHttp".
  static bool AllowPlainHttpSetting();
  // Makes the running engine poll driver once per frame (once per engine and driver).
  static void EnsurePolling(engine::WebRequestDriver& driver);

 private:
  std::optional<std::string> Refusal(const std::string& url) const;
  engine::WebRequestDriver* driver_;
  bool allowPlainHttp_;
};

}  // namespace BundleSolutionSDK
