/*
 * Computes unkeyed BLAKE2b digests incrementally. The constructor mixes the digest size into the
 * starting state. update() collects input in a 128-byte buffer and compresses a block only once
 * more input follows it. finish() zero-pads the held last block and compresses it with the final
 * flag. A 128-bit byte counter runs through both steps, and blake2b512 does all three steps at
 * once.
 */
#include "platform/crypto/blake2b.h"

#include <algorithm>

#include "platform/crypto/crypto.h"

namespace zr::platform::crypto {

namespace {

// The same initial values as SHA-512's.
constexpr std::array<std::uint64_t, 8> kInitialValues = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

// The message word schedule of each round; rounds 10 and 11 repeat rows 0 and 1.
constexpr unsigned char kSchedule[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// Only called with n of 16, 24, 32 or 63, so neither shift ever reaches 64.
constexpr std::uint64_t rotr(std::uint64_t x, int n) {
    return (x >> n) | (x << (64 - n));
}

std::uint64_t loadLittleEndian(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void mix(std::array<std::uint64_t, 16>& v, int a, int b, int c, int d, std::uint64_t x,
         std::uint64_t y) {
    v[a] = v[a] + v[b] + x;
    v[d] = rotr(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr(v[b] ^ v[c], 63);
}

}  // namespace

// For digestSize 64 the word XORed in is 0x01010040: the size in byte 0, key length 0 in byte 1,
// and fan-out and depth 1 in bytes 2 and 3.
Blake2b::Blake2b(std::size_t digestSize) : state_(kInitialValues) {
    // The parameter block: digest size, no key, fan-out 1, depth 1.
    state_[0] ^= 0x01010000 ^ static_cast<std::uint64_t>(digestSize);
}

void Blake2b::compress(const unsigned char* block, bool last) {
    std::array<std::uint64_t, 16> m{};
    for (int i = 0; i < 16; ++i) m[i] = loadLittleEndian(block + 8 * i);
    std::array<std::uint64_t, 16> v{};
    std::copy(state_.begin(), state_.end(), v.begin());
    std::copy(kInitialValues.begin(), kInitialValues.end(), v.begin() + 8);
    // The counter must already include this block's bytes, which is why update() and finish()
    // advance it before calling.
    v[12] ^= countLow_;
    v[13] ^= countHigh_;
    if (last) v[14] = ~v[14];
    for (int round = 0; round < 12; ++round) {
        const unsigned char* s = kSchedule[round % 10];
        // The first four mixes work on the columns of the 4x4 work vector, the last four on its
        // diagonals.
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i) state_[i] ^= v[i] ^ v[i + 8];
}

void Blake2b::update(std::span<const unsigned char> bytes) {
    // A full block is compressed only once more input follows it: the last block, full or
    // not, is compressed by finish() with the final flag.
    auto advance = [this](std::uint64_t size) {
        countLow_ += size;
        if (countLow_ < size) ++countHigh_;
    };
    if (bytes.empty()) return;
    // Example: with 100 bytes buffered and 50 arriving, 28 fill the buffer. The 22 left show it is
    // not the last block, so it is compressed and the 22 wait in the buffer.
    if (buffered_ > 0 || bytes.size() <= kBlockSize) {
        const std::size_t take = std::min(bytes.size(), kBlockSize - buffered_);
        std::copy_n(bytes.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
        buffered_ += take;
        bytes = bytes.subspan(take);
        // Input that only fills the buffer, even exactly to 128 bytes, stays there for finish().
        if (bytes.empty()) return;
        advance(kBlockSize);
        compress(buffer_.data(), false);
        buffered_ = 0;
    }
    // Strictly greater: of 256 new bytes, one block is compressed and the second is buffered as
    // possibly the last.
    while (bytes.size() > kBlockSize) {
        advance(kBlockSize);
        compress(bytes.data(), false);
        bytes = bytes.subspan(kBlockSize);
    }
    std::copy(bytes.begin(), bytes.end(), buffer_.begin());
    buffered_ = bytes.size();
}

std::array<unsigned char, 64> Blake2b::finish() {
    // Counts only real bytes, not the zero padding. With no input at all, this compresses one zero
    // block with count 0.
    countLow_ += buffered_;
    if (countLow_ < buffered_) ++countHigh_;
    std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), 0);
    compress(buffer_.data(), true);
    std::array<unsigned char, 64> digest{};
    // Each state word goes out little-endian. All 64 bytes are returned whatever digestSize was.
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j)
            digest[8 * i + j] = static_cast<unsigned char>(state_[i] >> (8 * j));
    }
    return digest;
}

Digest512 blake2b512(std::span<const unsigned char> message) {
    Blake2b hash(64);
    hash.update(message);
    return hash.finish();
}

}  // namespace zr::platform::crypto
