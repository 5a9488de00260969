// Which addresses content and version checks may be fetched from. Downloaded content is code, so
// plain http is accepted only on this machine unless a development setting allows more.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct UrlVerdict {
  bool allowed = false;
  // Why the address is refused, ready for a log line; "" when allowed.
  std::string reason;
};

// Which hosts besides this machine may serve over plain http:// (a development setting).
struct PlainHttpRule {
  bool anyHost = false;
  std::vector<std::string> hosts;  // lower case

  // "true" (any host), "false" or "" (none), or host names separated by commas or spaces.
  static PlainHttpRule Parse(std::string_view setting);
  bool On() const { return anyHost || !hosts.empty(); }
  bool Allows(std::string_view host) const;
  // "any host" or the host names, for the warning that the setting is on.
  std::string Describe() const;
};

// https:// is always allowed; http:// only to a loopback host, or to a host the rule allows;
// every other scheme, or no valid URL, is refused.
UrlVerdict CheckContentUrl(std::string_view url, const PlainHttpRule& plainHttp);
// allowPlainHttp: any host may serve plain http.
UrlVerdict CheckContentUrl(std::string_view url, bool allowPlainHttp);

// text with the user name and password of every address in it replaced by "***", so that logs
// never hold credentials ("http://user:pw@host/x" becomes "http://***@host/x").
std::string RedactUrl(std::string_view text);

// "localhost", 127.0.0.0/8 written as four decimal parts, or ::1 (with or without brackets).
bool IsLoopbackHost(std::string_view host);

}  // namespace engine
