// libgcrypt set-up. Every module that calls libgcrypt calls gcrypt_init() first; the library is
// initialised once per process, thread-safely, with its own log output silenced.
#pragma once

#include <gcrypt.h>

namespace kovra {

void gcrypt_init();

// libgcrypt fails the calls we make only on exhausted memory or on arguments that our own types
// already rule out; neither is a condition a caller could handle, so the process ends.
void require_gcry_ok(gcry_error_t error);

}  // namespace kovra
