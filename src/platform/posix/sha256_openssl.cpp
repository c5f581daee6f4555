/*
 * Computes SHA-256 with OpenSSL's EVP interface: the constructor creates and initialises the
 * context or throws, update feeds bytes, and finish writes the digest; State frees the context
 * when the object goes.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "platform/sha256.h"

namespace zr::platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (state_->context == nullptr ||
        EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available from the cryptography library");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
    // Empty input skips the library call.
    if (size > 0) EVP_DigestUpdate(state_->context, data, size);
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    return digest;
}

}  // namespace zr::platform
