#pragma once

#include <filesystem>
#include <string>

// A real web server for end-to-end tests: nginx (/usr/sbin/nginx) as a child process on
// a free port of 127.0.0.1, serving the files of `root`, with its configuration, pid
// file, logs and temporary folders in a private temporary folder. Works as root and as
// an ordinary user. Stopped by its process id in the destructor.
//
//   if (!zr::test::Nginx::available()) GTEST_SKIP() << zr::test::Nginx::unavailableText();
//   zr::test::Nginx nginx(folder);          // throws when it cannot be started
//   std::string url = nginx.url("/blocklists/versions.zusf");
namespace zr::test {

class Nginx {
  public:
    static constexpr const char* kProgram = "/usr/sbin/nginx";

    struct Options {
        // With both set the server speaks https only (url() then starts with https://).
        std::filesystem::path certificate;  // PEM: the server's certificate
        std::filesystem::path key;          // PEM: its private key
        // nginx directives added inside the server block, e.g. "location /x { return 302 ...; }".
        std::string serverDirectives;
    };

    static bool available();
    static std::string unavailableText();

    // Starts serving `root` and returns once the server accepts connections.
    explicit Nginx(std::filesystem::path root, Options options = {});
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    int port() const { return port_; }
    std::string host() const;                        // "127.0.0.1:PORT"
    std::string url(const std::string& path) const;  // "http[s]://127.0.0.1:PORT" + path
    std::string origin() const;                      // "http[s]://127.0.0.1:PORT"
    int pid() const { return pid_; }
    const std::filesystem::path& root() const { return root_; }
    // nginx's error log, for a failure message.
    std::string errorLog() const;

  private:
    bool start(int port);
    void stop();

    std::filesystem::path root_;
    Options options_;
    std::filesystem::path work_;
    int port_ = 0;
    int pid_ = -1;
};

}  // namespace zr::test
