/*
 * Checks MD5Tools: plain MD5 digests against known values, and a text cipher against fixed cipher
 * texts, round trips and malformed input. The key is static state that Encrypt and Decrypt need
 * and MD5 does not. The fixture therefore sets it before each cipher test and clears it
 * afterwards.
 */
#include "util/md5/MD5Tools.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kKey = "PETHOSTKY";

class MD5ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override { MD5Tools::SetKey(kKey); }
  void TearDown() override { MD5Tools::ClearKey(); }
};

TEST(MD5ToolsHash, KnownDigests) {
  EXPECT_EQ(MD5Tools::MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(MD5Tools::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(MD5Tools::MD5("你好"), "7eca689f0d3389d9dea66ae112e5cfd7");
}

// Reference cipher texts made with an independent DES-CBC/PKCS #7 tool, key and IV "47e8a9f9"
// (the first digits of MD5("PETHOSTKY")).
TEST_F(MD5ToolsTest, KnownCipherTexts) {
  struct Case { const char* plain; const char* cipher; };
  const Case cases[] = {
      {"", "C7E588E195EC7419"},
      {"hello", "C7100FA2D01A8149"},
      {"12345678", "B5397C29E60F60460B5670E5CE77990F"},  // a full block gains a padding block
      {"你好，世界", "CE153F9C0A6AC6E81A967926EC43804C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MD5Tools::Encrypt(c.plain), c.cipher) << c.plain;
    EXPECT_EQ(MD5Tools::Decrypt(c.cipher), c.plain) << c.plain;
  }
  EXPECT_EQ(MD5Tools::Decrypt("c7100fa2d01a8149"), "hello");   // lower case reads too
  EXPECT_EQ(MD5Tools::Decrypt("C7100FA2D01A81491"), "hello");  // odd last digit ignored
}

TEST_F(MD5ToolsTest, RoundTripsWhateverSecondArgument) {
  std::string long_text(1000, 'x');
  for (std::string text : {std::string(""), std::string("a"), std::string("1234567"), std::string("宠物 pet 🐶"), long_text}) {
    const std::string once = MD5Tools::Encrypt(text, "some other key");
    // The second argument has no effect: the output is the same without it, and Decrypt succeeds
    // with a different one.
    EXPECT_EQ(once, MD5Tools::Encrypt(text));
    // Padding adds 1 to 8 bytes, and each 8-byte block prints as 16 hex digits: 1000 bytes give
    // 126 blocks, or 2016 digits.
    EXPECT_EQ(once.size(), (text.size() / 8 + 1) * 16);
    EXPECT_EQ(MD5Tools::Decrypt(once, "yet another"), text);
  }
}

TEST_F(MD5ToolsTest, InvalidUtf8IsTextWithReplacement) {
  // The stray byte becomes U+FFFD before encryption, so decrypting returns the replacement.
  EXPECT_EQ(MD5Tools::Decrypt(MD5Tools::Encrypt("a\xFF")), "a\uFFFD");
  EXPECT_EQ(MD5Tools::MD5("\xFF"), MD5Tools::MD5("\uFFFD"));
}

TEST_F(MD5ToolsTest, BadCipherTextsAreErrorsThatKeepTheKeySecret) {
  // The list covers empty input, a lone digit, characters that are not hex, and lengths of 7 and 9
  // bytes, which are not whole blocks.
  for (const char* bad : {"", "C", "ZZ", "C7E588E195EC74 9", "C7E588E195EC74", "C7E588E195EC7419C7",
                          "C7E588E195EC7418" /* last byte changed: wrong padding */}) {
    try {
      MD5Tools::Decrypt(bad);
      ADD_FAILURE() << "no error for \"" << bad << "\"";
    } catch (const MD5ToolsError& e) {
      EXPECT_EQ(std::string(e.what()).find(kKey), std::string::npos);
    }
  }
}

TEST(MD5ToolsNoKey, CipherNeedsAConfiguredKey) {
  MD5Tools::ClearKey();
  EXPECT_FALSE(MD5Tools::HasKey());
  EXPECT_THROW(MD5Tools::Encrypt("x"), MD5ToolsError);
  EXPECT_THROW(MD5Tools::Decrypt("C7E588E195EC7419"), MD5ToolsError);
  EXPECT_EQ(MD5Tools::MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
