// nginx is a program of the Linux machine that runs the tests; a Windows test program
// cannot start it as its child. The cases that need it skip on Windows with this reason.
#include "support/nginx.h"

#include <stdexcept>

namespace zr::test {

bool Nginx::available() {
    return false;
}

std::string Nginx::unavailableText() {
    return "nginx is not started by the Windows test programs (it is a Linux program); "
           "the Linux suites cover it";
}

Nginx::Nginx(std::filesystem::path root, Options options)
    : root_(std::move(root)), options_(std::move(options)) {
    throw std::runtime_error(unavailableText());
}

Nginx::~Nginx() = default;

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
    return {};
}

}  // namespace zr::test
