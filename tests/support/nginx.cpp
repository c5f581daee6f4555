/*
 * Runs nginx as a foreground child process serving one root folder on a loopback port, over https
 * when a certificate is given, with its configuration, logs and temporary folders all in a private
 * work folder. The constructor picks a free port, writes the configuration, spawns the program and
 * polls until a connection succeeds. Because the port is only probed, not held, start fails when
 * nginx exits early, and the constructor then retries on a new port up to five times. stop() ends
 * the process with SIGTERM and then SIGKILL; the destructor stops it and deletes the work folder.
 */
#include "nginx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace zr::test {

namespace {

using namespace std::chrono_literals;

// Binding port 0 lets the kernel pick a free port, which is read back before the socket is closed;
// it is free only at that moment, which is why the constructor retries.
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) ::close(fd);
    if (port == 0) throw std::runtime_error("Nginx: no free port on 127.0.0.1");
    return port;
}

// A successful connect shows that something listens on the port; this is the readiness test.
bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// mkdtemp replaces XXXXXX in place with unique characters and creates the folder; an unset or
// empty TMPDIR falls back to /tmp.
std::filesystem::path makeWorkFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zr-nginx-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("Nginx: cannot create a temporary folder");
    }
    return pattern;
}

// Double quotes let paths containing spaces through nginx's configuration parser.
std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

}  // namespace

bool Nginx::available() {
    return ::access(kProgram, X_OK) == 0;
}

std::string Nginx::unavailableText() {
    return std::string("nginx is not installed (") + kProgram +
           "); install it with: apt-get install nginx-light";
}

Nginx::Nginx(std::filesystem::path root, Options options)
    : root_(std::filesystem::absolute(std::move(root))), options_(std::move(options)) {
    if (!available()) throw std::runtime_error(unavailableText());
    work_ = makeWorkFolder();
    // Another process may take the free port between our look and nginx's bind: retry.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(freePort())) return;
    }
    // The logs are read before the work folder is removed, since they live in it.
    const std::string log = errorLog();
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
    throw std::runtime_error("Nginx: could not be started: " + log);
}

Nginx::~Nginx() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(work_, ignored);
}

std::string Nginx::host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string Nginx::origin() const {
    return (options_.certificate.empty() ? "http://" : "https://") + host();
}

std::string Nginx::url(const std::string& path) const {
    return origin() + path;
}

std::string Nginx::errorLog() const {
    std::ostringstream text;
    for (const char* name : {"error.log", "stderr.log"}) {
        std::ifstream in(work_ / name);
        text << in.rdbuf();
    }
    return text.str();
}

bool Nginx::start(int port) {
    const auto conf = work_ / "nginx.conf";
    {
        std::ofstream out(conf, std::ios::trunc);
        // daemon off and master_process off keep the spawned process as the one that serves, so
        // pid_ is what stop() signals; every temporary path points into the work folder so nginx
        // writes nothing elsewhere.
        out << "daemon off;\n"
            << "master_process off;\n"
            << "worker_processes 1;\n"
            << (::geteuid() == 0 ? "user root;\n" : "") << "pid " << quoted(work_ / "nginx.pid")
            << ";\n"
            << "error_log " << quoted(work_ / "error.log") << " warn;\n"
            << "events { worker_connections 256; }\n"
            << "http {\n"
            << "  access_log " << quoted(work_ / "access.log") << ";\n"
            << "  client_body_temp_path " << quoted(work_ / "client_body") << ";\n"
            << "  proxy_temp_path " << quoted(work_ / "proxy") << ";\n"
            << "  fastcgi_temp_path " << quoted(work_ / "fastcgi") << ";\n"
            << "  uwsgi_temp_path " << quoted(work_ / "uwsgi") << ";\n"
            << "  scgi_temp_path " << quoted(work_ / "scgi") << ";\n"
            << "  default_type application/octet-stream;\n"
            << "  sendfile on;\n"
            << "  server {\n"
            << "    listen 127.0.0.1:" << port << (options_.certificate.empty() ? "" : " ssl")
            << ";\n"
            << "    server_name localhost;\n";
        if (!options_.certificate.empty()) {
            // The paths are made absolute because nginx resolves relative ones against its prefix,
            // the work folder, not the test's current folder.
            out << "    ssl_certificate " << quoted(std::filesystem::absolute(options_.certificate))
                << ";\n"
                << "    ssl_certificate_key " << quoted(std::filesystem::absolute(options_.key))
                << ";\n";
        }
        // The extra directives come before root and the catch-all location, inside the same server
        // block.
        out << options_.serverDirectives << "\n"
            << "    root " << quoted(root_) << ";\n"
            << "    location / { }\n"
            << "  }\n"
            << "}\n";
        if (!out) throw std::runtime_error("Nginx: cannot write " + conf.string());
    }

    const std::string prefix = work_.string() + "/";
    const std::string confText = conf.string();
    const std::string errorText = (work_ / "error.log").string();
    const std::string stderrText = (work_ / "stderr.log").string();
    // -p makes the work folder the prefix, and -e sends early startup errors to error.log before
    // the configuration's own error_log applies.
    std::vector<std::string> args = {"nginx", "-p", prefix, "-c", confText, "-e", errorText};
    std::vector<char*> argv;
    // The pointers refer into the strings of args, which must outlive the posix_spawn call.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null; stdout is appended to stderr.log and fd 2 duplicated from fd 1,
    // so both streams land in the file that errorLog() reads.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stderrText.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, kProgram, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("Nginx: cannot start " + std::string(kProgram));
    pid_ = pid;
    port_ = port;

    // Polls every 10 ms for up to 10 s: an exited child means failure (the constructor then tries
    // another port), an accepted connection means ready, and a timeout stops the child and fails.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG, waitpid returns the pid only once the child has ended, and reaps it.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;  // it ended: most likely the port was taken
        }
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(10ms);
    }
    stop();
    return false;
}

void Nginx::stop() {
    // pid_ is -1 before a start and after reaping, so repeated calls and a destructor after a
    // failed start do nothing.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // SIGTERM gets up to 5 s, checked every 5 ms; after that SIGKILL and a blocking wait reap the
    // process.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace zr::test
