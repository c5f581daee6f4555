/*
 * Makes passwordless minisign key pairs in a folder and signs files with them by running the
 * minisign program through the shell, reading the written key and signature files back as text.
 * Every command appends its output to minisign.log in that folder, and a command that fails throws
 * with the log's whole text. The constructor generates the keys, so publicKey, publicKeyFile and
 * sign all rely on it having succeeded.
 */
#include "minisign_tool.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zr::test {

namespace {

// Wraps text in single quotes for the shell; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so it's turns into 'it'\''s'.
std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void run(const std::string& command, const std::filesystem::path& log) {
    // Input comes from /dev/null so minisign never reads from the test's terminal; any nonzero
    // result, including a shell that could not run the command, throws.
    if (std::system((command + " >>" + quoted(log.string()) + " 2>&1 </dev/null").c_str()) != 0) {
        throw std::runtime_error("MinisignTool: \"" + command + "\" failed: " + readText(log));
    }
}

}  // namespace

bool MinisignTool::available() {
    return ::access(kProgram, X_OK) == 0;
}

std::string MinisignTool::unavailableText() {
    return std::string("minisign is not installed (") + kProgram +
           "); install it with: apt-get install minisign";
}

MinisignTool::MinisignTool(std::filesystem::path folder)
    : folder_(std::filesystem::absolute(std::move(folder))) {
    std::filesystem::create_directories(folder_);
    run(std::string(kProgram) + " -G -W -p " + quoted(publicKeyPath().string()) + " -s " +
            quoted(secretKeyPath().string()),
        folder_ / "minisign.log");
}

std::string MinisignTool::publicKeyFile() const {
    return readText(publicKeyPath());
}

std::string MinisignTool::publicKey() const {
    std::istringstream lines(publicKeyFile());
    std::string line;
    std::getline(lines, line);  // the comment
    // The second line is the base64 key itself.
    std::getline(lines, line);
    return line;
}

std::string MinisignTool::sign(const std::filesystem::path& file, const std::string& trustedComment,
                               bool legacy) const {
    const std::filesystem::path signature = folder_ / "made.minisig";
    // Removing the old signature first means the text read back can only come from this run.
    std::filesystem::remove(signature);
    run(std::string(kProgram) + " -S" + (legacy ? " -l" : "") + " -s " +
            quoted(secretKeyPath().string()) + " -m " + quoted(file.string()) + " -x " +
            quoted(signature.string()) + " -t " + quoted(trustedComment),
        folder_ / "minisign.log");
    return readText(signature);
}

}  // namespace zr::test
