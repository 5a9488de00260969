// Signed file lists: `pethost content build --sign KEY` writes "_list.sig", an Ed25519 signature
// over the exact bytes of "_list", the content version and the build time. A client that holds
// the public key takes no byte of a list that does not verify, nor a list older than the last one
// it accepted. The text formats are on docs/formats.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace BundleSolution {

using ListKey = std::array<uint8_t, 32>;

// Bad key text, a signature file that cannot be read, a failing random source.
class ListSignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An Ed25519 pair; the secret half is the 32-byte seed everything else derives from. Wiped when
// it goes.
struct ListKeyPair {
  ListKey secretKey{};
  ListKey publicKey{};
  ListKeyPair() = default;
  ListKeyPair(const ListKeyPair&) = delete;
  ListKeyPair& operator=(const ListKeyPair&) = delete;
  ~ListKeyPair();
};

class ListKeys {
 public:
  // Key files are two lines; nothing longer is read.
  static constexpr size_t kMaxKeyFileBytes = 1024;

  // A fresh pair from the kernel's random source (getrandom).
  static void Generate(ListKeyPair& pair);
  static ListKey PublicKeyOf(const ListKey& secretKey);
  // The contents of PREFIX.key and PREFIX.pub.
  static std::string SecretKeyText(const ListKey& secretKey);
  static std::string PublicKeyText(const ListKey& publicKey);
  // A whole PREFIX.pub, or only its 64 hex digits (as the run setting holds it).
  static ListKey ParsePublicKey(std::string_view text);
  static void ParseSecretKey(std::string_view text, ListKey& secretKey);
  // A key file's text; throws ListSignatureError for a missing, non-regular or oversized file.
  static std::string ReadKeyFile(const std::string& path);
  static std::string Hex(const uint8_t* bytes, size_t size);
};

struct ListSignature {
  static inline const std::string fileName = "_list.sig";
  // A signature file is about 200 bytes; a larger answer is refused before it is read.
  static constexpr size_t kMaxBytes = 1024;
  static constexpr size_t kMaxVersionLength = 128;

  std::string version;  // the content version (content.json's resVer)
  int64_t builtAt = 0;  // seconds since 1970-01-01 UTC
  std::array<uint8_t, 64> signature{};

  // Up to 128 letters, digits and . - _ + (what names a version folder on the site).
  static bool IsSignableVersion(std::string_view version);
  static ListSignature Sign(const ListKey& secretKey, std::string_view list, std::string version, int64_t builtAt);
  // Throws ListSignatureError naming what is wrong: empty, too large, not a signature file, a bad
  // field.
  static ListSignature Parse(std::string_view text);
  std::string ToText() const;
  // Whether the signature was made by publicKey's owner over exactly these list bytes, version
  // and build time.
  bool Verify(const ListKey& publicKey, std::string_view list) const;
  // The bytes Ed25519 signs: the fields and the list's SHA-512.
  static std::string SignedMessage(std::string_view list, const std::string& version, int64_t builtAt);
};

// The version and build time of the last signed list a client accepted; a list older than that
// is refused, so a replayed old list cannot take content back.
struct AcceptedList {
  std::string version;
  int64_t builtAt = 0;

  // Older: built earlier, or a lower version when both versions are dotted numbers (1.0.10 is
  // above 1.0.9). Versions of other forms are not ordered; their build time decides.
  bool IsNewerThan(const ListSignature& candidate) const;
  std::string ToText() const;
  // Nothing for text that is not one.
  static std::optional<AcceptedList> Parse(std::string_view text);
};

// "1.2.10" against "1.2.9": -1, 0, 1; nothing when either is not dotted decimal numbers.
std::optional<int> CompareDottedVersions(std::string_view a, std::string_view b);
// "2026-12-25T08:00:00Z".
std::string FormatUtc(int64_t seconds);

}  // namespace BundleSolution
