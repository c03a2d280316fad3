#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelmora::testing {

// A throw-away minisign key pair made at test time, which signs like the
// minisign tool.
class TestSigningKey {
 public:
  TestSigningKey();

  // The text of the public key file.
  std::string public_key_file() const;
  // Base64 of that text, the form the updater is configured with.
  std::string public_key_base64() const;
  // The text of a .minisig file for `message`.
  std::string sign(std::string_view message, std::string_view trusted_comment = "timestamp:1797300000\tfile:package",
                   bool prehashed = true) const;

 private:
  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

}  // namespace pelmora::testing
