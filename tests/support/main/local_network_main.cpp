#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    // The tests talk to servers on 127.0.0.1 only; a proxy from the environment of the
    // machine would stand between them.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
#ifdef _WIN32
        // "NAME=" removes the variable (names are not case-sensitive here).
        ::_putenv((std::string(name) + "=").c_str());
#else
        ::unsetenv(name);
#endif
    }
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
