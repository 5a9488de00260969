// The traditional PKWARE ZIP encryption ("ZipCrypto"), for archives whose entries minizip reads
// and writes raw: Debian's minizip is built without its own encryption support.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace util::zip {

class ZipCryptoKeys {
 public:
  explicit ZipCryptoKeys(std::string_view password);
  uint8_t Decrypt(uint8_t c);
  uint8_t Encrypt(uint8_t p);
  void Decrypt(std::span<uint8_t> bytes);
  void Encrypt(std::span<uint8_t> bytes);

 private:
  void Update(uint8_t plain);
  uint8_t StreamByte() const;
  uint32_t k0_ = 0x12345678u, k1_ = 0x23456789u, k2_ = 0x34567890u;
};

inline constexpr int kEncryptionHeaderSize = 12;

// Strips and checks the 12-byte header of an encrypted entry's raw data and decrypts the rest in
// place. checkByte is the CRC's high byte (or the time's high byte when the entry has a data
// descriptor). Returns false for a wrong password (the check byte does not match).
bool DecryptEntry(std::vector<uint8_t>& raw, std::string_view password, uint8_t checkByte);
// Encrypts raw entry data for writing: a random 12-byte header ending in checkByte, then the data.
std::vector<uint8_t> EncryptEntry(std::span<const uint8_t> data, std::string_view password, uint8_t checkByte);

}  // namespace util::zip
