/*
 * Splits a list of keys, tells whether a text reads as a signing key, checks a manifest file
 * against a signature text with a set of keys, and describes the signature stored for the local
 * manifest. verifyManifest parses every key before it reads anything and fails on the first key
 * that cannot be read. Only then does it read the whole manifest and leave the verdict to the
 * platform's signature check, whose reason it passes on unchanged.
 */
#include "update/manifest_signature.h"

#include "data/paths.h"
#include "platform/files.h"
#include "platform/signature.h"

namespace zr::update {

// Any run of blanks, commas or semicolons counts as one break, and separators at either end give
// no empty key, so " a, b;;c " gives a, b and c; an empty or all-blank text gives no keys.
std::vector<std::string> splitKeyList(std::string_view text) {
    std::vector<std::string> keys;
    std::string current;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';') {
            if (!current.empty()) keys.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) keys.push_back(current);
    return keys;
}

bool isPublicKey(std::string_view text) {
    return platform::parseSigningKey(text).has_value();
}

std::optional<std::string> verifyManifest(const std::string& manifestPath,
                                          std::string_view signatureFile,
                                          const std::vector<std::string>& keys) {
    std::vector<platform::SigningKey> parsed;
    for (const std::string& text : keys) {
        const auto key = platform::parseSigningKey(text);
        // A key that cannot be read is a broken setting: better no check than one that
        // passes on the keys that happen to be left.
        if (!key) return "the public key \"" + text + "\" cannot be read";
        parsed.push_back(*key);
    }
    std::string manifest;
    const platform::FileRead read = platform::readWholeFile(manifestPath, manifest);
    // A manifest that cannot be read fails the check; it is never checked as if it were empty.
    if (read.status != platform::ReadStatus::ok) return "the update token cannot be read";
    const platform::SignatureCheck check =
        platform::verifySignature(manifest, signatureFile, parsed);
    if (check.valid) return std::nullopt;
    return check.reason;
}

std::string manifestVerificationText(const std::string& appFolder) {
    std::string signature;
    // A missing or unreadable signature file and one whose text cannot be described both give the
    // same "not verified".
    if (platform::readWholeFile(data::manifestSignaturePath(appFolder), signature).status !=
        platform::ReadStatus::ok) {
        return "not verified";
    }
    const auto described = platform::describeSignature(signature);
    if (!described) return "not verified";
    return "verified (key ID " + described->keyId +
           ", trusted comment: " + described->trustedComment + ")";
}

}  // namespace zr::update
