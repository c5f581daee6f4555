#pragma once

#include <array>
#include <cstdint>
#include <span>

// BLAKE2b without a key, fed in pieces: a large manifest is hashed where it lies, block by
// block, and never copied.
namespace zr::platform::crypto {

class Blake2b {
  public:
    static constexpr std::size_t kBlockSize = 128;

    // `digestSize`: 1 to 64 bytes.
    explicit Blake2b(std::size_t digestSize = 64);
    void update(std::span<const unsigned char> bytes);
    // The first digestSize bytes of the result are the digest; the object is spent afterwards.
    std::array<unsigned char, 64> finish();

  private:
    void compress(const unsigned char* block, bool last);

    std::array<std::uint64_t, 8> state_{};
    std::array<unsigned char, kBlockSize> buffer_{};
    std::size_t buffered_ = 0;
    // The bytes compressed so far, a 128-bit counter.
    std::uint64_t countLow_ = 0;
    std::uint64_t countHigh_ = 0;
};

}  // namespace zr::platform::crypto
