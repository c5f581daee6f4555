#pragma once

#include <array>
#include <cstdint>
#include <span>

// SHA-512, fed in pieces: Ed25519 hashes R, the public key and the message one after the
// other without joining them first.
namespace zr::platform::crypto {

class Sha512 {
  public:
    static constexpr std::size_t kBlockSize = 128;

    Sha512();
    void update(std::span<const unsigned char> bytes);
    // The digest; the object is spent afterwards.
    std::array<unsigned char, 64> finish();

  private:
    void compress(const unsigned char* block);

    std::array<std::uint64_t, 8> state_{};
    std::array<unsigned char, kBlockSize> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t totalBytes_ = 0;
};

}  // namespace zr::platform::crypto
