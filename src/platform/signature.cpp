// The minisign formats: lines, base64, keys, signatures and their key IDs. The hashing and
// the Ed25519 check themselves come from platform/crypto/crypto.h.

#include "platform/signature.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>

#include "platform/crypto/crypto.h"

namespace zr::platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kPublicKeyBytes = 32;

// The value of a character of the standard base64 alphabet; -1 for any other character.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Exactly `size` bytes in standard base64 with its padding, nothing around it (no blanks),
// and the unused bits of the last character zero: the one text that encodes them.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text, std::size_t size) {
    // For the three lengths used here, 74 bytes give 99 characters and one '=', 64 bytes give 86
    // and two '=', and 42 bytes (a key) give 56 and no padding.
    const std::size_t characters = (size * 4 + 2) / 3;  // without the padding
    const std::size_t padded = (size + 2) / 3 * 4;
    if (text.size() != padded) return std::nullopt;
    for (std::size_t i = characters; i < padded; ++i) {
        if (text[i] != '=') return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    bytes.reserve(size);
    std::uint32_t bits = 0;
    int bitCount = 0;
    for (std::size_t i = 0; i < characters; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0) return std::nullopt;
        // Six bits enter per character, and a byte leaves once eight are held; the bits it used
        // are masked off, so fewer than eight stay behind.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        bitCount += 6;
        if (bitCount >= 8) {
            bitCount -= 8;
            bytes.push_back(static_cast<unsigned char>(bits >> bitCount));
            bits &= (1u << bitCount) - 1;
        }
    }
    // With one '=' the last character carries two spare bits, and with two '=' it carries four;
    // requiring them to be zero leaves a single accepted text for each byte string.
    if (bits != 0) return std::nullopt;  // the leftover bits must be zero
    return bytes;
}

std::span<const unsigned char> asBytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The lines of a text, each without its line end; trailing empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Lines ended by CR LF lose the CR as well.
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
    // There must be exactly four lines: untrusted comment, signature, trusted comment and global
    // signature. Only the two comment lines are checked by their prefix.
    if (parts.size() != 4 || !parts[0].starts_with(kUntrustedPrefix) ||
        !parts[2].starts_with(kTrustedPrefix)) {
        why = "the signature file is not in the expected form";
        return std::nullopt;
    }
    // The signature line holds 2 algorithm bytes, an 8-byte key ID and the 64-byte signature.
    const auto signature = decodeBase64(parts[1], 2 + 8 + kSignatureBytes);
    const auto global = decodeBase64(parts[3], kSignatureBytes);
    if (!signature || !global) {
        why = "the signature file is not in the expected form";
        return std::nullopt;
    }
    ParsedSignature parsed;
    const unsigned char* bytes = signature->data();
    // Only "ED" (pre-hashed) and "Ed" (legacy) are accepted; the case of the second letter picks
    // the form.
    if (bytes[0] == 'E' && bytes[1] == 'D') {
        parsed.prehashed = true;
    } else if (!(bytes[0] == 'E' && bytes[1] == 'd')) {
        why = "the signature's algorithm is not known";
        return std::nullopt;
    }
    std::copy(bytes + 2, bytes + 10, parsed.keyId.begin());
    std::copy(bytes + 10, bytes + 10 + kSignatureBytes, parsed.signature.begin());
    // This is a view into signatureFile and is valid only while the caller's text lives; the
    // public functions copy it out.
    parsed.trustedComment = parts[2].substr(kTrustedPrefix.size());
    std::copy(global->begin(), global->end(), parsed.globalSignature.begin());
    return parsed;
}

}  // namespace

std::optional<SigningKey> parseSigningKey(std::string_view text) {
    std::vector<std::string_view> parts = lines(text);
    // The file's form: the comment line, then the key.
    if (parts.size() == 2 && parts[0].starts_with(kUntrustedPrefix)) parts.erase(parts.begin());
    if (parts.size() != 1) return std::nullopt;
    const auto bytes = decodeBase64(parts[0], 2 + 8 + kPublicKeyBytes);
    // Public keys are accepted only with the "Ed" algorithm bytes.
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    SigningKey key;
    std::copy(bytes->begin() + 2, bytes->begin() + 10, key.id.begin());
    std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
    return key;
}

std::string keyIdText(const std::array<unsigned char, 8>& id) {
    std::string text;
    char digits[3];
    // Bytes go out from last to first, since the ID is stored little-endian: stored bytes 34 12
    // followed by six zeros print "0000000000001234", which is trimmed to "1234".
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
    SignatureCheck check;
    const auto parsed = parse(signatureFile, check.reason);
    if (!parsed) return check;
    // The key ID and trusted comment are filled in before any check, so a caller can report them
    // for a signature that then fails.
    check.keyId = keyIdText(parsed->keyId);
    check.trustedComment = std::string(parsed->trustedComment);

    const SigningKey* key = nullptr;
    for (const SigningKey& candidate : keys) {
        // There is no early break: if keys holds duplicate IDs, the last match is used.
        if (candidate.id == parsed->keyId) key = &candidate;
    }
    if (key == nullptr) {
        check.reason = "the signature is by another key (key ID " + check.keyId + ")";
        return check;
    }

    // The pre-hashed form is checked over the BLAKE2b-512 digest of the message, and the legacy
    // form over the message bytes.
    const bool good = parsed->prehashed
                          ? crypto::ed25519Verify(parsed->signature,
                                                  crypto::blake2b512(asBytes(message)), key->key)
                          : crypto::ed25519Verify(parsed->signature, asBytes(message), key->key);
    if (!good) {
        check.reason = "the signature does not match the file";
        return check;
    }

    // The global signature covers the 64 signature bytes followed by the trusted comment's text,
    // so an altered trusted comment fails here even though the file's signature matched.
    std::vector<unsigned char> signedComment(parsed->signature.begin(), parsed->signature.end());
    signedComment.insert(signedComment.end(), parsed->trustedComment.begin(),
                         parsed->trustedComment.end());
    if (!crypto::ed25519Verify(parsed->globalSignature, signedComment, key->key)) {
        check.reason = "the trusted comment does not match its signature";
        return check;
    }
    check.valid = true;
    // valid is set only on this path, after both checks have passed.
    check.reason = "ok";
    return check;
}

std::optional<SignatureCheck> describeSignature(std::string_view signatureFile) {
    SignatureCheck check;
    const auto parsed = parse(signatureFile, check.reason);
    // The parse reason is dropped; callers only learn that the text is not a signature file.
    if (!parsed) return std::nullopt;
    check.keyId = keyIdText(parsed->keyId);
    check.trustedComment = std::string(parsed->trustedComment);
    return check;
}

}  // namespace zr::platform
