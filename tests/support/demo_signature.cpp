/*
 * Writes minisign-style signature files with the demo key pair. The secret key file's second line
 * is base64-decoded once into an 8-byte key ID and a 32-byte Ed25519 seed. demoSignature hashes
 * the message with BLAKE2b-512 and signs that hash with the seed. It then signs that signature
 * together with the trusted comment. The four text lines come back in the .minisig layout, and
 * writeDemoSignature stores them beside a file.
 */
#include "demo_signature.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <vector>

// Signed by libsodium where the programs verify with it; elsewhere by the portable code,
// whose signatures are checked against libsodium's by the crypto tests.
#ifdef _WIN32
#include "platform/crypto/blake2b.h"
#include "platform/crypto/signing.h"
#else
#include <sodium.h>
#endif

namespace zr::test {

namespace {

std::string readFile(const std::string& path) {
    // Opened at the end so that tellg() gives the size. An unopened file or a short read throws.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(in ? static_cast<std::size_t>(in.tellg()) : 0, '\0');
    if (!in || !in.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

// The second line of a key file.
std::string keyLine(const std::string& file) {
    const std::string text = readFile(file);
    // With no newline at all, find gives npos and npos + 1 wraps to 0, so the first line, or the
    // whole text, comes back. The line ends before its '\n', or runs to the end of the text.
    const auto start = text.find('\n') + 1;
    const auto end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each character adds 6 bits, and a byte is emitted whenever 8 or more are pending. For "QQ==": Q
// (16) makes 6 bits; the second Q makes bits 1040 with 12 pending, so byte 1040 >> 4 = 65 is
// pushed. Then '=' stops decoding. Any character outside kAlphabet throws.
std::vector<unsigned char> fromBase64(const std::string& text) {
    std::vector<unsigned char> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (c == '=') break;
        const auto value = kAlphabet.find(c);
        if (value == std::string_view::npos) throw std::runtime_error("a demo key is not base64");
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<unsigned char>(bits >> count));
        }
    }
    return bytes;
}

// Every 3 input bytes become 4 characters, and character k is real only while i + k <= size. For
// one byte 65, group is 65 << 16, which gives 'Q', 'Q', '=', '='.
std::string toBase64(const unsigned char* bytes, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size; i += 3) {
        std::uint32_t group = std::uint32_t{bytes[i]} << 16;
        if (i + 1 < size) group |= std::uint32_t{bytes[i + 1]} << 8;
        if (i + 2 < size) group |= bytes[i + 2];
        for (std::size_t k = 0; k < 4; ++k) {
            text += i + k <= size ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return text;
}

struct DemoKey {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, 32> seed{};  // the first half of the secret key
};

// The secret key file has no password: "Ed", no key derivation, "B2", salt (32), limits
// (8 + 8), then key ID (8), secret key (64) and checksum (32), in the clear.
const DemoKey& demoKey() {
    // The lambda runs on the first call only. If it throws, the next call tries again, by the
    // rules for static locals.
    static const DemoKey key = [] {
        const auto bytes = fromBase64(keyLine(ZR_DEMO_KEY_FOLDER "/demo-key-NOT-SECRET.sec"));
        // 54 header bytes, so the key ID starts at 54 and the seed at 62; the total must be 54 + 8
        // + 64 + 32 = 158. Bytes 2 and 3 must be zero for the key to pass.
        constexpr std::size_t kHeader = 2 + 2 + 2 + 32 + 8 + 8;
        if (bytes.size() != kHeader + 8 + 64 + 32 || bytes[2] != 0 || bytes[3] != 0) {
            throw std::runtime_error("the demo secret key is not a key without a password");
        }
        DemoKey k;
        std::copy_n(bytes.begin() + kHeader, 8, k.id.begin());
        std::copy_n(bytes.begin() + kHeader + 8, 32, k.seed.begin());
        return k;
    }();
    return key;
}

std::array<unsigned char, 64> sign(const unsigned char* message, std::size_t size) {
#ifdef _WIN32
    return zr::platform::crypto::ed25519Sign(demoKey().seed, {message, size});
#else
    // The key pair is rebuilt from the seed on every call. sodium_init returns a non-negative
    // value when the library is already initialised, so calling it again is harmless.
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> publicKey{};
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    crypto_sign_seed_keypair(publicKey.data(), secret.data(), demoKey().seed.data());
    std::array<unsigned char, 64> signature{};
    crypto_sign_detached(signature.data(), nullptr, message, size, secret.data());
    return signature;
#endif
}

std::array<unsigned char, 64> blake2b512(std::string_view message) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
#ifdef _WIN32
    zr::platform::crypto::Blake2b hash;
    hash.update({bytes, message.size()});
    return hash.finish();
#else
    std::array<unsigned char, 64> digest{};
    // A 64-byte digest without a key.
    crypto_generichash(digest.data(), digest.size(), bytes, message.size(), nullptr, 0);
    return digest;
#endif
}

}  // namespace

std::string demoPublicKey() {
    return keyLine(ZR_DEMO_KEY_FOLDER "/demo-key-NOT-SECRET.pub");
}

// The signature line is 2 + 8 + 64 = 74 bytes, which is 100 base64 characters with one '='.
std::string demoSignature(std::string_view message, std::string_view trustedComment) {
    const DemoKey& key = demoKey();
    const auto hash = blake2b512(message);
    const auto signature = sign(hash.data(), hash.size());

    std::vector<unsigned char> line{'E', 'D'};
    line.insert(line.end(), key.id.begin(), key.id.end());
    line.insert(line.end(), signature.begin(), signature.end());

    // The global signature covers the raw 64-byte signature followed by the trusted comment.
    // Changing either one breaks it.
    std::vector<unsigned char> global(signature.begin(), signature.end());
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    const auto globalSignature = sign(global.data(), global.size());

    return "untrusted comment: signature from the demo key\n" + toBase64(line.data(), line.size()) +
           "\ntrusted comment: " + std::string(trustedComment) + "\n" +
           toBase64(globalSignature.data(), globalSignature.size()) + "\n";
}

void writeDemoSignature(const std::string& file) {
    // Uses the default trusted comment and replaces any existing .minisig. The flush check turns a
    // failed write into an exception.
    const std::string signature = demoSignature(readFile(file));
    std::ofstream out(file + ".minisig", std::ios::binary | std::ios::trunc);
    out << signature;
    if (!out.flush()) throw std::runtime_error("cannot write " + file + ".minisig");
}

}  // namespace zr::test
