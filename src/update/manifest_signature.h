#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zr::update {

// The update token's refusal when its signature does not hold.
inline constexpr const char* kSignatureInvalid = "the update token's signature is not valid";

// The keys of a list such as the build setting's: separated by blanks, commas or semicolons.
std::vector<std::string> splitKeyList(std::string_view text);

// Whether a text is a public key in minisign's format (the .pub file or its base64 line).
bool isPublicKey(std::string_view text);

// Verifies the manifest file against the signature file's text with any of the keys.
// Returns nothing when it holds, else why not (a key that cannot be read is a reason too).
std::optional<std::string> verifyManifest(const std::string& manifestPath,
                                          std::string_view signatureFile,
                                          const std::vector<std::string>& keys);

// What the application folder says about the local manifest's signature, for the status
// and the about window: "verified (key ID ..., trusted comment: ...)" or "not verified".
std::string manifestVerificationText(const std::string& appFolder);

}  // namespace zr::update
