/*
 * Creates, reads and checks Ed25519 signatures over a file list, along with the small text files
 * that hold keys, signatures and the last accepted list. Sign and Verify both build their input
 * with SignedMessage, which ties a version and build time to the list's length and SHA-512, so a
 * change to one of them makes verification fail. Reading is strict: Lines splits the text, Field
 * matches a key, and other forms give a ListSignatureError, or nothing for AcceptedList. Parse
 * checks form alone, so Verify must succeed before the parsed version or build time is compared
 * with an AcceptedList.
 */
#include "update/ListSignature.h"

#include <nettle/eddsa.h>
#include <nettle/sha2.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <charconv>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <vector>

namespace BundleSolution {

namespace {

// This header opens the signature file and is also the first line of the signed message, so
// changing it makes existing signatures unreadable and unverifiable.
constexpr std::string_view kSignatureHeader = "pethost-list-signature 1";
constexpr std::string_view kPublicHeader = "pethost-list-key ed25519 public";
constexpr std::string_view kSecretHeader = "pethost-list-key ed25519 secret";
constexpr std::string_view kAcceptedHeader = "pethost-accepted-list 1";

// The header file fixes keys at 32 and signatures at 64 bytes, and nettle reads and writes them
// through bare pointers. Other sizes would run past the arrays, so the build stops instead.
static_assert(ED25519_KEY_SIZE == 32 && ED25519_SIGNATURE_SIZE == 64);

// Appends instead of summing strings: GCC 12 misreads long string sums at -O2 (false -Warray-bounds).
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// Takes both letter cases, although Hex writes lower case; -1 marks a character that is not a hex
// digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly 2 * size hex digits into out.
bool FromHex(std::string_view text, uint8_t* out, size_t size) {
  // The exact length makes the indexes below valid and rules out an odd digit count: a 32-byte key
  // needs 64 characters.
  if (text.size() != 2 * size) return false;
  for (size_t i = 0; i < size; ++i) {
    const int hi = HexValue(text[2 * i]), lo = HexValue(text[2 * i + 1]);
    // Bytes before the bad digit are already written, so out is not usable after a false result.
    if (hi < 0 || lo < 0) return false;
    // The first digit is the high half: "4f" gives 4 << 4 | 15, which is 79.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

// The lines of a small text file of ours: LF ends, an optional last line end, no empty lines.
std::vector<std::string_view> Lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them.
  std::vector<std::string_view> out;
  // Just one line end is dropped: "a\nb\n" gives two lines, while "a\n\n" gives "a" and an empty
  // line, which the callers' count checks then refuse.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  size_t pos = 0;
  // The <= makes even an empty text yield one empty line, so callers may read lines[0] without a
  // size check.
  while (pos <= text.size()) {
    const size_t end = std::min(text.find('\n', pos), text.size());
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// "key value" with exactly that key.
std::optional<std::string_view> Field(std::string_view line, std::string_view key) {
  // The size test comes first so that line[key.size()] exists, and it also refuses an empty value:
  // "version " has 8 characters, no more than 7 + 1.
  if (line.size() <= key.size() + 1 || line.substr(0, key.size()) != key || line[key.size()] != ' ') return std::nullopt;
  return line.substr(key.size() + 1);
}

std::optional<int64_t> ParseSeconds(std::string_view text) {
  int64_t value = 0;
  // Eighteen digits fit in an int64_t, so the conversion cannot overflow. Zero-padded numbers are
  // refused, but a plain "0" is fine.
  if (text.empty() || text.size() > 18 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The conversion stops at the first foreign character, so "12x" is caught by the end pointer;
  // "-5" converts and is caught by its sign.
  if (ec != std::errc() || p != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// Versions name folders and URL segments on the site (see content publish): the same letters.
bool GoodVersion(std::string_view v) {
  // The allowed characters include no space or line end, so a version cannot add a line or field
  // to the texts it is written into.
  if (v.empty() || v.size() > ListSignature::kMaxVersionLength) return false;
  // The bytes are unsigned because isalnum is undefined for the negative values a plain char can
  // hold.
  for (unsigned char c : v)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '+')) return false;
  return true;
}

// A key file's key line: the file's own header then 64 hex digits, or (for a public key) the
// hex digits alone.
std::string_view KeyLine(std::string_view text, std::string_view header, bool bareAllowed, const char* what) {
  std::vector<std::string_view> lines = Lines(text);
  // Only the length is checked here; the callers' FromHex finds characters that are not digits.
  if (bareAllowed && lines.size() == 1 && lines[0].size() == 64) return lines[0];
  if (lines.size() != 2 || lines[0] != header)
    throw ListSignatureError(std::string("not a ") + what + " (a key file starts with \"" + std::string(header) + "\")");
  return lines[1];
}

}  // namespace

// A plain memset just before the memory goes away may be optimized out; explicit_bzero is not. The
// public half needs no wiping.
ListKeyPair::~ListKeyPair() { explicit_bzero(secretKey.data(), secretKey.size()); }

std::string ListKeys::Hex(const uint8_t* bytes, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// Fills the secret half from the kernel, then derives the public half from it. getrandom may be
// interrupted or return fewer bytes than asked, hence the loop over the part still empty.
void ListKeys::Generate(ListKeyPair& pair) {
  size_t filled = 0;
  while (filled < pair.secretKey.size()) {
    const ssize_t n = ::getrandom(pair.secretKey.data() + filled, pair.secretKey.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    // After this throw the secret is at best partly filled and publicKey is unchanged, so the pair
    // must not be used.
    if (n <= 0) throw ListSignatureError(std::string("the random source failed: ") + std::strerror(errno));
    filled += static_cast<size_t>(n);
  }
  pair.publicKey = PublicKeyOf(pair.secretKey);
}

ListKey ListKeys::PublicKeyOf(const ListKey& secretKey) {
  ListKey pub{};
  ed25519_sha512_public_key(pub.data(), secretKey.data());
  return pub;
}

std::string ListKeys::SecretKeyText(const ListKey& secretKey) {
  return Join({kSecretHeader, "\n", Hex(secretKey.data(), secretKey.size()), "\n"});
}

std::string ListKeys::PublicKeyText(const ListKey& publicKey) {
  return Join({kPublicHeader, "\n", Hex(publicKey.data(), publicKey.size()), "\n"});
}

ListKey ListKeys::ParsePublicKey(std::string_view text) {
  // A setting's value may come with blanks around it.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  const std::string_view line = KeyLine(text, kPublicHeader, true, "public list key");
  ListKey key{};
  if (!FromHex(line, key.data(), key.size())) throw ListSignatureError("a public list key is 64 hex digits");
  return key;
}

// Writes straight into the caller's array; for a ListKeyPair member that is the memory its
// destructor wipes.
void ListKeys::ParseSecretKey(std::string_view text, ListKey& secretKey) {
  // A public key given where the secret one belongs is the likely mistake: say so.
  if (text.substr(0, kPublicHeader.size()) == kPublicHeader)
    throw ListSignatureError("this is the public key (.pub); signing needs the secret one (.key)");
  const std::string_view line = KeyLine(text, kSecretHeader, false, "secret list key");
  if (!FromHex(line, secretKey.data(), secretKey.size())) throw ListSignatureError("a secret list key is 64 hex digits");
}

std::string ListKeys::ReadKeyFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw ListSignatureError(path + ": " + std::strerror(errno));
  // A pipe or device has no meaningful size for the check below, and reading it could block.
  if (!S_ISREG(st.st_mode)) throw ListSignatureError(path + " is not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxKeyFileBytes)
    throw ListSignatureError(path + " is too large for a key file (" + std::to_string(st.st_size) + " bytes)");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ListSignatureError("cannot read " + path);
  // One byte more than allowed, so that a file that grew after the stat call shows up as 1025
  // bytes read and is refused below.
  std::string text(kMaxKeyFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer puts the stream in a failed state, which is normal here; gcount
  // tells how many bytes arrived.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxKeyFileBytes) throw ListSignatureError(path + " is too large for a key file");
  return text;
}

bool ListSignature::IsSignableVersion(std::string_view version) { return GoodVersion(version); }

// For the list "abc", version 1.2.10 and build time 1700000000, the lines after the header are
// "version 1.2.10", "built 1700000000" and "list 3 " with 128 hex digits. Signer and verifier must
// produce the same bytes, so a changed order, space or line end breaks existing signatures.
std::string ListSignature::SignedMessage(std::string_view list, const std::string& version, int64_t builtAt) {
  sha512_ctx ctx;
  sha512_init(&ctx);
  sha512_update(&ctx, list.size(), reinterpret_cast<const uint8_t*>(list.data()));
  std::array<uint8_t, SHA512_DIGEST_SIZE> digest{};
  sha512_digest(&ctx, digest.size(), digest.data());
  return Join({kSignatureHeader, "\nversion ", version, "\nbuilt ", std::to_string(builtAt), "\nlist ",
               std::to_string(list.size()), " ", ListKeys::Hex(digest.data(), digest.size()), "\n"});
}

ListSignature ListSignature::Sign(const ListKey& secretKey, std::string_view list, std::string version, int64_t builtAt) {
  // Parse applies the same rule, so without this check a signature could be written that no client
  // can read back.
  if (!GoodVersion(version))
    throw ListSignatureError("the content version \"" + version + "\" cannot be signed: use up to 128 letters, digits and . - _ +");
  if (builtAt < 0) throw ListSignatureError("the build time is before 1970");
  ListSignature s;
  // The parameter is moved from here, so the message below has to use s.version.
  s.version = std::move(version);
  s.builtAt = builtAt;
  const std::string message = SignedMessage(list, s.version, builtAt);
  // nettle's signing call needs both halves; deriving the public one here means a caller cannot
  // pass a pair that does not match.
  const ListKey pub = ListKeys::PublicKeyOf(secretKey);
  ed25519_sha512_sign(pub.data(), secretKey.data(), message.size(), reinterpret_cast<const uint8_t*>(message.data()),
                      s.signature.data());
  return s;
}

std::string ListSignature::ToText() const {
  return Join({kSignatureHeader, "\nversion ", version, "\nbuilt ", std::to_string(builtAt), "\nsignature ",
               ListKeys::Hex(signature.data(), signature.size()), "\n"});
}

ListSignature ListSignature::Parse(std::string_view text) {
  if (text.empty()) throw ListSignatureError("the signature file is empty");
  if (text.size() > kMaxBytes)
    throw ListSignatureError("the signature file is too large (" + std::to_string(text.size()) + " bytes, at most " +
                             std::to_string(kMaxBytes) + ")");
  const std::vector<std::string_view> lines = Lines(text);
  // Checked before the line count, so that a different kind of file is named as such instead of
  // getting a complaint about its number of lines.
  if (lines[0] != kSignatureHeader)
    throw ListSignatureError("not a list signature (it must start with \"" + std::string(kSignatureHeader) + "\")");
  if (lines.size() != 4) throw ListSignatureError("a list signature has 4 lines, this one " + std::to_string(lines.size()));
  ListSignature s;
  const auto version = Field(lines[1], "version");
  if (!version || !GoodVersion(*version)) throw ListSignatureError("line 2 is not \"version <content version>\"");
  s.version = std::string(*version);
  const auto built = Field(lines[2], "built");
  const auto seconds = built ? ParseSeconds(*built) : std::nullopt;
  if (!seconds) throw ListSignatureError("line 3 is not \"built <seconds since 1970>\"");
  s.builtAt = *seconds;
  const auto signature = Field(lines[3], "signature");
  if (!signature || !FromHex(*signature, s.signature.data(), s.signature.size()))
    throw ListSignatureError("line 4 is not \"signature <128 hex digits>\"");
  return s;
}

// Rebuilds the message from this object's own version and build time and the given list, so an
// edited field fails just as an edited list does. A mismatch is a plain false, not an exception.
bool ListSignature::Verify(const ListKey& publicKey, std::string_view list) const {
  const std::string message = SignedMessage(list, version, builtAt);
  return ed25519_sha512_verify(publicKey.data(), message.size(), reinterpret_cast<const uint8_t*>(message.data()),
                               signature.data()) == 1;
}

// Compares part by part from the left, as text, so parts of any length work without overflow. For
// "1.2.10" against "1.2.9" the first two parts are equal, then "10" is longer than "9" and the
// result is 1.
std::optional<int> CompareDottedVersions(std::string_view a, std::string_view b) {
  auto numeric = [](std::string_view v) {
    // Refuses "", ".1", "1." and "1..2", so next below does not meet an empty part between dots.
    if (v.empty() || v.front() == '.' || v.back() == '.' || v.find("..") != std::string_view::npos) return false;
    for (char c : v)
      if (!(c == '.' || (c >= '0' && c <= '9'))) return false;
    return true;
  };
  if (!numeric(a) || !numeric(b)) return std::nullopt;
  // Cuts the first part off v. A side that has run out counts as "0", which makes "1.2" equal to
  // "1.2.0".
  auto next = [](std::string_view& v) {
    if (v.empty()) return std::string_view("0");
    const size_t dot = std::min(v.find('.'), v.size());
    std::string_view part = v.substr(0, dot);
    // The last part has no dot after it, so dot + 1 would pass the end, and removing more than
    // there is would be undefined.
    v.remove_prefix(std::min(dot + 1, v.size()));
    while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
    return part;
  };
  while (!a.empty() || !b.empty()) {
    const std::string_view x = next(a), y = next(b);
    // Digits without leading zeros: the longer is the larger, whatever their count.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    // With equal lengths, text order is number order.
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

std::string FormatUtc(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Fails when the year does not fit in an int; the bare number of seconds is returned then.
  if (!gmtime_r(&t, &tm)) return std::to_string(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// With 1.0.10 built at 2000 accepted, a candidate built at 1500 is older whatever its version, and
// 1.0.9 built at 3000 is older by version. The same version and time give false, so the accepted
// list can be taken again.
bool AcceptedList::IsNewerThan(const ListSignature& candidate) const {
  if (candidate.builtAt < builtAt) return true;
  const std::optional<int> order = CompareDottedVersions(candidate.version, version);
  return order && *order < 0;
}

std::string AcceptedList::ToText() const {
  return Join({kAcceptedHeader, "\nversion ", version, "\nbuilt ", std::to_string(builtAt), "\n"});
}

// Gives nothing instead of throwing, unlike ListSignature::Parse, so a damaged record looks the
// same to the caller as text of another kind.
std::optional<AcceptedList> AcceptedList::Parse(std::string_view text) {
  if (text.size() > ListSignature::kMaxBytes) return std::nullopt;
  const std::vector<std::string_view> lines = Lines(text);
  if (lines.size() != 3 || lines[0] != kAcceptedHeader) return std::nullopt;
  const auto version = Field(lines[1], "version");
  const auto built = Field(lines[2], "built");
  const auto seconds = built ? ParseSeconds(*built) : std::nullopt;
  if (!version || !GoodVersion(*version) || !seconds) return std::nullopt;
  // The values follow the order of the struct's members, version first.
  return AcceptedList{std::string(*version), *seconds};
}

}  // namespace BundleSolution
