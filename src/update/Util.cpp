/*
 * Stateless helpers for the update code: stream reading and writing, progress arithmetic,
 * big-endian and hex encoding, integer parsing and file sizes. Reading, parsing and size lookup
 * report trouble through their return value, as a short count, false or 0, so callers have to
 * check it.
 */
#include "update/Util.h"

#include <filesystem>

namespace BundleSolution {

int Util::ReadFile(engine::Stream& stream, uint8_t* buffer, int count) {
  int total = 0;
  while (total < count) {
    // A stream may hand over fewer bytes than asked, so offset and remainder move on with each
    // pass. A caller detects a short read by comparing the result with count.
    int n = stream.Read(buffer, total, count - total);
    if (n <= 0) break;
    total += n;
  }
  return total;
}

void Util::WriteFile(engine::Stream& stream, std::span<const uint8_t> buffer) { stream.Write(buffer); }

float Util::CalculateProgress(float start, float scale, int64_t i, int64_t imax) {
  if (imax == 0) return start + scale;
  // Dividing as double keeps the fraction that integer division would drop: start 0.5, scale 0.4
  // and 1 of 4 give 0.6.
  return static_cast<float>(start + scale * (static_cast<double>(i) / static_cast<double>(imax)));
}

namespace {
template <class U>
std::vector<uint8_t> BigEndian(U v) {
  std::vector<uint8_t> out(sizeof(U));
  // The highest byte goes first: 0x01020304 becomes 01 02 03 04, and -2 as int32_t becomes FF FF
  // FF FE.
  for (size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<uint8_t>(v >> (8 * (sizeof(U) - 1 - i)));
  return out;
}
}  // namespace

std::vector<uint8_t> Util::ToBigEndianByteArray(int32_t value) { return BigEndian(static_cast<uint32_t>(value)); }
std::vector<uint8_t> Util::ToBigEndianByteArray(uint32_t value) { return BigEndian(value); }
std::vector<uint8_t> Util::ToBigEndianByteArray(int64_t value) { return BigEndian(static_cast<uint64_t>(value)); }

std::string Util::HashToString(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

bool Util::TryParseInt64(std::string_view text, int64_t& value) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  // The negative range reaches one further than the positive one, so the limit depends on the
  // sign.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so magnitude never passes limit. With 922337203685477580 so far
    // and no minus sign, a next digit 7 still fits and 8 is rejected.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Negating as unsigned lets a magnitude of 2^63 become the smallest int64_t without signed
  // overflow. On the false returns value keeps what the caller had in it.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

int64_t Util::GetFileSize(const std::string& path) {
  std::error_code ec;
  // The error_code overload does not throw for a missing file; any error ends as 0, which
  // therefore looks the same as an empty file.
  auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace BundleSolution
