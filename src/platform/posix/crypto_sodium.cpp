/*
 * Computes unkeyed 64-byte BLAKE2b digests and checks detached Ed25519 signatures with libsodium,
 * initialised once on first use.
 */
#include <sodium.h>

#include <mutex>
#include <stdexcept>

#include "platform/crypto/crypto.h"

// The signature primitives from the system's libsodium.
namespace zr::platform::crypto {

namespace {

void initSodiumOnce() {
    static std::once_flag once;
    // call_once runs sodium_init once even for concurrent first calls; when it throws, the flag
    // stays unset, so the next call tries again.
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
    });
}

}  // namespace

Digest512 blake2b512(std::span<const unsigned char> message) {
    // Builds only when Digest512 holds exactly the largest BLAKE2b output; the null key below
    // makes the hash unkeyed.
    static_assert(crypto_generichash_BYTES_MAX == std::tuple_size_v<Digest512>);
    initSodiumOnce();
    Digest512 digest{};
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    return digest;
}

bool ed25519Verify(std::span<const unsigned char, 64> signature,
                   std::span<const unsigned char> message,
                   std::span<const unsigned char, 32> publicKey) {
    static_assert(crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);
    initSodiumOnce();
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       publicKey.data()) == 0;
}

}  // namespace zr::platform::crypto
