#pragma once

#include <filesystem>
#include <string>

// A certificate authority made for one test with the openssl tool, and a server
// certificate it signed for 127.0.0.1 and localhost. Nothing is trusted by the system:
// a client trusts it only through authority() (CURL_CA_BUNDLE, say).
//
//   if (!TestAuthority::available()) GTEST_SKIP() << TestAuthority::unavailableText();
//   TestAuthority ca(folder / "ca");   // throws when openssl fails
//   Nginx nginx(root, {ca.serverCertificate(), ca.serverKey()});
namespace zr::test {

class TestAuthority {
  public:
    static constexpr const char* kProgram = "/usr/bin/openssl";
    static bool available();
    static std::string unavailableText();

    // Makes the authority and the server's certificate in `folder` (created).
    explicit TestAuthority(std::filesystem::path folder);

    std::filesystem::path authority() const { return folder_ / "authority.pem"; }
    std::filesystem::path serverCertificate() const { return folder_ / "server.pem"; }
    std::filesystem::path serverKey() const { return folder_ / "server.key"; }

  private:
    std::filesystem::path folder_;
};

}  // namespace zr::test
