// A signed manifest: with a public key configured the check fetches versions.zusf.minisig
// and goes on only when it holds for the manifest as it arrived. Keys and signatures come
// from the real minisign tool.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "app/context.h"
#include "platform/signature.h"
#include "support/minisign_tool.h"
#include "update/manifest_signature.h"
#include "update_fixture.h"

namespace zr::update::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using zr::test::FaultRoute;
using zr::test::MinisignTool;

// The key ID as minisign's public key file names it.
std::string keyIdOf(const MinisignTool& key) {
    // The file's first line is the fixed prefix (39 characters) followed by the ID, so the
    // substring runs from index 39 up to the first newline; with the newline at index 52, the ID
    // is the 13 characters between them.
    const std::string file = key.publicKeyFile();
    const std::string prefix = "untrusted comment: minisign public key ";
    return file.substr(prefix.size(), file.find('\n') - prefix.size());
}

// What the server offers for one case.
struct Published {
    // The served manifest can differ from the signed file, as in the one-byte cases, so each case
    // says separately what arrives and what signature goes with it.
    std::string manifest;                  // as served
    std::optional<std::string> signature;  // none: no .minisig (404)
};

// Handed to each case's publish function. The check is configured with trusted and never with
// other. manifestFile and manifest hold the same bytes; the file exists because sign takes a path.
struct Keys {
    const MinisignTool& trusted;
    const MinisignTool& other;
    std::filesystem::path manifestFile;  // holds the manifest as signed
    std::string manifest;
};

// One parameter of the suite. name becomes the test's suffix through the instantiation's name
// generator, publish builds what the server serves, and why is the text expected inside the
// parentheses of the failure reason.
struct SignatureCase {
    const char* name;
    Published (*publish)(const Keys& keys);
    const char* why;  // nullptr: the signature holds
};

// Splits text on '\n' and swaps in line at position index, counted from zero. Because the loop
// runs while start <= size, a trailing newline yields a final empty piece, so the newline count is
// kept: "a\nb\n" with index 1 and "x" gives the pieces "a", "x" and "", which join to "a\nx\n". An
// index past the last line changes nothing.
std::string replaceLine(const std::string& text, int index, const std::string& line) {
    std::string result;
    std::size_t start = 0;
    for (int i = 0; start <= text.size(); ++i) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        result += i == index ? line : text.substr(start, end - start);
        // Only a piece that ended at a real newline gets one back, so text without a trailing
        // newline does not gain one.
        if (end < text.size()) result += '\n';
        start = end + 1;
    }
    return result;
}

const SignatureCase kCases[] = {
    {"Good",
     [](const Keys& k) {
         // Signed by the configured key over exactly the bytes that are served, so this case must
         // pass.
         return Published{k.manifest, k.trusted.sign(k.manifestFile, "rel 2")};
     },
     nullptr},
    {"GoodLegacy",
     [](const Keys& k) {
         // The extra true argument makes the GoodLegacy variant of the same signature, which is
         // expected to hold as well.
         return Published{k.manifest, k.trusted.sign(k.manifestFile, "rel 2", true)};
     },
     nullptr},
    {"ManifestChangedByOneByte",
     [](const Keys& k) {
         std::string changed = k.manifest;
         // "version=" is 8 characters, so this index is the '2'. The served text then reads
         // version=3 while the signature still covers version=2.
         changed[changed.find("version=2") + 8] = '3';
         return Published{changed, k.trusted.sign(k.manifestFile, "rel 2")};
     },
     "the signature does not match the file"},
    {"LegacyManifestChangedByOneByte",
     [](const Keys& k) {
         std::string changed = k.manifest;
         changed[changed.find("version=2") + 8] = '3';
         return Published{changed, k.trusted.sign(k.manifestFile, "rel 2", true)};
     },
     "the signature does not match the file"},
    {"TrustedCommentChanged",
     [](const Keys& k) {
         const std::string signature = k.trusted.sign(k.manifestFile, "rel 2");
         // In a minisign signature file, index 2 is the trusted comment line. Rewriting it leaves
         // the global signature covering the old "rel 2" comment.
         return Published{k.manifest, replaceLine(signature, 2, "trusted comment: rel 3")};
     },
     "the trusted comment does not match its signature"},
    {"OtherKey",
     [](const Keys& k) {
         // The signature is well formed and valid for its own key, but that key's ID matches
         // neither configured key.
         return Published{k.manifest, k.other.sign(k.manifestFile, "rel 2")};
     },
     "the signature is by another key"},
    {"NoSignature",
     [](const Keys& k) {
         // No signature makes the test route a 404 page for the .minisig address instead of a text
         // body.
         return Published{k.manifest, std::nullopt};
     },
     "no signature: the server answered 404"},
    {"Truncated",
     [](const Keys& k) {
         const std::string signature = k.trusted.sign(k.manifestFile, "rel 2");
         // Half the text cuts the file in the middle of a line, so parsing fails before any key or
         // content is compared.
         return Published{k.manifest, signature.substr(0, signature.size() / 2)};
     },
     "the signature file is not in the expected form"},
    {"Garbage",
     [](const Keys& k) {
         // A text answer that has nothing of a signature file's form.
         return Published{k.manifest, std::string("<html>Sign in to the network</html>\n")};
     },
     "the signature file is not in the expected form"},
    {"Empty",
     [](const Keys& k) {
         // An empty body served successfully, unlike NoSignature, which is a 404.
         return Published{k.manifest, std::string()};
     },
     "the signature file is not in the expected form"},
};

// SetUp skips every case when the minisign tool cannot be run, because all keys and signatures
// come from it.
class SignatureTest : public UpdateTest, public ::testing::WithParamInterface<SignatureCase> {
  protected:
    void SetUp() override {
        if (!MinisignTool::available()) GTEST_SKIP() << MinisignTool::unavailableText();
    }
};

TEST_P(SignatureTest, OnlyAManifestWhoseSignatureHoldsIsUsed) {
    const SignatureCase& c = GetParam();
    const MinisignTool trusted(folder.root() / "keys/trusted");
    const MinisignTool other(folder.root() / "keys/other");
    // CRLF line endings are part of the signed bytes. The url line points at this server's
    // /files/list, which is fetched only after the signature holds.
    const std::string manifest = "[list]\r\nversion=2\r\nurl=" + server.url("/files/list") + "\r\n";
    const std::filesystem::path signedFile = folder.root() / "keys/versions.zusf";
    // Binary mode keeps "\r\n" untranslated, so the file the tool signs equals the string the
    // server serves byte for byte.
    std::ofstream(signedFile, std::ios::binary) << manifest;
    const Published published = c.publish(Keys{trusted, other, signedFile, manifest});

    server.route("/blocklists/versions.zusf", FaultRoute::text(published.manifest));
    if (published.signature) {
        server.route("/blocklists/versions.zusf.minisig", FaultRoute::text(*published.signature));
    } else {
        server.route("/blocklists/versions.zusf.minisig", FaultRoute::page(404));
    }
    server.route("/files/list", FaultRoute::text("the new list"));
    // The local version 1 is older than the served version 2, so a passing check has something to
    // download.
    const std::string localManifest = "[list]\r\nversion=1\r\n";
    folder.write("versions.zusf", localManifest);
    folder.write("blocklists/list", "the old list");
    select({"list"});
    // A second key that does not sign: any configured key may.
    const MinisignTool spare(folder.root() / "keys/spare");
    // The two entries use the two key forms that are accepted: the bare key line and the whole
    // public key file.
    app::context().manifestPublicKeys = {spare.publicKey(), trusted.publicKeyFile()};

    prepareAndWait();

    // Exactly one signature request in every case, including the 404 one.
    EXPECT_EQ(server.requestCount("/blocklists/versions.zusf.minisig"), 1u);
    // On success, the signature is stored beside the adopted manifest and the verification text
    // names the signing key's ID and the trusted comment.
    if (c.why == nullptr) {
        EXPECT_EQ(form().lastOutcome, TForm4::CheckOutcome::Completed);
        EXPECT_THAT(log(), Contains("The update token's signature is valid."));
        EXPECT_EQ(folder.read("blocklists/list"), "the new list");
        EXPECT_EQ(folder.read("versions.zusf"), manifest);
        EXPECT_EQ(folder.read("versions.zusf.minisig"), *published.signature);
        EXPECT_EQ(manifestVerificationText(folder.path()),
                  "verified (key ID " + keyIdOf(trusted) + ", trusted comment: rel 2)");
    } else {
        // On failure, nothing beyond the two manifest requests is fetched. The old list and the
        // local manifest stay, and neither a temp copy nor a stored signature is left.
        EXPECT_EQ(form().lastOutcome, TForm4::CheckOutcome::ManifestFailed);
        EXPECT_THAT(log(),
                    Contains(HasSubstr("Reason: the update token's signature is not valid (" +
                                       std::string(c.why))));
        EXPECT_EQ(server.requestCount("/files/list"), 0u);
        EXPECT_EQ(folder.read("blocklists/list"), "the old list");
        EXPECT_EQ(folder.read("versions.zusf"), localManifest);
        EXPECT_FALSE(folder.exists("temp/versions.zusf"));
        EXPECT_FALSE(folder.exists("versions.zusf.minisig"));
        EXPECT_EQ(manifestVerificationText(folder.path()), "not verified");
    }
}

// The generator turns each case's name into a suffix, such as
// Cases/SignatureTest.OnlyAManifestWhoseSignatureHoldsIsUsed/Good.
INSTANTIATE_TEST_SUITE_P(Cases, SignatureTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A check without keys leaves nothing that says the local manifest was verified, even when
// an earlier one was.
TEST_F(UpdateTest, ACheckWithoutKeysMarksTheLocalManifestAsNotVerified) {
    if (!MinisignTool::available()) GTEST_SKIP() << MinisignTool::unavailableText();
    const MinisignTool key(folder.root() / "keys/trusted");
    const std::string manifest = "[list]\r\nversion=1\r\n";
    const std::filesystem::path signedFile = folder.root() / "keys/versions.zusf";
    std::ofstream(signedFile, std::ios::binary) << manifest;
    server.route("/blocklists/versions.zusf", FaultRoute::text(manifest));
    server.route("/blocklists/versions.zusf.minisig",
                 FaultRoute::text(key.sign(signedFile, "first")));
    // Only the bare key line is configured. The first check must verify so that the second has a
    // verified state to clear.
    app::context().manifestPublicKeys = {key.publicKey()};
    prepareAndWait();
    // On failure, the whole log is printed to show why the first check did not complete.
    ASSERT_EQ(form().lastOutcome, TForm4::CheckOutcome::Completed)
        << ::testing::PrintToString(log());
    EXPECT_THAT(manifestVerificationText(folder.path()), HasSubstr("verified (key ID"));

    // With the keys cleared, the server still offers the signature. The second check must complete
    // unsigned and remove what the first check stored.
    app::context().manifestPublicKeys.clear();
    prepareAndWait();
    EXPECT_EQ(form().lastOutcome, TForm4::CheckOutcome::Completed);
    EXPECT_THAT(log(), Not(Contains("The update token's signature is valid.")));
    EXPECT_EQ(manifestVerificationText(folder.path()), "not verified");
    EXPECT_FALSE(folder.exists("versions.zusf.minisig"));
}

TEST(SigningKeyTest, AKeyIsTheMinisignLineOrFileAndNothingElse) {
    if (!MinisignTool::available()) GTEST_SKIP() << MinisignTool::unavailableText();
    zr::test::TempAppFolder folder;
    const MinisignTool key(folder.root() / "key");
    // Both the single key line and the two-line file form are accepted.
    EXPECT_TRUE(isPublicKey(key.publicKey()));
    EXPECT_TRUE(isPublicKey(key.publicKeyFile()));
    // The ID as minisign prints it in the file's comment.
    const auto parsed = platform::parseSigningKey(key.publicKey());
    ASSERT_TRUE(parsed);
    // The ID text built from the parsed key must equal the file's first line, including its
    // newline.
    EXPECT_EQ("untrusted comment: minisign public key " + platform::keyIdText(parsed->id) + "\n",
              key.publicKeyFile().substr(0, key.publicKeyFile().find('\n') + 1));
    // minisign prints the ID without leading zeros.
    EXPECT_EQ(platform::keyIdText({0xCF, 0x3A, 0x10, 0xA5, 0xA4, 0x29, 0x09, 0x00}),
              "929A4A5103ACF");
    // Rejected: empty text, the key missing its first character, the key with one character added,
    // a bare "RWQ", and the key with a character in front.
    for (const std::string& bad :
         {std::string(""), key.publicKey().substr(1), key.publicKey() + "A", std::string("RWQ"),
          "x" + key.publicKey()}) {
        EXPECT_FALSE(isPublicKey(bad)) << bad;
    }
    // Spaces, commas, semicolons and tabs all separate entries, and the leading and trailing
    // blanks produce no empty entries.
    EXPECT_EQ(splitKeyList(" a,b;c\td  "), (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace zr::update::test
