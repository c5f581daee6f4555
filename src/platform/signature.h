#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Signatures in the minisign formats (Ed25519): the public key, as its file or the bare
// base64 line of it, and the signature file "untrusted comment / signature / trusted
// comment / global signature". Both the pre-hashed form (algorithm "ED": BLAKE2b-512 of
// the message is signed) and the legacy one ("Ed": the message itself) are verified, and
// so is the global signature over the signature and the trusted comment, so that a changed
// trusted comment fails too. The primitives come from platform/crypto/crypto.h.
namespace zr::platform {

struct SigningKey {
    std::array<unsigned char, 8> id{};  // as stored: little-endian
    std::array<unsigned char, 32> key{};
};

// The key of a public key file's text or of its bare base64 line; none when malformed.
std::optional<SigningKey> parseSigningKey(std::string_view text);
// The key ID as minisign prints it: upper-case hexadecimal, without leading zeros.
std::string keyIdText(const std::array<unsigned char, 8>& id);

struct SignatureCheck {
    bool valid = false;
    // Why it is not valid, e.g. "the signature is by another key (key ID ...)".
    std::string reason;
    std::string keyId;           // of the signature, when it could be read
    std::string trustedComment;  // when it could be read
};

// Verifies `message` against the signature file's text with any of `keys`.
SignatureCheck verifySignature(std::string_view message, std::string_view signatureFile,
                               const std::vector<SigningKey>& keys);

// The key ID and trusted comment of a signature file, unverified (for showing what an
// earlier verification accepted); none when the text is no signature file.
std::optional<SignatureCheck> describeSignature(std::string_view signatureFile);

}  // namespace zr::platform
