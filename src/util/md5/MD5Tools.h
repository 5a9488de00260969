// Text hashing and the reversible hexadecimal cipher text that scripts keep in preferences.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// Bad cipher text or a missing key; the script binding turns it into a Lua error.
class MD5ToolsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MD5Tools {
 public:
  // The key text, a deployment setting with no built-in value: data written by earlier versions
  // reads back only with the same text. It is never logged or put into an error message.
  static void SetKey(std::string sKey);
  static void ClearKey();
  static bool HasKey();

  // Texts are UTF-8; invalid sequences count as U+FFFD, as the script bridge decodes them.
  // 32 lowercase hexadecimal digits of the text's UTF-8 bytes.
  static std::string MD5(std::string_view str);
  // DES-CBC with PKCS #7 over the UTF-8 bytes, as uppercase hexadecimal. The second argument is
  // accepted and ignored: the key always comes from the configured key text, so stored texts stay
  // readable whatever a caller passes. Throws MD5ToolsError when no key is configured.
  static std::string Encrypt(std::string_view Text, std::string_view sKey = {});
  // The inverse; an odd last digit is ignored. Throws MD5ToolsError on non-hexadecimal input, a
  // length that is not a whole number of blocks, wrong padding or no configured key.
  static std::string Decrypt(std::string_view Text, std::string_view sKey = {});
};
