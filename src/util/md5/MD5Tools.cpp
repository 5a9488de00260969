/*
 * Hashes text with MD5 and turns text into hexadecimal DES-CBC cipher text and back. Encrypt and
 * Decrypt derive the key and IV on each call from the key text SetKey stores under a lock, so
 * SetKey must run first, and reading needs the same key text as writing. Text goes through
 * DecodeText before it is hashed or encrypted and again after decryption, so invalid UTF-8 is
 * replaced alike in all of them. MD5 on its own needs no key.
 */
#include "util/md5/MD5Tools.h"

#include <array>
#include <mutex>
#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/md5.h>
#include <unicode/ustring.h>
#include <vector>

namespace {

// The set flag, not the content of text, decides whether a key counts as configured.
struct KeyState {
  std::mutex m;
  std::string text;
  bool set = false;
};
KeyState& Key() {
  static KeyState k;
  return k;
}

const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

// The cipher key and IV: the ASCII bytes of the first 8 digits of MD5(key text).
std::array<uint8_t, DES_KEY_SIZE> DerivedKey() {
  std::string text;
  {
    auto& k = Key();
    std::lock_guard lock(k.m);
    if (!k.set) throw MD5ToolsError("MD5Tools: no key text is configured; set it in the deployment settings");
    // Copied under the lock, so a SetKey on another thread cannot change the text while it is
    // being hashed.
    text = k.text;
  }
  std::string digest = MD5Tools::MD5(text);
  std::array<uint8_t, DES_KEY_SIZE> key{};
  // The digits go in as characters, not as hexadecimal values: a digest that starts with
  // "90015098" gives the bytes 39 30 30 31 35 30 39 38.
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(digest[i]);
  return key;
}

des_ctx MakeContext(const std::array<uint8_t, DES_KEY_SIZE>& key) {
  des_ctx ctx;
  // Parity bits are ignored; a weak key cannot come out of hexadecimal digits, but say so if it does.
  if (!des_set_key(&ctx, key.data())) throw MD5ToolsError("MD5Tools: the configured key text gives a weak DES key");
  return ctx;
}

// nettle's mode functions take a context-agnostic block function.
void EncryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
  des_encrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}
void DecryptBlocks(const void* ctx, size_t length, uint8_t* dst, const uint8_t* src) {
  des_decrypt(static_cast<const des_ctx*>(ctx), length, dst, src);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes as text the way the platform decodes UTF-8: invalid sequences become U+FFFD.
std::string DecodeText(std::string_view bytes) {
  if (bytes.empty()) return {};
  // One unit per byte is enough: ASCII gives one unit for one byte, and a four-byte sequence gives
  // two.
  std::u16string units(bytes.size(), u'\0');
  int32_t len = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(units.data()), static_cast<int32_t>(units.size()), &len,
                       bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr,
                       &err);
  // ASCII text fills the buffer exactly and leaves no room for a terminator, which ICU reports as
  // a warning and not as a failure.
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) throw MD5ToolsError("MD5Tools: text decoding failed");
  // A unit needs at most 3 bytes in UTF-8; a surrogate pair needs 4 for its two units.
  std::string out(static_cast<size_t>(len) * 3, '\0');
  int32_t outLen = 0;
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &outLen, reinterpret_cast<const UChar*>(units.data()),
                     len, 0xFFFD, nullptr, &err);
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) throw MD5ToolsError("MD5Tools: text decoding failed");
  out.resize(static_cast<size_t>(outLen));
  return out;
}

}  // namespace

void MD5Tools::SetKey(std::string sKey) {
  auto& k = Key();
  std::lock_guard lock(k.m);
  k.text = std::move(sKey);
  k.set = true;
}

void MD5Tools::ClearKey() {
  auto& k = Key();
  std::lock_guard lock(k.m);
  k.text.clear();
  k.set = false;
}

bool MD5Tools::HasKey() {
  auto& k = Key();
  std::lock_guard lock(k.m);
  return k.set;
}

std::string MD5Tools::MD5(std::string_view str) {
  const std::string text = DecodeText(str);  // scripts hand in text, so bytes are what it encodes to
  md5_ctx ctx;
  md5_init(&ctx);
  md5_update(&ctx, text.size(), reinterpret_cast<const uint8_t*>(text.data()));
  uint8_t digest[MD5_DIGEST_SIZE];
  md5_digest(&ctx, sizeof digest, digest);
  std::string hex;
  hex.reserve(2 * MD5_DIGEST_SIZE);
  for (uint8_t b : digest) {
    hex += kLowerHex[b >> 4];
    hex += kLowerHex[b & 15];
  }
  return hex;
}

std::string MD5Tools::Encrypt(std::string_view Text, std::string_view /*sKey*/) {
  auto key = DerivedKey();
  des_ctx ctx = MakeContext(key);
  const std::string text = DecodeText(Text);
  // Padding is added even to a full block, so Decrypt can rely on finding it: 5 bytes get three
  // bytes of value 3, and 8 bytes get eight of value 8.
  const size_t pad = DES_BLOCK_SIZE - text.size() % DES_BLOCK_SIZE;
  std::vector<uint8_t> data(text.begin(), text.end());
  data.insert(data.end(), pad, static_cast<uint8_t>(pad));
  std::vector<uint8_t> out(data.size());
  uint8_t iv[DES_BLOCK_SIZE];
  // A copy is needed because cbc_encrypt overwrites the IV buffer with the chaining value.
  std::copy(key.begin(), key.end(), iv);
  cbc_encrypt(&ctx, EncryptBlocks, DES_BLOCK_SIZE, iv, data.size(), out.data(),
              data.data());
  std::string hex;
  hex.reserve(out.size() * 2);
  for (uint8_t b : out) {
    hex += kUpperHex[b >> 4];
    hex += kUpperHex[b & 15];
  }
  return hex;
}

std::string MD5Tools::Decrypt(std::string_view Text, std::string_view /*sKey*/) {
  std::vector<uint8_t> data(Text.size() / 2);
  for (size_t i = 0; i < data.size(); ++i) {
    int hi = HexValue(Text[2 * i]), lo = HexValue(Text[2 * i + 1]);
    // The position in the message counts from 1: for "4G" the high digit is valid and the low one
    // is not, so it names character 2.
    if (hi < 0 || lo < 0)
      throw MD5ToolsError("MD5Tools.Decrypt: the cipher text is not hexadecimal (at character " +
                          std::to_string(hi < 0 ? 2 * i + 1 : 2 * i + 2) + ")");
    data[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // Whole blocks are what cbc_decrypt requires, and a non-empty buffer is what plain.back() below
  // requires. This runs before the key is derived, so malformed input is reported even when no key
  // is configured.
  if (data.empty() || data.size() % DES_BLOCK_SIZE != 0)
    throw MD5ToolsError("MD5Tools.Decrypt: the cipher text must be a whole number of 8-byte blocks (got " +
                        std::to_string(data.size()) + " bytes)");
  auto key = DerivedKey();
  des_ctx ctx = MakeContext(key);
  std::vector<uint8_t> plain(data.size());
  uint8_t iv[DES_BLOCK_SIZE];
  std::copy(key.begin(), key.end(), iv);
  cbc_decrypt(&ctx, DecryptBlocks, DES_BLOCK_SIZE, iv, data.size(), plain.data(),
              data.data());
  // The last byte tells how many padding bytes there are, and each of them must hold that same
  // number. An ending of 03 03 03 is accepted and three bytes are cut; 02 03 03 is rejected. The
  // range test comes first and keeps the loop within the last block.
  const uint8_t pad = plain.back();
  bool ok = pad >= 1 && pad <= DES_BLOCK_SIZE;
  for (size_t i = 0; ok && i < pad; ++i) ok = plain[plain.size() - 1 - i] == pad;
  if (!ok) throw MD5ToolsError("MD5Tools.Decrypt: the padding is invalid (wrong key or damaged cipher text)");
  return DecodeText({reinterpret_cast<const char*>(plain.data()), plain.size() - pad});
}
