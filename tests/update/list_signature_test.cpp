// Keys, the signature file and the age order of signed file lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/ListSignature.h"
#include "update_fixture.h"

namespace {

using BundleSolution::AcceptedList;
using BundleSolution::CompareDottedVersions;
using BundleSolution::ListKey;
using BundleSolution::ListKeyPair;
using BundleSolution::ListKeys;
using BundleSolution::ListSignature;
using BundleSolution::ListSignatureError;

// Two lines in the file list format. The signature covers these exact bytes, including the line
// ends, so the tests can alter single characters.
const std::string kList = "a.bundle/200000/0123456789abcdef0123456789abcdef\r\nzov.zip/10/fedcba9876543210fedcba9876543210\r\n";

TEST(ListKeysTest, AGeneratedPairSurvivesItsFilesAndSignsWhatItsPublicHalfVerifies) {
  // The second pair serves as the wrong key at the end of the test.
  ListKeyPair pair, other;
  ListKeys::Generate(pair);
  ListKeys::Generate(other);
  EXPECT_NE(pair.secretKey, other.secretKey);  // drawn from the random source, not fixed
  EXPECT_NE(pair.secretKey, ListKey{});
  // The public half can be worked out again from the secret half alone.
  EXPECT_EQ(ListKeys::PublicKeyOf(pair.secretKey), pair.publicKey);

  const std::string secretText = ListKeys::SecretKeyText(pair.secretKey);
  const std::string publicText = ListKeys::PublicKeyText(pair.publicKey);
  // The public text gets handed out, so it must not contain the 64 hex digits of the secret.
  EXPECT_EQ(publicText.find(ListKeys::Hex(pair.secretKey.data(), 32)), std::string::npos);
  ListKey secret{};
  // Secret keys are parsed into the caller's variable, while ParsePublicKey returns its result.
  ListKeys::ParseSecretKey(secretText, secret);
  EXPECT_EQ(secret, pair.secretKey);
  const ListKey pub = ListKeys::ParsePublicKey(publicText);
  EXPECT_EQ(pub, pair.publicKey);
  // The run setting holds only the hex digits.
  EXPECT_EQ(ListKeys::ParsePublicKey(ListKeys::Hex(pub.data(), pub.size())), pub);

  // Signs with the key that went through its text form, so a loss in either conversion would make
  // Verify fail below.
  const ListSignature made = ListSignature::Sign(secret, kList, "1.0.3", 1766650000);
  const ListSignature read = ListSignature::Parse(made.ToText());
  EXPECT_EQ(read.version, "1.0.3");
  EXPECT_EQ(read.builtAt, 1766650000);
  EXPECT_TRUE(read.Verify(pub, kList));
  EXPECT_FALSE(read.Verify(other.publicKey, kList));
}

TEST(ListKeysTest, KeyTextsThatAreNotKeysAreRefused) {
  ListKeyPair pair;
  ListKeys::Generate(pair);
  const std::string pub = ListKeys::PublicKeyText(pair.publicKey);
  const std::string hex = ListKeys::Hex(pair.publicKey.data(), 32);
  ListKey out{};
  struct Case {
    const char* what;
    std::string text;
    // Chooses the parser that has to refuse the text.
    bool secret;
  };
  // ListKey is the type of both halves, so the compiler cannot catch a mix-up and the header line
  // in the text has to. Bare hex digits are accepted for a public key but refused for a secret
  // one.
  const std::vector<Case> cases = {
      {"empty", "", false},
      {"63 digits", hex.substr(1), false},
      {"not hex", std::string(64, 'g'), false},
      {"secret header on a public key", ListKeys::SecretKeyText(pair.publicKey), false},
      {"public key used to sign", pub, true},
      {"bare hex as a secret key", hex, true},
      {"extra line", ListKeys::SecretKeyText(pair.secretKey) + "more\n", true},
  };
  for (const auto& c : cases) {
    if (c.secret) {
      EXPECT_THROW(ListKeys::ParseSecretKey(c.text, out), ListSignatureError) << c.what;
    } else {
      EXPECT_THROW(ListKeys::ParsePublicKey(c.text), ListSignatureError) << c.what;
    }
  }

  // Key files are read only when they are small regular files.
  updatetest::Scratch dir;
  // The key at the start is valid; 2000 extra line ends push the file over the size limit.
  updatetest::WriteFile(dir / "big.key", ListKeys::SecretKeyText(pair.secretKey) + std::string(2000, '\n'));
  updatetest::WriteFile(dir / "k.pub", pub);
  EXPECT_EQ(ListKeys::ReadKeyFile((dir / "k.pub").string()), pub);
  // An oversized file, a folder and a missing file all give ListSignatureError, so callers have
  // one type to catch.
  for (const std::string& path : {(dir / "big.key").string(), dir.path().string(), (dir / "none.key").string()})
    EXPECT_THROW(ListKeys::ReadKeyFile(path), ListSignatureError) << path;
}

TEST(ListSignatureTest, OnlyTheSignedBytesVersionAndTimeVerify) {
  ListKeyPair pair;
  ListKeys::Generate(pair);
  const ListSignature s = ListSignature::Sign(pair.secretKey, kList, "2.0", 1000);
  EXPECT_TRUE(s.Verify(pair.publicKey, kList));
  std::string flipped = kList;
  // Turns the 'd' of "a.bundle" into 'e', leaving the length unchanged.
  flipped[5] ^= 1;
  EXPECT_FALSE(s.Verify(pair.publicKey, flipped));
  EXPECT_FALSE(s.Verify(pair.publicKey, kList + "x/1/0123456789abcdef0123456789abcdef\r\n"));
  // Without its final line end the list would still parse to the same items, but the signed bytes
  // differ.
  EXPECT_FALSE(s.Verify(pair.publicKey, kList.substr(0, kList.size() - 2)));
  ListSignature relabelled = s;
  // Version and build time are covered by the signature too, so neither can be edited to make an
  // old list look newer.
  relabelled.version = "2.1";
  EXPECT_FALSE(relabelled.Verify(pair.publicKey, kList));
  ListSignature redated = s;
  redated.builtAt = 1001;
  EXPECT_FALSE(redated.Verify(pair.publicKey, kList));
  ListSignature bent = s;
  bent.signature[63] ^= 0x40;
  EXPECT_FALSE(bent.Verify(pair.publicKey, kList));
}

TEST(ListSignatureTest, FilesThatAreNotSignaturesAreRefusedNamingTheFault) {
  ListKeyPair pair;
  ListKeys::Generate(pair);
  const std::string good = ListSignature::Sign(pair.secretKey, kList, "1.0.0", 5).ToText();
  // Changes the first occurrence only. The searched text must be present, or replace throws
  // out_of_range.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  struct Case {
    std::string text;
    std::string message;
  };
  // The expected messages also fix the order of checks. Size comes first, as the long run of 'a'
  // is "too large"; then the header, as the three-line PNG text is "not a list signature"; then
  // the line count. Replacing the first "\n" damages just the header line. The row with size() - 3
  // removes the line end and two signature characters, then puts the line end back.
  const std::vector<Case> cases = {
      {"", "empty"},
      {std::string(ListSignature::kMaxBytes + 1, 'a'), "too large"},
      {"\x89PNG\r\n\x1a\n garbage", "not a list signature"},
      {"pethost-list-signature 1\n", "4 lines"},
      {good + "extra\n", "4 lines"},
      {replaced("\n", "\r\n"), "not a list signature"},
      {replaced("version 1.0.0", "version ../x"), "line 2"},
      {replaced("version 1.0.0", "version "), "line 2"},
      {replaced("built 5", "built -5"), "line 3"},
      {replaced("built 5", "built 05"), "line 3"},
      {replaced("built 5", "built 5s"), "line 3"},
      {replaced("built 5", "built 99999999999999999999"), "line 3"},
      {good.substr(0, good.size() - 3) + "\n", "line 4"},
      {replaced("\nsignature ", "\nsignature zz"), "line 4"},
  };
  for (const auto& c : cases) {
    try {
      ListSignature::Parse(c.text);
      ADD_FAILURE() << "taken: " << c.text.substr(0, 60);
    } catch (const ListSignatureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what() << " for " << c.text.substr(0, 60);
    }
  }
  EXPECT_NO_THROW(ListSignature::Parse(good.substr(0, good.size() - 1)));  // the last line end is optional
}

TEST(ListSignatureTest, VersionsOrderAsDottedNumbersAndOtherwiseOnlyByBuildTime) {
  struct Case {
    const char* a;
    const char* b;
    // -1, 0 or 1 as a sorts before, with or after b; no value when either text is not a dotted
    // number.
    std::optional<int> order;
  };
  // Parts compare as numbers, so 9 comes before 10 although the text "10" sorts first. Missing
  // parts count as 0, making 1.0 equal to 1.0.0, and leading zeros are ignored. The 21-digit part
  // exceeds 64 bits and must still compare correctly.
  const std::vector<Case> cases = {
      {"1.0.9", "1.0.10", -1}, {"1.0.10", "1.0.9", 1}, {"1.0", "1.0.0", 0},   {"1.0.1", "1.0", 1},
      {"007", "7", 0},         {"2", "10", -1},         {"1.a", "1.0", {}},    {"1..2", "1.2", {}},
      {"v1", "v2", {}},        {"1.", "1", {}},         {"123456789012345678901", "99", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareDottedVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;

  const AcceptedList last{"1.0.5", 1000};
  // Leaves the signature bytes unset, as the age order depends on version and build time.
  auto sig = [](const char* v, int64_t t) {
    ListSignature s;
    s.version = v;
    s.builtAt = t;
    return s;
  };
  EXPECT_FALSE(last.IsNewerThan(sig("1.0.5", 1000)));  // the same list again
  EXPECT_FALSE(last.IsNewerThan(sig("1.0.6", 2000)));
  EXPECT_TRUE(last.IsNewerThan(sig("1.0.4", 2000)));   // lower version, even if built later
  EXPECT_TRUE(last.IsNewerThan(sig("1.0.6", 999)));    // built earlier
  // These names have no dotted order, so build time decides: 1000 is newer than 999, but not newer
  // than 1000.
  EXPECT_TRUE((AcceptedList{"beta", 1000}.IsNewerThan(sig("alpha", 999))));
  EXPECT_FALSE((AcceptedList{"beta", 1000}.IsNewerThan(sig("alpha", 1000))));

  const auto back = AcceptedList::Parse(last.ToText());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, "1.0.5");
  EXPECT_EQ(back->builtAt, 1000);
  // Unreadable text gives an empty optional here, unlike ListSignature::Parse, which throws.
  EXPECT_FALSE(AcceptedList::Parse(""));
  EXPECT_FALSE(AcceptedList::Parse("pethost-accepted-list 1\nversion 1\nbuilt x\n"));
}

}  // namespace
