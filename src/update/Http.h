// The HTTP interfaces the update library fetches through: plain and ranged GETs whose Send() is a
// routine that ends when the answer is in.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/core/routine.h"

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
};

using HttpRequestPtr = std::shared_ptr<HttpRequest>;

class Http {
 public:
  virtual ~Http() = default;
  virtual HttpRequestPtr Get(const std::string& url) = 0;
  // The bytes offset .. offset + length - 1 of url.
  virtual HttpRequestPtr Get(const std::string& url, int64_t offset, int32_t length) = 0;
};

}  // namespace BundleSolutionSDK
