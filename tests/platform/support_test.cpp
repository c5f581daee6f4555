/*
 * Tests the test support helpers themselves: TempAppFolder's private environment, file access and
 * cleanup, FaultServer's generated byte pattern, and the Nginx wrapper's serving and stopping.
 * Each test builds the helper, uses it as other tests would, and checks what is left after it is
 * destroyed.
 */
#include "platform/http.h"

#include "support/fault_server.h"
#include "support/nginx.h"
#include "support/temp_app_folder.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/stat.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace zr::test {
namespace {

#ifndef _WIN32
// The XDG folders and POSIX modes of the temporary folder.
std::optional<std::string> env(const char* name) {
    // Turns an unset variable into nullopt so unset and empty can be told apart.
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// One variable is set and another unset beforehand, so the test can check that both a changed and
// an absent variable come back after the folder is destroyed.
TEST(TempAppFolderTest, PrivateEnvironmentWhileAliveRestoredAndRemovedAfter) {
    ::setenv("XDG_DATA_HOME", "/before/data", 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    const auto homeBefore = env("HOME");
    std::filesystem::path root;
    {
        TempAppFolder app;
        root = app.root();
        EXPECT_EQ(env("HOME"), app.home().string());
        EXPECT_EQ(env("XDG_CONFIG_HOME"), app.configHome().string());
        EXPECT_EQ(env("XDG_DATA_HOME"), app.dataHome().string());
        EXPECT_EQ(env("XDG_RUNTIME_DIR"), app.runtimeDir().string());
        struct stat info {};
        ASSERT_EQ(::stat(app.runtimeDir().c_str(), &info), 0);
        // The runtime folder must be private to the owner, mode 0700.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(std::filesystem::is_directory(app.dataHome()));
        // The path ends in a slash, so names can be appended straight to it.
        EXPECT_EQ(app.path().back(), '/');

        // Written with a backslash and read with a slash, so the helper treats both as separators;
        // the embedded NUL and CRLF must survive.
        app.write("blocklists\\a.p2p", std::string("x\0y\r\n", 5));
        EXPECT_EQ(app.read("blocklists/a.p2p"), std::string("x\0y\r\n", 5));
        EXPECT_TRUE(app.exists("blocklists/a.p2p"));
        EXPECT_EQ(app.list("blocklists"), std::vector<std::string>{"a.p2p"});
        EXPECT_TRUE(app.list("nothing").empty());
        // A test may leave parts read-only; the folder still goes.
        std::filesystem::permissions(
            app.file("blocklists"),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_EQ(env("XDG_DATA_HOME"), "/before/data");
    EXPECT_FALSE(env("XDG_RUNTIME_DIR").has_value());
    EXPECT_EQ(env("HOME"), homeBefore);
    ::unsetenv("XDG_DATA_HOME");
}
#endif

TEST(FaultServerTest, GeneratedBodyIsTheSamePatternWhereverItStarts) {
    // Each piece must equal patternByte at its absolute offset, so a body read from any starting
    // point can be checked byte by byte.
    for (const std::int64_t offset : {0LL, 1LL, 250LL, 16'063LL, 16'064LL, 200'000'017LL}) {
        const std::string piece = FaultServer::pattern(offset, 40'000);
        ASSERT_EQ(piece.size(), 40'000u);
        for (std::size_t i = 0; i < piece.size(); ++i) {
            ASSERT_EQ(piece[i], FaultServer::patternByte(offset + static_cast<std::int64_t>(i)))
                << "offset " << offset << " + " << i;
        }
    }
    // Neighbouring 1 KiB blocks differ, so a repeated or dropped block shows.
    EXPECT_NE(FaultServer::pattern(0, 1024), FaultServer::pattern(1024, 1024));
}

TEST(NginxTest, ServesAFolderByteForByteAndStopsByPid) {
    if (!Nginx::available()) GTEST_SKIP() << Nginx::unavailableText();
    TempAppFolder app;
    // Just over 3 MiB, a size that is not a whole number of 1 KiB blocks.
    const std::string bytes = FaultServer::pattern(0, 3 * 1024 * 1024 + 17);
    app.write("www/blocklists/big.p2p", bytes);
    int pid = -1;
    {
        Nginx nginx(app.file("www"));
        pid = nginx.pid();
        ASSERT_GT(pid, 0);
        std::string body;
        platform::HttpSink sink;
        std::optional<std::int64_t> announced;
        sink.onResponse = [&](const platform::HttpResponseInfo& info) {
            announced = info.contentLength;
            return true;
        };
        sink.onData = [&](const char* data, std::size_t size) {
            body.append(data, size);
            return true;
        };
        platform::HttpRequest request;
        request.url = nginx.url("/blocklists/big.p2p");
        // Requires the response to announce its length, which must then equal the file size.
        request.requireContentLength = true;
        const platform::HttpResult result = platform::httpGet(request, sink);
        ASSERT_TRUE(result.ok()) << result.reason << "\n" << nginx.errorLog();
        EXPECT_EQ(announced, static_cast<std::int64_t>(bytes.size()));
        EXPECT_TRUE(body == bytes);

        request.url = nginx.url("/blocklists/missing.p2p");
        // A missing file ends as an HTTP status failure, with an empty sink.
        EXPECT_EQ(platform::httpGet(request, {}).outcome, platform::HttpOutcome::HttpStatus);
    }
#ifndef _WIN32
    // Signal 0 only checks that the process exists; ESRCH means the server was stopped when the
    // wrapper was destroyed.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
#endif
}

}  // namespace
}  // namespace zr::test
