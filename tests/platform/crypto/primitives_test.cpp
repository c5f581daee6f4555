// The portable SHA-512, BLAKE2b and Ed25519 verification (platform/crypto/) against
// libsodium, which the Linux programs use (vectors_test.cpp has the published vectors): both must
// accept and refuse exactly the same signatures, including crafted ones (S not reduced, keys and R
// of small order, keys in non-canonical form, keys with a small-order component).

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/blake2b.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/sha512.h"
#include "vectors.h"

namespace zr::platform::crypto {
namespace {

using Bytes = std::vector<unsigned char>;
using Key = std::array<unsigned char, 32>;
using Scalar = std::array<unsigned char, 32>;
using Signature = std::array<unsigned char, 64>;

class Sodium : public ::testing::Environment {
  public:
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};
const auto* const kSodium = ::testing::AddGlobalTestEnvironment(new Sodium);

Bytes fromHex(std::string_view hex) {
    if (hex.empty()) return {};
    Bytes bytes(hex.size() / 2);
    std::size_t length = 0;
    if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length,
                       nullptr) != 0) {
        ADD_FAILURE() << "not hexadecimal: " << hex;
    }
    bytes.resize(length);
    return bytes;
}

template <std::size_t N>
std::array<unsigned char, N> arrayFromHex(std::string_view hex) {
    const Bytes bytes = fromHex(hex);
    std::array<unsigned char, N> array{};
    EXPECT_EQ(bytes.size(), N) << hex;
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), array.begin());
    return array;
}

template <typename Container>
std::string hexOf(const Container& bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

Bytes asBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A fixed seed: a failure shows again on the next run.
std::mt19937_64& random() {
    static std::mt19937_64 generator(20261216);
    return generator;
}

Bytes randomBytes(std::size_t size) {
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<unsigned char>(random()());
    return bytes;
}

std::size_t randomBelow(std::size_t bound) {
    return random()() % bound;
}

bool oursAccepts(const Signature& signature, const Bytes& message, const Key& key) {
    return ed25519Verify(signature, message, key);
}

bool sodiumAccepts(const Signature& signature, const Bytes& message, const Key& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.data()) == 0;
}

// The verdict of both; they must agree.
bool verdict(const Signature& signature, const Bytes& message, const Key& key) {
    const bool sodium = sodiumAccepts(signature, message, key);
    EXPECT_EQ(oursAccepts(signature, message, key), sodium)
        << "signature " << hexOf(signature) << "\nkey " << hexOf(key) << "\nmessage "
        << hexOf(message);
    return sodium;
}

// --- hashes ---------------------------------------------------------------------------

// The message cut into random pieces, each fed on its own.
template <typename Hash>
std::array<unsigned char, 64> hashInPieces(Hash hash, const Bytes& message) {
    std::span<const unsigned char> rest(message);
    while (!rest.empty()) {
        const std::size_t piece = std::min(rest.size(), randomBelow(300));
        hash.update(rest.first(piece));
        rest = rest.subspan(piece);
    }
    return hash.finish();
}

TEST(Sha512, MatchesLibsodiumAtEveryLengthAroundTheBlocksInAnyPieces) {
    for (std::size_t length = 0; length <= 3 * Sha512::kBlockSize + 1; ++length) {
        const Bytes message = randomBytes(length);
        std::array<unsigned char, 64> expected{};
        crypto_hash_sha512(expected.data(), message.data(), message.size());
        Sha512 whole;
        whole.update(message);
        EXPECT_EQ(hexOf(whole.finish()), hexOf(expected)) << "length " << length;
        EXPECT_EQ(hexOf(hashInPieces(Sha512(), message)), hexOf(expected)) << "length " << length;
    }
}

TEST(Blake2b, MatchesLibsodiumAtEveryLengthAroundTheBlocksInAnyPieces) {
    for (std::size_t length = 0; length <= 3 * Blake2b::kBlockSize + 1; ++length) {
        const Bytes message = randomBytes(length);
        Digest512 expected{};
        crypto_generichash(expected.data(), expected.size(), message.data(), message.size(),
                           nullptr, 0);
        EXPECT_EQ(hexOf(blake2b512(message)), hexOf(expected)) << "length " << length;
        EXPECT_EQ(hexOf(hashInPieces(Blake2b(), message)), hexOf(expected)) << "length " << length;
    }
}

TEST(Blake2b, MatchesLibsodiumOnSeveralMegabytes) {
    const Bytes message = randomBytes(5 * 1024 * 1024 + 77);
    Digest512 expected{};
    crypto_generichash(expected.data(), expected.size(), message.data(), message.size(), nullptr,
                       0);
    EXPECT_EQ(hexOf(blake2b512(message)), hexOf(expected));
    EXPECT_EQ(hexOf(hashInPieces(Blake2b(), message)), hexOf(expected));
}

// --- Ed25519: published vectors and libsodium's own signatures --------------------------

// The published Ed25519 examples that vectors_test.cpp checks the portable code with, as
// libsodium makes them.
TEST(Ed25519, RfcVectorsAsLibsodiumMakesThem) {
    for (const vectors::Ed25519Vector& vector : vectors::kEd25519) {
        SCOPED_TRACE(vector.name);
        const auto seed = arrayFromHex<32>(vector.secretKey);
        const Bytes message = fromHex(vector.message);
        Key made{};
        std::array<unsigned char, 64> secret{};
        crypto_sign_seed_keypair(made.data(), secret.data(), seed.data());
        EXPECT_EQ(hexOf(made), vector.publicKey);
        Signature signed_{};
        crypto_sign_detached(signed_.data(), nullptr, message.data(), message.size(),
                             secret.data());
        EXPECT_EQ(hexOf(signed_), vector.signature);
        EXPECT_TRUE(verdict(signed_, message, made));
    }
}

struct KeyPair {
    Key publicKey{};
    std::array<unsigned char, 64> secret{};
};

KeyPair randomKeyPair() {
    const Bytes seed = randomBytes(32);
    KeyPair pair;
    crypto_sign_seed_keypair(pair.publicKey.data(), pair.secret.data(), seed.data());
    return pair;
}

Signature sodiumSign(const Bytes& message, const KeyPair& pair) {
    Signature signature{};
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                         pair.secret.data());
    return signature;
}

// Flips one bit among bytes [from, to).
void flipRandomBit(std::span<unsigned char> bytes, std::size_t from, std::size_t to) {
    const std::size_t bit = from * 8 + randomBelow((to - from) * 8);
    bytes[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8));
}

TEST(Ed25519, AgreesWithLibsodiumOnRandomSignaturesAndTheirCorruptions) {
    int refusedCorruptions = 0;
    for (int round = 0; round < 2000; ++round) {
        const KeyPair pair = randomKeyPair();
        const Bytes message = randomBytes(round % 10 == 0 ? randomBelow(3000) : randomBelow(200));
        const Signature signature = sodiumSign(message, pair);
        ASSERT_TRUE(oursAccepts(signature, message, pair.publicKey))
            << "round " << round << ": signature " << hexOf(signature) << "\nkey "
            << hexOf(pair.publicKey) << "\nmessage " << hexOf(message);

        Signature badR = signature;
        flipRandomBit(badR, 0, 32);
        Signature badS = signature;
        flipRandomBit(badS, 32, 64);
        Key badKey = pair.publicKey;
        flipRandomBit(badKey, 0, 32);
        const bool corruptions[] = {
            verdict(badR, message, pair.publicKey),
            verdict(badS, message, pair.publicKey),
            verdict(signature, message, badKey),
        };
        for (const bool accepted : corruptions) refusedCorruptions += accepted ? 0 : 1;
        if (!message.empty()) {
            Bytes badMessage = message;
            flipRandomBit(badMessage, 0, badMessage.size());
            refusedCorruptions += verdict(signature, badMessage, pair.publicKey) ? 0 : 1;
        }
        if (HasFailure()) break;
    }
    EXPECT_GT(refusedCorruptions, 3 * 2000);
}

// --- crafted signatures ----------------------------------------------------------------
// Signatures are made here from libsodium's scalar and point operations, so that they
// satisfy the verification equation [S]B = R + [k]A while breaking another rule.

constexpr Scalar kZero{};

// L, the order of the base point, little-endian.
const Scalar kOrder =
    arrayFromHex<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

Scalar addScalars(const Scalar& a, const Scalar& b) {  // plain 256-bit addition
    Scalar sum{};
    unsigned carry = 0;
    for (std::size_t i = 0; i < sum.size(); ++i) {
        carry += static_cast<unsigned>(a[i]) + b[i];
        sum[i] = static_cast<unsigned char>(carry);
        carry >>= 8;
    }
    return sum;
}

Scalar randomScalar() {
    Scalar scalar{};
    crypto_core_ed25519_scalar_random(scalar.data());
    return scalar;
}

Key baseTimes(const Scalar& scalar) {
    Key point{};
    EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(point.data(), scalar.data()), 0);
    return point;
}

// k = SHA-512(R || A || message) modulo L.
Scalar challenge(const Key& r, const Key& key, const Bytes& message) {
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r.data(), r.size());
    crypto_hash_sha512_update(&state, key.data(), key.size());
    crypto_hash_sha512_update(&state, message.data(), message.size());
    std::array<unsigned char, 64> digest{};
    crypto_hash_sha512_final(&state, digest.data());
    Scalar k{};
    crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
    return k;
}

Signature join(const Key& r, const Scalar& s) {
    Signature signature{};
    std::copy(r.begin(), r.end(), signature.begin());
    std::copy(s.begin(), s.end(), signature.begin() + 32);
    return signature;
}

// R and S = r + k a for the secret scalar a of `key` and R = [r]B, or any other R given.
Signature craftSignature(const Scalar& a, const Key& key, const Key& r, const Scalar& rScalar,
                         const Bytes& message) {
    const Scalar k = challenge(r, key, message);
    Scalar ka{}, s{};
    crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
    crypto_core_ed25519_scalar_add(s.data(), rScalar.data(), ka.data());
    return join(r, s);
}

TEST(Ed25519, CraftedSignaturesHoldAsLibsodiumSays) {
    const Scalar a = randomScalar();
    const Key key = baseTimes(a);
    const Scalar r = randomScalar();
    const Bytes message = asBytes("crafted");
    EXPECT_TRUE(verdict(craftSignature(a, key, baseTimes(r), r, message), message, key));
}

TEST(Ed25519, RefusesAnSNotBelowTheOrderAsLibsodiumDoes) {
    const KeyPair pair = randomKeyPair();
    const Bytes message = asBytes("the manifest");
    const Signature good = sodiumSign(message, pair);
    Key r{};
    Scalar s{};
    std::copy_n(good.begin(), 32, r.begin());
    std::copy_n(good.begin() + 32, 32, s.begin());
    Scalar allOnes{};
    allOnes.fill(0xff);
    Scalar orderPlusOne = kOrder;
    orderPlusOne[0] += 1;
    // S + L satisfies the equation as well as S does.
    for (const Scalar& bad : {addScalars(s, kOrder), kOrder, orderPlusOne, allOnes}) {
        EXPECT_FALSE(verdict(join(r, bad), message, pair.publicKey)) << hexOf(bad);
    }
}

// Encodings of the points whose order divides 8, with the order, and the non-canonical
// encodings (y from p up to 2^255 - 1) of other values.
struct Encoding {
    const char* hex;
    int order;  // 0: not a point of small order
};

std::vector<Encoding> smallOrderEncodings() {
    return {
        {"0100000000000000000000000000000000000000000000000000000000000000", 1},
        {"0100000000000000000000000000000000000000000000000000000000000080", 1},
        {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 1},  // p + 1
        {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 2},  // y = -1
        {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", 2},
        {"0000000000000000000000000000000000000000000000000000000000000000", 4},  // y = 0
        {"0000000000000000000000000000000000000000000000000000000000000080", 4},
        {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", 4},  // p
        {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", 8},
        {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", 8},
        {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", 8},
        {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", 8},
    };
}

TEST(Ed25519, RefusesKeysOfSmallOrderEvenWhenTheEquationHolds) {
    for (const Encoding& encoding : smallOrderEncodings()) {
        SCOPED_TRACE(encoding.hex);
        const Key key = arrayFromHex<32>(encoding.hex);
        // [k]A vanishes when the order of A divides k: then R = [S]B satisfies the equation.
        const Scalar s = randomScalar();
        const Key r = baseTimes(s);
        Bytes message = asBytes("message 0");
        while (challenge(r, key, message)[0] % encoding.order != 0) {
            message = asBytes("message " + std::to_string(randomBelow(1000000)));
        }
        EXPECT_FALSE(verdict(join(r, s), message, key));
    }
}

TEST(Ed25519, RefusesKeysInNonCanonicalFormAsLibsodiumDoes) {
    // y = p + n for n = 0 to 18, both signs: every 255-bit value from p up.
    for (unsigned n = 0; n <= 18; ++n) {
        for (const unsigned char sign : {0x00, 0x80}) {
            Key key{};
            key.fill(0xff);
            key[0] = static_cast<unsigned char>(0xed + n);
            key[31] = static_cast<unsigned char>(0x7f | sign);
            SCOPED_TRACE(hexOf(key));
            const Bytes message = randomBytes(40);
            Signature signature{};
            const Bytes noise = randomBytes(64);
            std::copy(noise.begin(), noise.end(), signature.begin());
            signature[63] &= 0x0f;  // S below L
            EXPECT_FALSE(verdict(signature, message, key));
        }
    }
}

TEST(Ed25519, RefusesAnROfSmallOrderEvenWhenTheEquationHolds) {
    const Scalar a = randomScalar();
    const Key key = baseTimes(a);
    const Bytes message = asBytes("the manifest");
    for (const Encoding& encoding : smallOrderEncodings()) {
        SCOPED_TRACE(encoding.hex);
        const Key r = arrayFromHex<32>(encoding.hex);
        // S = k a: [S]B - [k]A is the identity, which is R for the identity's encodings.
        EXPECT_FALSE(verdict(craftSignature(a, key, r, kZero, message), message, key));
    }
}

TEST(Ed25519, KeysWithASmallOrderComponentAsLibsodiumSays) {
    // A = [a]B + T with T of order 8: [S]B - [k]A = R - [k]T, which is R when 8 divides k.
    const Key torsion =
        arrayFromHex<32>("26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05");
    int accepted = 0;
    int rounds = 0;
    for (; rounds < 300; ++rounds) {
        const Scalar a = randomScalar();
        Key key{};
        ASSERT_EQ(crypto_core_ed25519_add(key.data(), baseTimes(a).data(), torsion.data()), 0);
        const Scalar r = randomScalar();
        const Bytes message = randomBytes(randomBelow(100));
        const Key rPoint = baseTimes(r);
        const Signature signature = craftSignature(a, key, rPoint, r, message);
        const bool holds = challenge(rPoint, key, message)[0] % 8 == 0;
        EXPECT_EQ(verdict(signature, message, key), holds);
        accepted += holds ? 1 : 0;
    }
    // Both outcomes occur, so the agreement above covers both.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, rounds);
}

}  // namespace
}  // namespace zr::platform::crypto
