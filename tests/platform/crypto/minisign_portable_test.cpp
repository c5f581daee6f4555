// Signatures made by the real minisign tool, verified through platform/signature.cpp on the
// portable primitives (this executable links zr_crypto_portable, not libsodium's); and the
// strict base64 of keys and signatures, which libsodium used to decode, against libsodium's
// decoder.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signature.h"
#include "support/minisign_tool.h"
#include "support/temp_app_folder.h"

namespace zr::platform {
namespace {

using zr::test::MinisignTool;
using zr::test::TempAppFolder;

// Splits the text at each '\n', puts `line` in place of the 0-based line `index` and joins the
// lines again with a '\n' after every one, so a text without a final newline gains one. If `index`
// is not below the line count, lines.at throws std::out_of_range.
std::string replaceLine(const std::string& text, std::size_t index, const std::string& line) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The loop stops once start reaches the end, so a text ending in '\n' yields no empty last
    // line.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // For the last line, end is npos and end - start wraps around, but substr clamps the count
        // to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    lines.at(index) = line;
    std::string joined;
    for (const std::string& each : lines) joined += each + "\n";
    return joined;
}

// Each test first needs the minisign tool and is skipped without it; `folder` is a temporary root
// that holds the key folders and the file being signed.
class MinisignPortable : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!MinisignTool::available()) GTEST_SKIP() << MinisignTool::unavailableText();
    }

    // `message` written to a file and signed by `key`.
    std::string sign(const MinisignTool& key, const std::string& message, bool legacy,
                     const std::string& comment = "timestamp:1765870000\tfile:versions.zusf") {
        const auto file = folder.root() / "signed";
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before key.sign reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << message;
        return key.sign(file, comment, legacy);
    }

    TempAppFolder folder;
};

// Covers both signature forms with three messages: a CRLF manifest, an empty one and 3 MiB + 5
// bytes of seeded random data.
TEST_F(MinisignPortable, VerifiesWhatMinisignSignedAndRefusesEveryChange) {
    const MinisignTool trusted(folder.root() / "trusted");
    const MinisignTool other(folder.root() / "other");
    const auto key = parseSigningKey(trusted.publicKeyFile());
    ASSERT_TRUE(key);
    // The same key must come out of the whole public key file and of the bare key text.
    EXPECT_EQ(parseSigningKey(trusted.publicKey())->key, key->key);
    const std::vector<SigningKey> keys{*key};

    std::string big(3 * 1024 * 1024 + 5, '\0');
    std::mt19937 random(7);
    for (char& c : big) c = static_cast<char>(random());
    const std::string manifest = "[list]\r\nversion=2\r\nurl=http://127.0.0.1/list\r\n";

    for (const bool legacy : {false, true}) {
        for (const std::string& message : {manifest, std::string(), big}) {
            SCOPED_TRACE(std::string(legacy ? "legacy, " : "pre-hashed, ") +
                         std::to_string(message.size()) + " bytes");
            const std::string signature = sign(trusted, message, legacy);
            const SignatureCheck good = verifySignature(message, signature, keys);
            EXPECT_TRUE(good.valid) << good.reason;
            EXPECT_EQ(good.trustedComment, "timestamp:1765870000\tfile:versions.zusf");

            // The empty message has no byte to flip, so it gains one byte. Otherwise the lowest
            // bit of the middle byte flips: 3145733 bytes gives index 1572866.
            std::string changed = message + "x";
            if (!message.empty()) {
                changed = message;
                changed[changed.size() / 2] ^= 0x01;
            }
            EXPECT_EQ(verifySignature(changed, signature, keys).reason,
                      "the signature does not match the file");

            const std::string otherComment =
                replaceLine(signature, 2, "trusted comment: timestamp:1765870001");
            EXPECT_EQ(verifySignature(message, otherComment, keys).reason,
                      "the trusted comment does not match its signature");

            // Signed by the untrusted key while only `keys` is trusted; the reason must carry the
            // key ID that the check reports.
            const SignatureCheck byOther =
                verifySignature(message, sign(other, message, legacy), keys);
            EXPECT_FALSE(byOther.valid);
            EXPECT_EQ(byOther.reason,
                      "the signature is by another key (key ID " + byOther.keyId + ")");
            // With the other key trusted as well, its signature holds.
            const std::vector<SigningKey> both{*key, *parseSigningKey(other.publicKey())};
            EXPECT_TRUE(verifySignature(message, sign(other, message, legacy), both).valid);
        }
    }
}

// Whether libsodium's decoder, as it was used here, reads `text` as exactly `size` bytes
// that begin with `algorithm` (when given).
bool sodiumReads(const std::string& text, std::size_t size, std::string_view algorithm = {}) {
    // The buffer holds exactly `size` bytes, and the ignore set is nullptr, so no character is
    // skipped. `end` must reach the end of the text, so trailing characters are refused. `length`
    // must equal `size`, so shorter results are refused.
    std::vector<unsigned char> bytes(size);
    std::size_t length = 0;
    const char* end = nullptr;
    return sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                             &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
           end == text.data() + text.size() && length == size &&
           std::equal(algorithm.begin(), algorithm.end(), bytes.begin());
}

std::string base64(const std::vector<unsigned char>& bytes) {
    // ENCODED_LEN counts the terminating NUL, which pop_back drops. 42 bytes give 56 characters
    // with no padding, 74 give 100 ending in one '=', and 64 give 88 ending in "==".
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

// A base64 text and changes to it: every character at every position, characters added
// and removed, padding added, removed and moved.
std::vector<std::string> variantsOf(const std::string& text) {
    // The 64 characters of the original alphabet, plus padding, the URL-safe '-' and '_', space,
    // '.', tab and two bytes with the top bit set: 72 characters in all.
    const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=-_ .\t\x80\xff";
    // The last variant puts "==" in place of the final two characters.
    std::vector<std::string> variants{text + "=",
                                      text + "==",
                                      text + "AAAA",
                                      " " + text,
                                      text + " ",
                                      "=" + text,
                                      text.substr(1),
                                      text.substr(0, text.size() - 1),
                                      text.substr(0, text.size() - 2) + "=="};
    // Every position takes every alphabet character, its own included, so each text also yields
    // unchanged copies. The 56-character key gives 56 × 72 + 9 = 4041 variants.
    for (std::size_t position = 0; position < text.size(); ++position) {
        for (const char c : alphabet) {
            std::string changed = text;
            changed[position] = c;
            variants.push_back(changed);
        }
    }
    return variants;
}

// Tests the top bit with & 0x80, which works whether char is signed or unsigned.
bool nonAscii(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

// Three forms: a public key (42 bytes, no padding), a signature (74 bytes, one '=') and a
// global signature (64 bytes, "=="), the latter two with unused bits in their last
// character. libsodium 1.0.18 reads any byte from 0x80 up as '/'; such a text is no base64
// and is refused here.
TEST(MinisignBase64, ReadsExactlyTheTextsThatLibsodiumRead) {
    ASSERT_GE(sodium_init(), 0);
    // Bytes i * 37 + 11, truncated to 8 bits, give fixed, varied contents.
    std::vector<unsigned char> keyBytes(42), signatureBytes(74), globalBytes(64);
    for (auto* bytes : {&keyBytes, &signatureBytes, &globalBytes}) {
        for (std::size_t i = 0; i < bytes->size(); ++i)
            (*bytes)[i] = static_cast<unsigned char>(i * 37 + 11);
    }
    // A key must begin with "Ed", and a signature with "ED" or "Ed", as the expectations below
    // require.
    keyBytes[0] = 'E';
    keyBytes[1] = 'd';
    signatureBytes[0] = 'E';
    signatureBytes[1] = 'D';
    const std::string key = base64(keyBytes);
    const std::string signature = base64(signatureBytes);
    const std::string global = base64(globalBytes);
    // Four lines: untrusted comment, signature, trusted comment and global signature, the layout
    // that replaceLine's index 2 relies on.
    auto signatureFile = [](const std::string& line, const std::string& globalLine) {
        return "untrusted comment: x\n" + line + "\ntrusted comment: y\n" + globalLine + "\n";
    };
    // The unchanged texts must parse; otherwise every variant comparison below would be
    // meaningless.
    ASSERT_TRUE(parseSigningKey(key));
    ASSERT_TRUE(describeSignature(signatureFile(signature, global)));

    int accepted = 0;
    for (const std::string& variant : variantsOf(key)) {
        // Expected to be accepted only when libsodium decodes exactly 42 bytes starting with "Ed"
        // and no byte has its top bit set.
        const bool expected = !nonAscii(variant) && sodiumReads(variant, 42, "Ed");
        EXPECT_EQ(parseSigningKey(variant).has_value(), expected) << "\"" << variant << "\"";
        accepted += expected ? 1 : 0;
    }
    for (const std::string& variant : variantsOf(signature)) {
        const bool expected = !nonAscii(variant) &&
                              (sodiumReads(variant, 74, "ED") || sodiumReads(variant, 74, "Ed"));
        EXPECT_EQ(describeSignature(signatureFile(variant, global)).has_value(), expected)
            << "\"" << variant << "\"";
        accepted += expected ? 1 : 0;
    }
    for (const std::string& variant : variantsOf(global)) {
        // The global signature has no algorithm prefix, so only its decoded length is checked.
        const bool expected = !nonAscii(variant) && sodiumReads(variant, 64);
        EXPECT_EQ(describeSignature(signatureFile(signature, variant)).has_value(), expected)
            << "\"" << variant << "\"";
        accepted += expected ? 1 : 0;
    }
    // Requires the count of variants expected to be accepted, unchanged copies included, to exceed
    // 100, so the run covers acceptances as well as refusals.
    EXPECT_GT(accepted, 100);
}

}  // namespace
}  // namespace zr::platform
