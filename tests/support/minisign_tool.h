#pragma once

#include <filesystem>
#include <string>

// The minisign tool (Debian's package minisign) making real key pairs and signatures for
// tests, as a server operator would with it.
//
//   if (!MinisignTool::available()) GTEST_SKIP() << MinisignTool::unavailableText();
//   MinisignTool key(folder / "key");              // a key pair without a password
//   std::string sig = key.sign(file);              // the .minisig text of the file
namespace zr::test {

class MinisignTool {
  public:
    static constexpr const char* kProgram = "/usr/bin/minisign";
    static bool available();
    static std::string unavailableText();

    // Makes a key pair in `folder` (created). Throws when minisign fails.
    explicit MinisignTool(std::filesystem::path folder);

    // The public key's base64 line, as a build setting carries it.
    std::string publicKey() const;
    // The public key file's text (comment line and key).
    std::string publicKeyFile() const;
    std::filesystem::path publicKeyPath() const { return folder_ / "key.pub"; }
    std::filesystem::path secretKeyPath() const { return folder_ / "key.sec"; }

    // Signs `file` and returns the signature file's text; `legacy`: the legacy form (-l).
    std::string sign(const std::filesystem::path& file, const std::string& trustedComment,
                     bool legacy = false) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace zr::test
