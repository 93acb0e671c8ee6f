# Third-party libraries. Natively they come from Debian's -dev packages; the Windows build links
# the static mingw-w64 packages plus the codecs, the Argon2 library and Brotli that
# scripts/build-mingw-deps.sh cross-builds. Brotli's encoder is only for the tests
# (kovra_brotli_encoder).
add_library(kovra_deps INTERFACE)

# nlohmann-json is header-only; expose only its own folder so a cross build never sees the
# host's C library headers.
set(KOVRA_JSON_INCLUDE "${CMAKE_BINARY_DIR}/third_party_include")
file(MAKE_DIRECTORY "${KOVRA_JSON_INCLUDE}")
if(NOT EXISTS "${KOVRA_JSON_INCLUDE}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${KOVRA_JSON_INCLUDE}/nlohmann" SYMBOLIC)
endif()
target_include_directories(kovra_deps SYSTEM INTERFACE "${KOVRA_JSON_INCLUDE}")

if(WIN32)
  if(NOT KOVRA_MINGW_DEPS OR NOT KOVRA_MINGW_ARGON2 OR NOT KOVRA_MINGW_BROTLI)
    message(FATAL_ERROR "KOVRA_MINGW_DEPS, KOVRA_MINGW_ARGON2 and KOVRA_MINGW_BROTLI must name the cross-built prefixes")
  endif()
  set(mingw_lib /usr/x86_64-w64-mingw32/lib)
  target_include_directories(kovra_deps SYSTEM INTERFACE "${KOVRA_MINGW_DEPS}/include")
  target_compile_definitions(kovra_deps INTERFACE LZMA_API_STATIC)
  # Full paths: a plain -lgcrypt would pick the DLL import library.
  target_link_libraries(kovra_deps INTERFACE
    "${KOVRA_MINGW_DEPS}/lib/libzstd.a"
    "${KOVRA_MINGW_DEPS}/lib/liblzma.a"
    "${KOVRA_MINGW_DEPS}/lib/libbz2.a"
    "${KOVRA_MINGW_ARGON2}/lib/libargon2.a"
    "${KOVRA_MINGW_BROTLI}/lib/libbrotlidec.a"
    "${KOVRA_MINGW_BROTLI}/lib/libbrotlicommon.a"
    "${mingw_lib}/libz.a"
    "${mingw_lib}/libgcrypt.a"
    "${mingw_lib}/libgpg-error.a"
    ws2_32 bcrypt crypt32 advapi32 iphlpapi ole32 shell32 user32 kernel32)
  add_library(kovra_brotli_encoder INTERFACE)
  target_link_libraries(kovra_brotli_encoder INTERFACE "${KOVRA_MINGW_BROTLI}/lib/libbrotlienc.a"
    "${KOVRA_MINGW_BROTLI}/lib/libbrotlicommon.a")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GCRYPT REQUIRED IMPORTED_TARGET libgcrypt)
  pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
  # Argon2id (core/crypto/argon2.cpp); the Windows build links the same library, cross-built.
  pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  add_library(kovra_brotli_encoder INTERFACE)
  target_link_libraries(kovra_brotli_encoder INTERFACE PkgConfig::BROTLIENC)
  find_package(ZLIB REQUIRED)
  find_package(BZip2 REQUIRED)
  find_package(LibLZMA REQUIRED)
  find_package(Threads REQUIRED)
  # Unicode normalisation of passwords (core/system/unicode.hpp); Windows has its own.
  find_package(ICU REQUIRED COMPONENTS uc)
  target_link_libraries(kovra_deps INTERFACE ICU::uc)
  target_link_libraries(kovra_deps INTERFACE PkgConfig::GCRYPT PkgConfig::ARGON2 PkgConfig::ZSTD PkgConfig::BROTLIDEC ZLIB::ZLIB
    BZip2::BZip2 LibLZMA::LibLZMA Threads::Threads)
endif()

# The PPMd decoder (variants H and I) is compiled here from the C sources of Debian's 7-Zip source
# package, which scripts/fetch-ppmd-source.sh keeps outside the clone; only core/codecs/ppmd.cpp
# sees its headers (core/CMakeLists.txt). Each build compiles it with its own compiler and
# instrumentation, without the tree's warnings, which are for our code.
if(NOT KOVRA_PPMD_SOURCE OR NOT EXISTS "${KOVRA_PPMD_SOURCE}/Ppmd7.c")
  message(FATAL_ERROR "KOVRA_PPMD_SOURCE must name the PPMd sources (run scripts/fetch-ppmd-source.sh)")
endif()
add_library(kovra_ppmd_decoder STATIC
  "${KOVRA_PPMD_SOURCE}/Ppmd7.c" "${KOVRA_PPMD_SOURCE}/Ppmd7Dec.c"
  "${KOVRA_PPMD_SOURCE}/Ppmd8.c" "${KOVRA_PPMD_SOURCE}/Ppmd8Dec.c")
target_link_libraries(kovra_ppmd_decoder PRIVATE kovra_flags)
target_compile_options(kovra_ppmd_decoder PRIVATE -w)
