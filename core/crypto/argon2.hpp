// The library that computes Argon2id for argon2id (core/crypto/primitives.hpp): the reference
// library (libargon2; Debian's natively, cross-built from Debian sources for Windows) with its
// lane threads, which also touch the block memory for the first time in parallel, where
// libgcrypt zeroes all of it on the calling thread first (on a virtual machine those page faults
// cost as much as the hashing). Tags as RFC 9106, version 0x13.
#pragma once

#include <cstddef>
#include <span>

#include "core/base/error.hpp"
#include "core/crypto/primitives.hpp"

namespace kovra {

struct Argon2Inputs {
  std::span<const std::byte> password;
  std::span<const std::byte> salt;
  std::span<const std::byte> secret;
  std::span<const std::byte> associated;
};

// Computes the tag into `out`. argon2id has already checked every parameter and size, so a
// failure here means the library refused or ran out of memory: InvalidInput "Argon2id: " and
// the library's description. The block memory is wiped before it is freed.
Status argon2id_compute(const Argon2Inputs& inputs, const Argon2Params& params,
                        std::span<std::byte> out, Argon2Threading threading);

}  // namespace kovra
