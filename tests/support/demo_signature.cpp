#include "demo_signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace zr::test {

namespace {

std::string readFile(const std::string& path) {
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
    const auto start = text.find('\n') + 1;
    const auto end = text.find('\n', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<unsigned char> fromBase64(const std::string& text) {
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        throw std::runtime_error("a demo key is not base64");
    }
    bytes.resize(length);
    return bytes;
}

std::string toBase64(const unsigned char* bytes, std::size_t size) {
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

struct DemoKey {
    std::array<unsigned char, 8> id{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
};

// The secret key file has no password: "Ed", no key derivation, "B2", salt (32), limits
// (8 + 8), then key ID (8), secret key (64) and checksum (32), in the clear.
const DemoKey& demoKey() {
    static const DemoKey key = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
        const auto bytes = fromBase64(keyLine(ZR_DEMO_KEY_FOLDER "/demo-key-NOT-SECRET.sec"));
        constexpr std::size_t kHeader = 2 + 2 + 2 + 32 + 8 + 8;
        if (bytes.size() != kHeader + 8 + 64 + 32 || bytes[2] != 0 || bytes[3] != 0) {
            throw std::runtime_error("the demo secret key is not a key without a password");
        }
        DemoKey k;
        std::copy_n(bytes.begin() + kHeader, 8, k.id.begin());
        std::copy_n(bytes.begin() + kHeader + 8, 64, k.secret.begin());
        return k;
    }();
    return key;
}

std::array<unsigned char, crypto_sign_BYTES> sign(const unsigned char* message, std::size_t size) {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    crypto_sign_detached(signature.data(), nullptr, message, size, demoKey().secret.data());
    return signature;
}

}  // namespace

std::string demoPublicKey() {
    return keyLine(ZR_DEMO_KEY_FOLDER "/demo-key-NOT-SECRET.pub");
}

std::string demoSignature(std::string_view message, std::string_view trustedComment) {
    const DemoKey& key = demoKey();
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       nullptr, 0);
    const auto signature = sign(hash.data(), hash.size());

    std::vector<unsigned char> line{'E', 'D'};
    line.insert(line.end(), key.id.begin(), key.id.end());
    line.insert(line.end(), signature.begin(), signature.end());

    std::vector<unsigned char> global(signature.begin(), signature.end());
    global.insert(global.end(), trustedComment.begin(), trustedComment.end());
    const auto globalSignature = sign(global.data(), global.size());

    return "untrusted comment: signature from the demo key\n" + toBase64(line.data(), line.size()) +
           "\ntrusted comment: " + std::string(trustedComment) + "\n" +
           toBase64(globalSignature.data(), globalSignature.size()) + "\n";
}

void writeDemoSignature(const std::string& file) {
    const std::string signature = demoSignature(readFile(file));
    std::ofstream out(file + ".minisig", std::ios::binary | std::ios::trunc);
    out << signature;
    if (!out.flush()) throw std::runtime_error("cannot write " + file + ".minisig");
}

}  // namespace zr::test
