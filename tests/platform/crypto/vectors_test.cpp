// The portable primitives and the minisign formats on them with published test vectors and
// with files made once by the minisign tool: no libsodium and no minisign needed, so this
// also runs where neither exists (Windows).

#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/crypto/blake2b.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/sha512.h"
#include "platform/signature.h"
#include "vectors.h"

namespace zr::platform::crypto {
namespace {

using Bytes = std::vector<unsigned char>;

// Reads lowercase hex digits in pairs; an odd final digit is dropped by the i + 1 bound. Example:
// "ed" gives 14 * 16 + 13 = 237.
Bytes fromHex(std::string_view hex) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return bytes;
}

// High nibble first, in lowercase, which is the form of the digests and vectors it is compared
// with.
template <typename Container>
std::string hexOf(const Container& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// A view over the text's own bytes with no copy; it stays valid only as long as `text` does.
std::span<const unsigned char> asBytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// `message` fed in pieces of `piece` bytes.
template <typename Hash>
std::string hashInPieces(Hash hash, std::string_view message, std::size_t piece) {
    // substr clamps the last piece, so 1000000 bytes in pieces of 127 give 7874 full pieces and
    // one of 2 bytes. An empty message gets no update at all.
    for (std::size_t at = 0; at < message.size(); at += piece) {
        hash.update(asBytes(message.substr(at, piece)));
    }
    return hexOf(hash.finish());
}

// Pieces of the whole length, of 1 byte and of 127 bytes. SHA-512 blocks are 128 bytes, so
// 127-byte pieces straddle every block boundary.
TEST(Sha512Vectors, PublishedDigestsWholeAndInPieces) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
         "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
         "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklm"
         "nopqrlmnopqrsmnopqrstnopqrstu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
         "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
        {std::string(1000000, 'a'),
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973eb"
         "de0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
    };
    for (const Case& c : cases) {
        for (const std::size_t piece : {std::size_t{1000000}, std::size_t{1}, std::size_t{127}}) {
            EXPECT_EQ(hashInPieces(Sha512(), c.message, piece), c.digest)
                << c.message.size() << " bytes in pieces of " << piece;
        }
    }
}

// BLAKE2b blocks are 128 bytes. Pieces of exactly 128 end on a boundary, where the last full block
// must wait to be finished with the final flag, and pieces of 129 run one byte past it.
TEST(Blake2bVectors, PublishedDigestsWholeAndInPieces) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"",
         "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
         "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
        // The example of the BLAKE2 RFC (7693, appendix A).
        {"abc",
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
         "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
        {std::string(1000000, 'a'),
         "98fb3efb7206fd19ebf69b6f312cf7b64e3b94dbe1a17107913975a793f177e1"
         "d077609d7fba363cbba00d05f7aa4e4fa8715d6428104c0a75643b0ff3fd3eaf"},
    };
    for (const Case& c : cases) {
        // The one-shot blake2b512 must match the streamed digest of the same message.
        EXPECT_EQ(hexOf(blake2b512(asBytes(c.message))), c.digest) << c.message.size();
        for (const std::size_t piece : {std::size_t{1}, std::size_t{128}, std::size_t{129}}) {
            EXPECT_EQ(hashInPieces(Blake2b(), c.message, piece), c.digest)
                << c.message.size() << " bytes in pieces of " << piece;
        }
    }
}

// Builds fixed-extent spans, so the signature needs at least 64 bytes and the key at least 32.
bool verify(const Bytes& signature, const Bytes& message, const Bytes& key) {
    return ed25519Verify(std::span<const unsigned char, 64>(signature.data(), 64), message,
                         std::span<const unsigned char, 32>(key.data(), 32));
}

TEST(Ed25519Vectors, RfcExamplesHoldAndTheirChangesDoNot) {
    // L, the order of the base point, little-endian.
    const Bytes order = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    for (const vectors::Ed25519Vector& vector : vectors::kEd25519) {
        SCOPED_TRACE(vector.name);
        const Bytes key = fromHex(vector.publicKey);
        const Bytes message = fromHex(vector.message);
        const Bytes signature = fromHex(vector.signature);
        EXPECT_TRUE(verify(signature, message, key));

        Bytes longer = message;
        longer.push_back(0);
        EXPECT_FALSE(verify(signature, longer, key));
        // Bytes 0 and 31 are the ends of R, and 32 and 63 are the ends of S.
        for (const std::size_t byte : {0, 31, 32, 63}) {
            Bytes changed = signature;
            changed[byte] ^= 0x01;
            EXPECT_FALSE(verify(changed, message, key)) << "byte " << byte;
        }
        Bytes otherKey = key;
        // Flips bit 5 of key byte 5, giving a different key encoding.
        otherKey[5] ^= 0x20;
        EXPECT_FALSE(verify(signature, message, otherKey));

        // S + L would satisfy the equation as well; it is refused.
        Bytes unreduced = signature;
        // Adds L to S as 256-bit little-endian numbers. S is below L, which is below 2^253, so the
        // sum is below 2^254 and the carry out of byte 31 is zero.
        unsigned carry = 0;
        for (std::size_t i = 0; i < 32; ++i) {
            carry += static_cast<unsigned>(unreduced[32 + i]) + order[i];
            unreduced[32 + i] = static_cast<unsigned char>(carry);
            carry >>= 8;
        }
        EXPECT_FALSE(verify(unreduced, message, key));
    }
}

// Made once with minisign -G, then minisign -S (pre-hashed) and minisign -S -l (legacy) of
// kManifest.
constexpr std::string_view kPublicKeyFile =
    "untrusted comment: minisign public key 91536E0B3AF7D562\n"
    "RWRi1fc6C25TkccpSvOwpkIDOINMK0xM2FRfU3V7ZOD02JruK9H+jsG+\n";
// Signed byte for byte, CRLF line endings included; any change must make both signatures fail.
constexpr std::string_view kManifest =
    "[list]\r\nversion=2\r\nurl=http://127.0.0.1:8471/files/list\r\n";
// The pre-hashed form: its signature line decodes to a prefix other than the legacy one, and its
// trusted comment ends with a "hashed" field.
constexpr std::string_view kPrehashedSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RURi1fc6C25Tkb0pe4DE6c1N7CyRuciV+lTIJlH2rDG06B8RJBqvDHt/15pcmOmDDF1EM52dDqO77jO6ueiieIooKRG8rf"
    "REFws=\n"
    "trusted comment: timestamp:1765870000\tfile:versions.zusf\thashed\n"
    "rF/ByXjrD4O+TR/7Yws4YlciLtDFi1DAyE2J4d1k23qdonHJjaGnV+67JRdsqbMT3GaZ47/GijhqHJpxH3tjDA==\n";
constexpr std::string_view kLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWRi1fc6C25TkUvUlGhq4rUd4G1WghtdOeqFz8j6FxaaalR95szF/IETmZ4ShMWpe/fPAEFfZiEQ2Rm5SjWGfDhvN4og"
    "HgPe+As=\n"
    "trusted comment: timestamp:1765870000\tfile:versions.zusf\n"
    "iFaDZE8L2+CNp4UVQctcC0Hh5cnIT5xZl+h1E564cX7Qxez2unDO7825opvscNPBH48pngyIosTFPPKRfF57Dg==\n";

TEST(MinisignVectors, SignaturesMadeByMinisignHoldAndTheirChangesDoNot) {
    const auto key = parseSigningKey(kPublicKeyFile);
    ASSERT_TRUE(key);
    // The ID is shown as 16 uppercase hex digits, the same ones the untrusted comment of the
    // public key file carries.
    EXPECT_EQ(keyIdText(key->id), "91536E0B3AF7D562");
    const std::vector<SigningKey> keys{*key};
    for (const std::string_view file : {kPrehashedSignature, kLegacySignature}) {
        const std::string signature(file);
        SCOPED_TRACE(signature);
        const SignatureCheck good = verifySignature(kManifest, signature, keys);
        EXPECT_TRUE(good.valid) << good.reason;
        EXPECT_EQ(good.keyId, "91536E0B3AF7D562");

        std::string manifest(kManifest);
        // Offset 8 into "version=2" is the digit itself, so the manifest now reads "version=3".
        manifest[manifest.find("version=2") + 8] = '3';
        EXPECT_EQ(verifySignature(manifest, signature, keys).reason,
                  "the signature does not match the file");

        std::string comment = signature;
        // The first occurrence of the timestamp is in the trusted comment line; its leading '1'
        // becomes '2', which breaks only the global signature.
        comment[comment.find("1765870000")] = '2';
        EXPECT_EQ(verifySignature(kManifest, comment, keys).reason,
                  "the trusted comment does not match its signature");
    }
}

}  // namespace
}  // namespace zr::platform::crypto
