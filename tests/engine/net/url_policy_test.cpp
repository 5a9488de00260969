#include "engine/net/UrlPolicy.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlPolicyTest, PlainHttpOnlyToLoopbackUnlessAllowed) {
  struct Case {
    const char* url;
    bool allowedStrict;  // development setting off
    bool allowedDev;     // development setting on
  };
  const Case cases[] = {
      {"https://cdn.example.com/content", true, true},
      {"HTTPS://CDN.EXAMPLE.COM/x", true, true},
      {"http://127.0.0.1:6688/content", true, true},
      {"http://127.8.9.10/x", true, true},
      {"http://localhost:6688/x", true, true},
      {"http://LOCALHOST/x", true, true},
      {"http://[::1]:6688/x", true, true},
      {"http://example.com/content", false, true},
      {"http://10.0.0.5:6688/x", false, true},
      // Look-alikes of loopback that reach another host.
      {"http://127.0.0.1.evil.example/x", false, true},
      {"http://127.0.0.1@evil.example/x", false, true},
      {"http://localhost.evil.example/x", false, true},
      {"http://[::ffff:8.8.8.8]/x", false, true},
      // Never content sources, whatever the setting.
      {"ftp://127.0.0.1/x", false, false},
      {"file:///etc/passwd", false, false},
      {"127.0.0.1/x", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto strict = engine::CheckContentUrl(c.url, false);
    const auto dev = engine::CheckContentUrl(c.url, true);
    EXPECT_EQ(strict.allowed, c.allowedStrict);
    EXPECT_EQ(dev.allowed, c.allowedDev);
    EXPECT_EQ(strict.reason.empty(), strict.allowed);
    EXPECT_EQ(dev.reason.empty(), dev.allowed);
  }
}

TEST(UrlPolicyTest, RefusalNamesTheAddressButNotItsCredentials) {
  const auto plain = engine::CheckContentUrl("http://example.com/content/_list", false);
  EXPECT_NE(plain.reason.find("http://example.com/content/_list"), std::string::npos) << plain.reason;
  EXPECT_NE(plain.reason.find("https://"), std::string::npos) << plain.reason;  // says what to do

  const auto secret = engine::CheckContentUrl("http://user:hunter2@example.com/x", false);
  EXPECT_FALSE(secret.allowed);
  EXPECT_EQ(secret.reason.find("hunter2"), std::string::npos) << secret.reason;
  EXPECT_NE(secret.reason.find("example.com"), std::string::npos) << secret.reason;
}

TEST(UrlPolicyTest, LoopbackHosts) {
  for (const char* h : {"localhost", "127.0.0.1", "127.255.255.254", "::1", "[::1]", "0:0:0:0:0:0:0:1"})
    EXPECT_TRUE(engine::IsLoopbackHost(h)) << h;
  for (const char* h : {"", "127.1", "0177.0.0.1", "128.0.0.1", "::2", "localhost.", "mylocalhost", "0.0.0.0"})
    EXPECT_FALSE(engine::IsLoopbackHost(h)) << h;
}

TEST(UrlPolicyTest, RedactUrlHidesCredentialsWhereverAnAddressAppears) {
  struct Case {
    const char* text;
    const char* redacted;
  };
  const Case cases[] = {
      {"http://user:pw@host/x", "http://***@host/x"},
      {"https://pw@cdn.example.com:8443/a?b=c", "https://***@cdn.example.com:8443/a?b=c"},
      {"GET http://a:b@h1/x failed, then http://c:d@h2 too", "GET http://***@h1/x failed, then http://***@h2 too"},
      {"\"http://u:p@h\"", "\"http://***@h\""},
      {"http://host/path@not-credentials", "http://host/path@not-credentials"},
      {"http://host:80/x", "http://host:80/x"},
      {"no address here: user@host", "no address here: user@host"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::RedactUrl(c.text), c.redacted) << c.text;
}

TEST(UrlPolicyTest, ThePlainHttpSettingNamesTheHostsItAllows) {
  struct Case {
    const char* setting;
    const char* described;
    bool example;  // http://dev.example.com allowed
    bool other;    // http://10.0.0.5 allowed
  };
  const Case cases[] = {
      {"", "no host", false, false},
      {"false", "no host", false, false},
      {"true", "any host", true, true},
      {"dev.example.com", "dev.example.com", true, false},
      {"DEV.example.com, 10.0.0.5", "dev.example.com, 10.0.0.5", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    const auto rule = engine::PlainHttpRule::Parse(c.setting);
    EXPECT_EQ(rule.Describe(), c.described);
    EXPECT_EQ(engine::CheckContentUrl("http://dev.example.com:6688/c", rule).allowed, c.example);
    EXPECT_EQ(engine::CheckContentUrl("http://10.0.0.5/c", rule).allowed, c.other);
    EXPECT_TRUE(engine::CheckContentUrl("http://127.0.0.1/c", rule).allowed);
  }
}

}  // namespace
