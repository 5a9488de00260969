// Which addresses content and version checks may be fetched from. Downloaded content is code, so
// plain http is accepted only on this machine unless a development setting allows more.
#pragma once

#include <string>
#include <string_view>

namespace engine {

struct UrlVerdict {
  bool allowed = false;
  // Why the address is refused, ready for a log line; "" when allowed.
  std::string reason;
};

// https:// is always allowed; http:// only to a loopback host, or to any host when
// allowPlainHttp (a development setting) is on; every other scheme, or no valid URL, is refused.
UrlVerdict CheckContentUrl(std::string_view url, bool allowPlainHttp);

// "localhost", 127.0.0.0/8 written as four decimal parts, or ::1 (with or without brackets).
bool IsLoopbackHost(std::string_view host);

}  // namespace engine
