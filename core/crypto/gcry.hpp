// libgcrypt set-up. Every module that calls libgcrypt calls gcrypt_init() first; the library is
// initialised once per process, thread-safely, with its own log output silenced.
#pragma once

namespace kovra {

void gcrypt_init();

}  // namespace kovra
