#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pelmora::account {

// A 32-byte X25519 secret key whose bytes are overwritten with zeros
// whenever a copy leaves memory: on destruction, on assignment over it, and
// in the source of a move.
class SecretKey {
 public:
  static constexpr std::size_t size = 32;

  SecretKey() { bytes_.fill(0); }
  SecretKey(const SecretKey& other) : bytes_(other.bytes_) {}
  SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
  SecretKey& operator=(const SecretKey& other) {
    if (this != &other) {
      wipe();
      bytes_ = other.bytes_;
    }
    return *this;
  }
  SecretKey& operator=(SecretKey&& other) noexcept {
    if (this != &other) {
      wipe();
      bytes_ = other.bytes_;
      other.wipe();
    }
    return *this;
  }
  ~SecretKey() { wipe(); }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }

  // Overwrites the bytes in a way the compiler does not remove.
  void wipe();

 private:
  std::array<unsigned char, size> bytes_;
};

}  // namespace pelmora::account
