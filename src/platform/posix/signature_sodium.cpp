/*
 * Checks minisign-style detached signatures with libsodium Ed25519. parse splits a signature file
 * into its four lines and decodes the algorithm tag, key ID, signature, trusted comment and global
 * signature; verifySignature picks the caller's key with the same ID, checks the message (or its
 * BLAKE2b hash for prehashed signatures), then checks the global signature over the signature and
 * trusted comment. Each public entry first makes sure libsodium is initialised.
 */
#include <sodium.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "platform/signature.h"

namespace zr::platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;  // 64

void initSodiumOnce() {
    static std::once_flag once;
    // If sodium_init fails, the exception leaves the flag unset, so the next call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    });
}

std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    std::size_t length = 0;
    const char* end = nullptr;
    // Accepted only when the whole text is consumed and decodes to exactly size bytes; no
    // characters are skipped (null ignore list).
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size() || length != size) {
        return std::nullopt;
    }
    return bytes;
}

// The lines of a text, each without its line end; trailing empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) {
    // Empty lines inside the text are kept and count as lines; only those at the end are dropped.
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A "\r\n" line end loses its \r too.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        found.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    while (!found.empty() && found.back().empty()) found.pop_back();
    return found;
}

struct ParsedSignature {
    bool prehashed = false;
    std::array<unsigned char, 8> keyId{};
    std::array<unsigned char, kSignatureBytes> signature{};
    std::string_view trustedComment;
    std::array<unsigned char, kSignatureBytes> globalSignature{};
};

std::optional<ParsedSignature> parse(std::string_view file, std::string& why) {
    const std::vector<std::string_view> parts = lines(file);
    // Four lines: untrusted comment, base64 signature, trusted comment, base64 global signature.
    if (parts.size() != 4 || !parts[0].starts_with(kUntrustedPrefix) ||
        !parts[2].starts_with(kTrustedPrefix)) {
        why = "the signature file is not in the expected form";
        return std::nullopt;
    }
    // 2 bytes of algorithm, 8 of key ID and 64 of signature: 74 bytes in all.
    const auto signature = decodeBase64(parts[1], 2 + 8 + kSignatureBytes);
    const auto global = decodeBase64(parts[3], kSignatureBytes);
    if (!signature || !global) {
        why = "the signature file is not in the expected form";
        return std::nullopt;
    }
    ParsedSignature parsed;
    const unsigned char* bytes = signature->data();
    // "ED" marks a signature over the prehashed message, "Ed" one over the message itself; any
    // other tag is refused.
    if (bytes[0] == 'E' && bytes[1] == 'D') {
        parsed.prehashed = true;
    } else if (!(bytes[0] == 'E' && bytes[1] == 'd')) {
        why = "the signature's algorithm is not known";
        return std::nullopt;
    }
    std::copy(bytes + 2, bytes + 10, parsed.keyId.begin());
    std::copy(bytes + 10, bytes + 10 + kSignatureBytes, parsed.signature.begin());
    // The view points into file, so the parsed result must not outlive that text.
    parsed.trustedComment = parts[2].substr(kTrustedPrefix.size());
    std::copy(global->begin(), global->end(), parsed.globalSignature.begin());
    return parsed;
}

}  // namespace

std::optional<SigningKey> parseSigningKey(std::string_view text) {
    initSodiumOnce();
    std::vector<std::string_view> parts = lines(text);
    // The file's form: the comment line, then the key.
    if (parts.size() == 2 && parts[0].starts_with(kUntrustedPrefix)) parts.erase(parts.begin());
    if (parts.size() != 1) return std::nullopt;
    // 2 bytes of algorithm, 8 of key ID and the 32-byte public key.
    const auto bytes = decodeBase64(parts[0], 2 + 8 + crypto_sign_PUBLICKEYBYTES);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    SigningKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.id.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

std::string keyIdText(const std::array<unsigned char, 8>& id) {
    std::string text;
    char digits[3];
    // Bytes are printed from last to first in upper-case hex: ID bytes 3A 00 00 00 00 00 00 01
    // give "010000000000003A", shown as "10000000000003A".
    for (std::size_t i = id.size(); i-- > 0;) {
        std::snprintf(digits, sizeof digits, "%02X", id[i]);
        text += digits;
    }
    // As minisign prints it: without leading zeros.
    const auto first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

SignatureCheck verifySignature(std::string_view message, std::string_view signatureFile,
                               const std::vector<SigningKey>& keys) {
    initSodiumOnce();
    SignatureCheck check;
    const auto parsed = parse(signatureFile, check.reason);
    // reason then holds parse's explanation.
    if (!parsed) return check;
    check.keyId = keyIdText(parsed->keyId);
    check.trustedComment = std::string(parsed->trustedComment);

    const SigningKey* key = nullptr;
    for (const SigningKey& candidate : keys) {
        // Later entries win, so with duplicate IDs the last matching key is used.
        if (candidate.id == parsed->keyId) key = &candidate;
    }
    if (key == nullptr) {
        check.reason = "the signature is by another key (key ID " + check.keyId + ")";
        return check;
    }

    const auto* text = reinterpret_cast<const unsigned char*>(message.data());
    bool good = false;
    if (parsed->prehashed) {
        // The prehash is BLAKE2b with the largest output libsodium offers, 64 bytes.
        std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), text, message.size(), nullptr, 0);
        good = crypto_sign_verify_detached(parsed->signature.data(), digest.data(), digest.size(),
                                           key->key.data()) == 0;
    } else {
        good = crypto_sign_verify_detached(parsed->signature.data(), text, message.size(),
                                           key->key.data()) == 0;
    }
    if (!good) {
        check.reason = "the signature does not match the file";
        return check;
    }

    // The global signature covers the 64 signature bytes followed by the trusted comment text, so
    // an edited comment fails here even when the message check passed.
    std::vector<unsigned char> signedComment(parsed->signature.begin(), parsed->signature.end());
    signedComment.insert(signedComment.end(), parsed->trustedComment.begin(),
                         parsed->trustedComment.end());
    if (crypto_sign_verify_detached(parsed->globalSignature.data(), signedComment.data(),
                                    signedComment.size(), key->key.data()) != 0) {
        check.reason = "the trusted comment does not match its signature";
        return check;
    }
    check.valid = true;
    check.reason = "ok";
    return check;
}

std::optional<SignatureCheck> describeSignature(std::string_view signatureFile) {
    initSodiumOnce();
    SignatureCheck check;
    const auto parsed = parse(signatureFile, check.reason);
    // Parse errors yield nullopt and their reason is dropped; nothing is verified, only the key ID
    // and trusted comment are reported.
    if (!parsed) return std::nullopt;
    check.keyId = keyIdText(parsed->keyId);
    check.trustedComment = std::string(parsed->trustedComment);
    return check;
}

}  // namespace zr::platform
