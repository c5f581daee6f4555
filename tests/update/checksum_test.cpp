// A blocklist whose manifest section gives its SHA-256: the file replaces the old one only
// when the hash of what arrived matches; a value that is not 64 hexadecimal digits fails
// that blocklist unfetched. Sections without the key download as before.

#include <gmock/gmock.h>

#include <cctype>
#include <optional>

#include "data/inifile.h"
#include "platform/sha256.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using zr::test::FaultRoute;
using zr::test::FaultServer;

// Lowercase hex of the digest, high half of each byte first: byte 171 gives digits[10] 'a' then
// digits[11] 'b', "ab".
std::string hexOf(const std::string& bytes) {
    platform::Sha256 hash;
    hash.update(bytes.data(), bytes.size());
    std::string text;
    for (const unsigned char byte : hash.finish()) {
        const char* digits = "0123456789abcdef";
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

std::string upper(std::string text) {
    // The cast to unsigned char keeps toupper's argument in range for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Feeding the bytes one at a time must give the same digest as one update with all three.
TEST(Sha256Test, KnownAnswersInPiecesAndWhole) {
    EXPECT_EQ(hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    platform::Sha256 pieces;
    for (const char c : std::string("abc")) pieces.update(&c, 1);
    platform::Sha256 whole;
    whole.update("abc", 3);
    EXPECT_EQ(pieces.finish(), whole.finish());
}

// One parameter set for ChecksumTest; the value function gets the body's correct hex digest, so
// each case derives its manifest value from it.
struct ChecksumCase {
    const char* name;
    std::int64_t size;  // the body served: FaultServer::pattern(0, size)
    // The value of sha256= from the right digest of the body; none: no key.
    std::optional<std::string> (*value)(const std::string& right);
    const char* failure;  // nullptr: the new file is stored
    bool fetched;         // the server was asked for the file
};

// 5 MiB plus 3 bytes, 5242883: odd, so the body never ends on a whole even-sized buffer.
constexpr std::int64_t kSeveralMb = 5 * 1024 * 1024 + 3;

// Right digests in any letter case are accepted; a wrong one fails after the download; a value of
// the wrong shape fails with no request at all.
const ChecksumCase kCases[] = {
    {"NoKey", 1, [](const std::string&) { return std::optional<std::string>(); }, nullptr, true},
    {"RightLowerOneByte", 1, [](const std::string& r) { return std::optional(r); }, nullptr, true},
    {"RightUpperOneByte", 1, [](const std::string& r) { return std::optional(upper(r)); }, nullptr,
     true},
    {"RightMixedSeveralMb", kSeveralMb,
     [](const std::string& r) { return std::optional(upper(r.substr(0, 32)) + r.substr(32)); },
     nullptr, true},
    {"WrongOneByte", 1, [](const std::string&) { return std::optional(hexOf("another body")); },
     "checksum mismatch", true},
    {"WrongSeveralMb", kSeveralMb,
     [](const std::string& r) {
         // The last hex digit is set to 0, or to 1 when it already was 0, so the value always
         // differs and stays 64 valid digits.
         std::string wrong = r;
         wrong[63] = wrong[63] == '0' ? '1' : '0';  // one bit of the digest
         return std::optional(wrong);
     },
     "checksum mismatch", true},
    // An empty file is refused whatever its checksum says.
    {"RightButEmpty", 0, [](const std::string& r) { return std::optional(r); },
     "the server sent an empty file", true},
    {"MalformedShort", 1, [](const std::string& r) { return std::optional(r.substr(1)); },
     "the manifest's sha256 value is not 64 hexadecimal digits", false},
    {"MalformedLong", 1, [](const std::string& r) { return std::optional(r + "0"); },
     "the manifest's sha256 value is not 64 hexadecimal digits", false},
    {"MalformedNotHex", 1, [](const std::string& r) { return std::optional("g" + r.substr(1)); },
     "the manifest's sha256 value is not 64 hexadecimal digits", false},
    {"MalformedEmpty", 1, [](const std::string&) { return std::optional<std::string>(""); },
     "the manifest's sha256 value is not 64 hexadecimal digits", false},
};

// Each case runs on its own UpdateTest fixture.
class ChecksumTest : public UpdateTest, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(ChecksumTest, OnlyABodyWithTheGivenHashReplacesTheOldFile) {
    const ChecksumCase& c = GetParam();
    const std::string body = FaultServer::pattern(0, c.size);
    // The manifest's value is derived from the digest of exactly the body the server will send.
    const std::optional<std::string> value = c.value(hexOf(body));
    // The local build below is 1, so build 2 makes the list outdated in every case.
    std::string manifest = "[list]\r\nversion=2\r\nurl=" + server.url("/files/list") + "\r\n";
    if (value) manifest += "sha256=" + *value + "\r\n";
    server.route("/blocklists/versions.zusf", FaultRoute::text(manifest));
    server.route("/files/list", FaultRoute::generated(c.size));
    // The local manifest lists the file at build 1 and the old file exists.
    writeLocalManifest({{"list", 1}});
    folder.write("blocklists/list", "the old list");
    select({"list"});

    prepareAndWait();

    EXPECT_EQ(server.requestCount("/files/list"), c.fetched ? 1u : 0u);
    // Read after the check, so it shows what the local manifest kept.
    const data::IniFile local(folder.file("versions.zusf").string());
    // On success the new body replaces the old file and the stored manifest is the server's bytes.
    if (c.failure == nullptr) {
        EXPECT_EQ(form().lastOutcome, TForm4::CheckOutcome::Completed);
        EXPECT_TRUE(folder.read("blocklists/list") == body);
        EXPECT_EQ(folder.read("versions.zusf"), manifest);
    } else {
        // On failure the check ends with errors, names the reason and keeps the old file.
        EXPECT_EQ(form().lastOutcome, TForm4::CheckOutcome::FinishedWithErrors);
        EXPECT_THAT(log(), Contains("Downloading file list failed: " + std::string(c.failure)));
        EXPECT_EQ(folder.read("blocklists/list"), "the old list");
        // The next check tries again.
        EXPECT_EQ(local.readInteger("list", "version", 0), 1);
    }
    // In both outcomes no partial download is left behind.
    EXPECT_TRUE(partialFiles().empty());
}

// Each instance is named after its case, as NoKey or WrongSeveralMb.
INSTANTIATE_TEST_SUITE_P(Cases, ChecksumTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zr::update::test
