#pragma once

#include <array>
#include <span>

// The two primitives that the signature check of the manifest needs. On Linux they come
// from the system's libsodium (platform/posix/crypto_sodium.cpp); where there is none, from
// our own portable code in this folder (library zr_crypto_portable). Both accept and reject
// exactly the same signatures.
namespace zr::platform::crypto {

using Digest512 = std::array<unsigned char, 64>;

// BLAKE2b with a 64-byte result and no key.
Digest512 blake2b512(std::span<const unsigned char> message);

// Whether `signature` (R, then S) is an Ed25519 signature of `message` by `publicKey`.
// Refused besides a failing equation: S not below the group order, a public key that is no
// canonical point encoding or a point of small order, and an R of small order.
bool ed25519Verify(std::span<const unsigned char, 64> signature,
                   std::span<const unsigned char> message,
                   std::span<const unsigned char, 32> publicKey);

}  // namespace zr::platform::crypto
