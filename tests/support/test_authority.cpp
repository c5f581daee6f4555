/*
 * Builds, with the openssl command-line program, a certificate authority for one test and a server
 * certificate signed by it. The constructor runs three openssl commands in order: a self-signed
 * authority certificate with its key, then a server key with a signing request, then the authority
 * signing that request using the extensions file. Each command appends its output to openssl.log
 * in the folder. The first command that returns non-zero throws, and the message carries the whole
 * log so far.
 */
#include "test_authority.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zr::test {

namespace {

// Single quotes make the shell behind std::system read a path with spaces as one word.
std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

// Both output streams go to the end of the log, so the thrown text also holds the output of the
// commands that ran before.
void run(const std::string& command, const std::filesystem::path& log) {
    const std::string line = command + " >>" + quoted(log) + " 2>&1";
    if (std::system(line.c_str()) != 0) {
        std::ifstream in(log);
        std::ostringstream output;
        output << in.rdbuf();
        throw std::runtime_error("TestAuthority: \"" + command + "\" failed: " + output.str());
    }
}

}  // namespace

// Checks only that the fixed path is executable by this process, not that the program works.
bool TestAuthority::available() {
    return ::access(kProgram, X_OK) == 0;
}

std::string TestAuthority::unavailableText() {
    return std::string("openssl is not installed (") + kProgram +
           "); install it with: apt-get install openssl";
}

TestAuthority::TestAuthority(std::filesystem::path folder)
    : folder_(std::filesystem::absolute(std::move(folder))) {
    std::filesystem::create_directories(folder_);
    const auto log = folder_ / "openssl.log";
    const std::string openssl = kProgram;
    const auto authorityKey = folder_ / "authority.key";
    const auto request = folder_ / "server.csr";
    const auto extensions = folder_ / "server.ext";
    {
        // The extensions file must be complete before the signing command reads it through
        // -extfile; the inner block closes the stream so the text is flushed first.
        std::ofstream out(extensions);
        out << "subjectAltName = IP:127.0.0.1, DNS:localhost\n"
            << "basicConstraints = CA:FALSE\n"
            << "keyUsage = digitalSignature, keyEncipherment\n"
            << "extendedKeyUsage = serverAuth\n";
    }
    // The authority certificate is written to authority(), which the third command needs; -days 2
    // makes both certificates expire two days after they are made.
    run(openssl + " req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj " +
            "'/CN=Test authority of one test' -keyout " + quoted(authorityKey) + " -out " +
            quoted(authority()),
        log);
    run(openssl + " req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj '/CN=127.0.0.1'" +
            " -keyout " + quoted(serverKey()) + " -out " + quoted(request),
        log);
    // -CAcreateserial has openssl create the serial-number file needed for signing, because the
    // new authority has none yet.
    run(openssl + " x509 -req -in " + quoted(request) + " -CA " + quoted(authority()) + " -CAkey " +
            quoted(authorityKey) + " -CAcreateserial -days 2 -extfile " + quoted(extensions) +
            " -out " + quoted(serverCertificate()),
        log);
}

}  // namespace zr::test
