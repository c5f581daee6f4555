#pragma once

#include <array>
#include <span>

// Ed25519 signing on the portable code, for what must sign where there is no libsodium: the
// test servers, which sign their manifests as an update server's operator does. The
// program itself only verifies (crypto.h).
namespace zr::platform::crypto {

// The signature (R, then S) of `message` by the key made from the 32-byte `seed` (the first
// half of a 64-byte Ed25519 secret key).
std::array<unsigned char, 64> ed25519Sign(std::span<const unsigned char, 32> seed,
                                          std::span<const unsigned char> message);
// The public key of that seed.
std::array<unsigned char, 32> ed25519PublicKey(std::span<const unsigned char, 32> seed);

}  // namespace zr::platform::crypto
