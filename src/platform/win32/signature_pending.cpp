// TEMPORARY: a placeholder until the portable signature code lands (src/platform/crypto/);
// every signature is refused. Removed when that code is merged.
#include "platform/signature.h"

namespace zr::platform {

std::optional<SigningKey> parseSigningKey(std::string_view) {
    return std::nullopt;
}

std::string keyIdText(const std::array<unsigned char, 8>& id) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = id.size(); i-- > 0;) {
        text += kDigits[id[i] >> 4];
        text += kDigits[id[i] & 15];
    }
    const std::size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

SignatureCheck verifySignature(std::string_view, std::string_view, const std::vector<SigningKey>&) {
    SignatureCheck check;
    check.reason = "signatures cannot be verified in this build";
    return check;
}

std::optional<SignatureCheck> describeSignature(std::string_view) {
    return std::nullopt;
}

}  // namespace zr::platform
