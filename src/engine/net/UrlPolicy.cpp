#include "engine/net/UrlPolicy.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <memory>

namespace engine {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlString {
  char* s = nullptr;
  ~CurlString() { curl_free(s); }
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

std::string Hidden(std::string_view raw) {
  if (raw.find('@') != std::string_view::npos) return "an address with credentials (not shown)";
  std::string quoted;  // built by appends: GCC 12 at -O3 misreads the operator+ chain (-Wrestrict)
  quoted.reserve(raw.size() + 2);
  quoted += '"';
  quoted += raw;
  quoted += '"';
  return quoted;
}

// The address without user name and password, so a refusal never logs credentials.
std::string Printable(CURLU* u, std::string_view raw) {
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

UrlVerdict CheckContentUrl(std::string_view url, bool allowPlainHttp) {
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  const std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return {false, "refused " + Hidden(url) + ": not a valid URL"};
  CurlString scheme, host;
  curl_url_get(u.get(), CURLUPART_SCHEME, &scheme.s, 0);
  curl_url_get(u.get(), CURLUPART_HOST, &host.s, 0);
  const std::string s = scheme.s ? Lower(scheme.s) : "";
  if (s == "https") return {true, {}};
  if (s == "http") {
    if (allowPlainHttp || (host.s && IsLoopbackHost(host.s))) return {true, {}};
    return {false, "refused " + Printable(u.get(), url) + ": plain http:// is only accepted from this machine; "
                   "use https:// (or switch on insecure http for development)"};
  }
  return {false, "refused " + Printable(u.get(), url) + ": only https:// addresses may serve content"};
}

}  // namespace engine
