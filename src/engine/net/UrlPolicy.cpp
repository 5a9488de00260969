/*
 * Judges addresses with libcurl's URL parser instead of picking them apart by hand, then decides
 * on scheme and host. A rule parsed from a setting string can widen plain http beyond loopback,
 * and host names are compared in lower case and without brackets. Refusal texts go through helpers
 * that leave out credentials, while RedactUrl works on arbitrary text without parsing it.
 */
#include "engine/net/UrlPolicy.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <memory>

namespace engine {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// Frees a string handed out by curl_url_get, which belongs to the caller. curl_free accepts null,
// so a part that was not found needs no check.
struct CurlString {
  char* s = nullptr;
  ~CurlString() { curl_free(s); }
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// For text the parser could not take apart. With no reliable bounds for the credentials, a single
// '@' hides all of it; other text is cut to 200 bytes.
std::string Hidden(std::string_view raw) {
  if (raw.find('@') != std::string_view::npos) return "an address with credentials (not shown)";
  if (raw.size() > 200) raw = raw.substr(0, 200);
  std::string quoted;  // built by appends: GCC 12 at -O3 misreads the operator+ chain (-Wrestrict)
  quoted.reserve(raw.size() + 2);
  quoted += '"';
  quoted += raw;
  quoted += '"';
  return quoted;
}

// The address without user name and password, so a refusal never logs credentials.
std::string Printable(CURLU* u, std::string_view raw) {
  // This changes the handle itself, so whatever else is needed from it has to be read before.
  curl_url_set(u, CURLUPART_USER, nullptr, 0);
  curl_url_set(u, CURLUPART_PASSWORD, nullptr, 0);
  CurlString out;
  if (curl_url_get(u, CURLUPART_URL, &out.s, 0) == CURLUE_OK && out.s) return out.s;
  return Hidden(raw);
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
  std::string h = Lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost") return true;
  in6_addr v6{};
  if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  // inet_pton accepts only the four-part dotted decimal form, never "127.1" or octal tricks.
  in_addr v4{};
  if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return false;
}

PlainHttpRule PlainHttpRule::Parse(std::string_view setting) {
  PlainHttpRule rule;
  const std::string v = Lower(setting);
  // These words count only as the complete setting; inside a list, "on" is taken as a host name.
  if (v == "true" || v == "1" || v == "yes" || v == "on") {
    rule.anyHost = true;
    return rule;
  }
  if (v.empty() || v == "false" || v == "0" || v == "no" || v == "off") return rule;
  size_t i = 0;
  while (i < v.size()) {
    const size_t end = v.find_first_of(", \t", i);
    std::string host = v.substr(i, end == std::string::npos ? std::string::npos : end - i);
    // "a.test, b.test" has an empty piece between comma and space, which is dropped.
    if (!host.empty()) rule.hosts.push_back(std::move(host));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  return rule;
}

bool PlainHttpRule::Allows(std::string_view host) const {
  if (anyHost) return true;
  std::string h = Lower(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  // Brackets are stripped from both sides, so "::1" in the setting matches "[::1]" in an address.
  // Names must be equal: a listed domain does not cover its subdomains.
  for (const auto& allowed : hosts) {
    std::string a = allowed;
    if (a.size() >= 2 && a.front() == '[' && a.back() == ']') a = a.substr(1, a.size() - 2);
    if (a == h) return true;
  }
  return false;
}

std::string PlainHttpRule::Describe() const {
  if (anyHost) return "any host";
  std::string out;
  for (const auto& h : hosts) {
    if (!out.empty()) out += ", ";
    out += h;
  }
  return out.empty() ? "no host" : out;
}

std::string RedactUrl(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  for (;;) {
    const size_t sep = text.find("://", i);
    if (sep == std::string_view::npos) break;
    const size_t start = sep + 3;
    // The authority ends at the path, query or fragment, or where the address ends in the text.
    size_t end = start;
    while (end < text.size() && std::string_view("/?#\"'<> \t\r\n").find(text[end]) == std::string_view::npos) ++end;
    const size_t at = text.substr(start, end - start).rfind('@');
    out.append(text.substr(i, start - i));
    if (at != std::string_view::npos) {
      out += "***";
      out.append(text.substr(start + at, end - start - at));
    } else {
      out.append(text.substr(start, end - start));
    }
    i = end;
  }
  out.append(text.substr(i));
  return out;
}

UrlVerdict CheckContentUrl(std::string_view url, bool allowPlainHttp) {
  PlainHttpRule rule;
  rule.anyHost = allowPlainHttp;
  return CheckContentUrl(url, rule);
}

UrlVerdict CheckContentUrl(std::string_view url, const PlainHttpRule& plainHttp) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  const std::string text(url);
  // Without a parsed address Printable has nothing to work on, so the raw text goes through
  // Hidden.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return {false, "refused " + Hidden(url) + ": not a valid URL"};
  CurlString scheme, host;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.s, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host.s, 0);
  const std::string s = scheme.s ? Lower(scheme.s) : "";
  if (s == "https") return {true, {}};
  if (s == "http") {
    if (host.s && (IsLoopbackHost(host.s) || plainHttp.Allows(host.s))) return {true, {}};
    return {false, "refused " + Printable(u.get(), url) + ": plain http:// is only accepted from this machine; "
                   "use https:// (or switch on insecure http for development)"};
  }
  return {false, "refused " + Printable(u.get(), url) + ": only https:// addresses may serve content"};
}

}  // namespace engine
