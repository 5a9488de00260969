/*
 * Runs a byte-wise stream cipher whose three 32-bit keys are stirred first by the password, then
 * by the plaintext of each byte processed. Encryption and decryption therefore stay in step only
 * when bytes go through in order, starting with the header. Entry-level calls build fresh keys
 * from the password for each entry.
 */
#include "util/zip/ZipCrypto.h"

#include <array>
#include <random>

namespace util::zip {

namespace {
const std::array<uint32_t, 256>& CrcTable() {
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}
uint32_t Crc32Byte(uint32_t crc, uint8_t b) { return CrcTable()[(crc ^ b) & 0xff] ^ (crc >> 8); }
}  // namespace

ZipCryptoKeys::ZipCryptoKeys(std::string_view password) {
  for (char c : password) Update(static_cast<uint8_t>(c));
}

void ZipCryptoKeys::Update(uint8_t plain) {
  k0_ = Crc32Byte(k0_, plain);
  k1_ = (k1_ + (k0_ & 0xff)) * 134775813u + 1;
  k2_ = Crc32Byte(k2_, static_cast<uint8_t>(k1_ >> 24));
}

uint8_t ZipCryptoKeys::StreamByte() const {
  // With k2_ = 0x34567890, t is 0x7892 and the product 0x7892 * 0x7893 = 0x38C9ABD6, so the byte
  // is 0xAB. The 16-bit mask keeps the product within 32 bits.
  uint32_t t = (k2_ & 0xffff) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

uint8_t ZipCryptoKeys::Decrypt(uint8_t c) {
  uint8_t p = c ^ StreamByte();
  Update(p);
  return p;
}

uint8_t ZipCryptoKeys::Encrypt(uint8_t p) {
  uint8_t c = p ^ StreamByte();
  Update(p);
  return c;
}

void ZipCryptoKeys::Decrypt(std::span<uint8_t> bytes) {
  for (auto& b : bytes) b = Decrypt(b);
}

void ZipCryptoKeys::Encrypt(std::span<uint8_t> bytes) {
  for (auto& b : bytes) b = Encrypt(b);
}

bool DecryptEntry(std::vector<uint8_t>& raw, std::string_view password, uint8_t checkByte) {
  if (raw.size() < kEncryptionHeaderSize) return false;
  ZipCryptoKeys keys(password);
  uint8_t last = 0;
  // Only the last byte is compared, but all twelve must be decrypted to advance the keys to the
  // data.
  for (int i = 0; i < kEncryptionHeaderSize; ++i) last = keys.Decrypt(raw[static_cast<size_t>(i)]);
  if (last != checkByte) return false;
  // Erased only after the check, so a failed call leaves raw unchanged.
  raw.erase(raw.begin(), raw.begin() + kEncryptionHeaderSize);
  keys.Decrypt(raw);
  return true;
}

std::vector<uint8_t> EncryptEntry(std::span<const uint8_t> data, std::string_view password, uint8_t checkByte) {
  std::vector<uint8_t> out(kEncryptionHeaderSize + data.size());
  std::random_device rd;
  for (int i = 0; i < kEncryptionHeaderSize - 1; ++i) out[static_cast<size_t>(i)] = static_cast<uint8_t>(rd());
  out[kEncryptionHeaderSize - 1] = checkByte;
  std::copy(data.begin(), data.end(), out.begin() + kEncryptionHeaderSize);
  ZipCryptoKeys keys(password);
  keys.Encrypt(out);
  return out;
}

}  // namespace util::zip
