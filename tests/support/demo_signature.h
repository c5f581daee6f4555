#pragma once

#include <string>
#include <string_view>

// Signatures by the demo key pair (demo/demo-key-NOT-SECRET.*), which the default build
// trusts: a test server signs its manifests with it as the demo server does, so the real
// programs verify them.
//
//   std::string sig = zr::test::demoSignature(manifestText);   // a .minisig file's text
namespace zr::test {

// The demo public key's base64 line (what the default build trusts).
std::string demoPublicKey();
// The pre-hashed signature file of `message` by the demo key, with its trusted comment.
std::string demoSignature(std::string_view message,
                          std::string_view trustedComment = "timestamp:0\tfile:versions.zusf");
// Writes `file`.minisig beside a file (an nginx web root's manifest).
void writeDemoSignature(const std::string& file);

}  // namespace zr::test
