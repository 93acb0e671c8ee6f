// The Windows Web Authentication API, bound at run time: webauthn.dll exists only on Windows 10
// 1903 and later (and not under Wine), and the toolchain's header predates the hmac-secret
// salt fields, so the structures the calls use are declared here with the API's own layout.
#include <windows.h>
#include <unknwn.h>

#include <cstring>
#include <filesystem>

#include "core/base/text.hpp"
#include "core/crypto/fido2.hpp"

namespace kovra {
namespace {

// ---- The API's structures, as far as the calls below use them ----

struct WaRpEntity {
  // The field order and types here are the binary contract with the DLL, which reads the strings
  // through these pointers during the call. The strings stay owned by the caller.
  DWORD version;
  PCWSTR id;
  PCWSTR name;
  PCWSTR icon;
};

struct WaUserEntity {
  DWORD version;
  DWORD id_size;
  PBYTE id;
  PCWSTR name;
  PCWSTR icon;
  PCWSTR display_name;
};

struct WaClientData {
  DWORD version;
  DWORD json_size;
  PBYTE json;
  PCWSTR hash_algorithm;
};

struct WaCoseParameter {
  DWORD version;
  PCWSTR credential_type;
  LONG algorithm;
};

struct WaCoseParameters {
  DWORD count;
  WaCoseParameter* parameters;
};

struct WaCredential {
  DWORD version;
  DWORD id_size;
  PBYTE id;
  PCWSTR credential_type;
};

// A list crosses the API as a count and a bare pointer, so the array behind it must stay alive and
// unmoved until the call returns.
struct WaCredentials {
  DWORD count;
  WaCredential* credentials;
};

struct WaExtension {
  PCWSTR identifier;
  DWORD size;
  PVOID value;
};

struct WaExtensions {
  DWORD count;
  WaExtension* extensions;
};

// Version 4 of the registration options.
struct WaMakeCredentialOptions {
  DWORD version;
  DWORD timeout_ms;
  WaCredentials exclude;
  WaExtensions extensions;
  DWORD attachment;
  BOOL require_resident_key;
  DWORD user_verification;
  DWORD attestation_conveyance;
  DWORD flags;
  GUID* cancellation_id;
  void* exclude_list_ex;
  DWORD enterprise_attestation;
  DWORD large_blob_support;
  BOOL prefer_resident_key;
};

// The same shape serves both directions: it carries the salts into an assertion call, and the
// key's answers to them come back in it through WaAssertion.
struct WaHmacSecretSalt {
  DWORD first_size;
  PBYTE first;
  DWORD second_size;
  PBYTE second;
};

struct WaHmacSecretSaltValues {
  WaHmacSecretSalt* global_salt;
  DWORD per_credential_count;
  void* per_credential;
};

// Version 6 of the assertion options: the first with hmac-secret salt values.
struct WaGetAssertionOptions {
  // The version tells the DLL how many of the fields below it may read, so it must not be raised
  // without adding the fields that belong to it.
  DWORD version;
  DWORD timeout_ms;
  WaCredentials allow;
  WaExtensions extensions;
  DWORD attachment;
  DWORD user_verification;
  DWORD flags;
  PCWSTR u2f_app_id;
  BOOL* u2f_app_id_used;
  GUID* cancellation_id;
  void* allow_list_ex;
  DWORD large_blob_operation;
  DWORD large_blob_size;
  PBYTE large_blob;
  WaHmacSecretSaltValues* hmac_secret_salts;
  BOOL browser_private_mode;
};

// The leading fields of a registration result, up to the credential id.
struct WaCredentialAttestation {
  DWORD version;
  PCWSTR format_type;
  DWORD authenticator_data_size;
  PBYTE authenticator_data;
  DWORD attestation_size;
  PBYTE attestation;
  DWORD attestation_decode_type;
  PVOID attestation_decode;
  DWORD attestation_object_size;
  PBYTE attestation_object;
  DWORD credential_id_size;
  PBYTE credential_id;
};

// The leading fields of an assertion, up to the hmac-secret output of version 3.
struct WaAssertion {
  // Set by the DLL: it says how many of the following fields exist. Fields newer than this number
  // must not be read.
  DWORD version;
  DWORD authenticator_data_size;
  PBYTE authenticator_data;
  DWORD signature_size;
  PBYTE signature;
  WaCredential credential;
  DWORD user_id_size;
  PBYTE user_id;
  WaExtensions extensions;
  DWORD large_blob_size;
  PBYTE large_blob;
  DWORD large_blob_status;
  WaHmacSecretSalt* hmac_secret;
};

constexpr DWORD kEntityVersion = 1;
constexpr DWORD kClientDataVersion = 1;
constexpr DWORD kCoseParameterVersion = 1;
constexpr DWORD kCredentialVersion = 1;
// These two numbers must stay in step with the option structures above, because the DLL reads as
// many fields as the version promises.
constexpr DWORD kMakeCredentialOptionsVersion = 4;
constexpr DWORD kGetAssertionOptionsVersion = 6;
constexpr DWORD kAssertionWithHmacSecretVersion = 3;
// The COSE number for ECDSA on P-256 with SHA-256, the only algorithm offered when a credential is
// made.
constexpr LONG kCoseEs256 = -7;
constexpr DWORD kAttachmentCrossPlatform = 2;
constexpr DWORD kUserVerificationRequired = 1;
constexpr DWORD kAttestationAny = 0;
// The salt goes to the key as it is, not hashed into a PRF input first.
constexpr DWORD kRawHmacSecretValuesFlag = 0x00100000;
constexpr PCWSTR kPublicKeyType = L"public-key";
constexpr PCWSTR kSha256 = L"SHA-256";
constexpr PCWSTR kHmacSecretExtension = L"hmac-secret";

using GetApiVersionFn = DWORD(WINAPI*)();
using MakeCredentialFn = HRESULT(WINAPI*)(HWND, const WaRpEntity*, const WaUserEntity*,
                                          const WaCoseParameters*, const WaClientData*,
                                          const WaMakeCredentialOptions*, WaCredentialAttestation**);
using GetAssertionFn = HRESULT(WINAPI*)(HWND, PCWSTR, const WaClientData*,
                                        const WaGetAssertionOptions*, WaAssertion**);
using FreeAttestationFn = void(WINAPI*)(WaCredentialAttestation*);
using FreeAssertionFn = void(WINAPI*)(WaAssertion*);
using GetErrorInfoFn = HRESULT(WINAPI*)(ULONG, IUnknown**);

// Only from the system folder, so a planted DLL beside the program is never loaded.
HMODULE load_system_library(const wchar_t* name) {
  // Gives null when the DLL is absent, which bind_function accepts. The handle is not released, so
  // functions bound from it stay valid for the life of the process.
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// A null module and a missing export both end as a null function pointer, so callers have one case
// to test. The pointer's bytes are copied rather than cast between unrelated function types, and
// the size check keeps that copy whole.
template <class Fn>
Fn bind_function(HMODULE module, const char* name) {
  const FARPROC proc = module != nullptr ? GetProcAddress(module, name) : nullptr;
  Fn fn = nullptr;
  static_assert(sizeof(fn) == sizeof(proc));
  std::memcpy(&fn, &proc, sizeof(fn));
  return fn;
}

// Borrows the path conversion to get UTF-16, since a path's native string on Windows is wide.
std::wstring wide_of(std::string_view utf8) { return path_from_utf8(utf8).wstring(); }

PBYTE byte_pointer(std::span<const std::byte> bytes) {
  // The API takes non-const pointers to data it only reads.
  return reinterpret_cast<PBYTE>(const_cast<std::byte*>(bytes.data()));
}

DWORD dword_size(std::size_t size) { return static_cast<DWORD>(size); }

// The API keeps the thread's error object after a failure; fetching it releases it.
void release_error_info() {
  // Looked up once, on the first failed call. If the function cannot be bound, the clean-up is
  // skipped and the original error still reaches the caller.
  static const auto get_error_info =
      bind_function<GetErrorInfoFn>(load_system_library(L"oleaut32.dll"), "GetErrorInfo");
  if (get_error_info == nullptr) return;
  IUnknown* info = nullptr;
  // S_OK is tested exactly because having no error object is reported as S_FALSE, which is also a
  // success code. The object arrives with a reference that is ours to release.
  if (get_error_info(0, &info) == S_OK && info != nullptr) info->Release();
}

// The entries point into the ids instead of copying them, so the ids must outlive the returned
// vector. An empty list gives a count of zero, meaning no credential is excluded or named.
std::vector<WaCredential> credential_entries(std::span<const CredentialId> ids) {
  std::vector<WaCredential> entries;
  entries.reserve(ids.size());
  for (const auto& id : ids) {
    entries.push_back({kCredentialVersion, dword_size(id.size()), byte_pointer(id), kPublicKeyType});
  }
  return entries;
}

// The result points into the JSON text, which must outlive the call. The API hashes that text
// itself, with the algorithm named here.
WaClientData client_data_of(std::string_view json) {
  return {kClientDataVersion, dword_size(json.size()),
          byte_pointer(std::as_bytes(std::span(json.data(), json.size()))), kSha256};
}

// The system's dialog needs an owner window. A caller without one, such as a console program,
// borrows whichever window is in front.
HWND window_or_foreground(ParentWindow parent) {
  return parent != nullptr ? static_cast<HWND>(parent) : GetForegroundWindow();
}

// Holds the functions bound from the DLL and turns requests into API calls. The two request
// methods call their pointers without a null test, so a caller must first have seen a non-zero
// api_version().
class WebAuthnAuthenticator final : public Fido2Authenticator {
 public:
  // Construction succeeds even without the DLL: every pointer is then null, and api_version()
  // reports 0.
  WebAuthnAuthenticator() {
    const HMODULE module = load_system_library(L"webauthn.dll");
    get_api_version_ = bind_function<GetApiVersionFn>(module, "WebAuthNGetApiVersionNumber");
    make_credential_ = bind_function<MakeCredentialFn>(module, "WebAuthNAuthenticatorMakeCredential");
    get_assertion_ = bind_function<GetAssertionFn>(module, "WebAuthNAuthenticatorGetAssertion");
    free_attestation_ = bind_function<FreeAttestationFn>(module, "WebAuthNFreeCredentialAttestation");
    free_assertion_ = bind_function<FreeAssertionFn>(module, "WebAuthNFreeAssertion");
  }

  std::uint32_t api_version() override {
    // One missing export makes the whole API count as absent. With four of the five functions
    // bound the answer is still 0, so no result can be obtained that could not be freed.
    const bool complete = get_api_version_ != nullptr && make_credential_ != nullptr &&
                          get_assertion_ != nullptr && free_attestation_ != nullptr &&
                          free_assertion_ != nullptr;
    return complete ? get_api_version_() : 0;
  }

  std::expected<CredentialId, std::uint32_t> make_credential(const MakeCredentialRequest& request) override {
    // These wide strings need names of their own: the structures below keep only c_str() pointers,
    // which a temporary would leave dangling before the call.
    const std::wstring rp_id = wide_of(request.rp_id);
    const std::wstring rp_name = wide_of(request.rp_name);
    const std::wstring user_name = wide_of(request.user_name);
    const std::wstring display_name = wide_of(request.user_display_name);
    const WaRpEntity rp{kEntityVersion, rp_id.c_str(), rp_name.c_str(), nullptr};
    const WaUserEntity user{kEntityVersion, dword_size(request.user_id.size()), byte_pointer(request.user_id),
                            user_name.c_str(), nullptr, display_name.c_str()};
    WaCoseParameter es256{kCoseParameterVersion, kPublicKeyType, kCoseEs256};
    const WaCoseParameters parameters{1, &es256};
    const WaClientData client_data = client_data_of(request.client_data);
    std::vector<WaCredential> excluded = credential_entries(request.exclude);
    // The extension's value is passed by address, so this flag has to live until the call returns.
    // It asks for a credential that can later answer get_assertion's salt.
    BOOL hmac_secret = TRUE;
    WaExtension extension{kHmacSecretExtension, sizeof(hmac_secret), &hmac_secret};

    // Zeroing first matters: the optional pointers must be null and the flags clear for every
    // field not set below.
    WaMakeCredentialOptions options{};
    options.version = kMakeCredentialOptionsVersion;
    options.timeout_ms = kFido2TimeoutMs;
    options.exclude = {dword_size(excluded.size()), excluded.data()};
    options.extensions = {1, &extension};
    options.attachment = kAttachmentCrossPlatform;
    // The key need not store the credential for discovery, because its id is kept by the caller
    // and named again in the allowed list.
    options.require_resident_key = FALSE;
    // Must agree with the assertion options. A FIDO2 key holds separate hmac-secret values for use
    // with and without user verification, so asking differently later would give a different
    // output for the same salt.
    options.user_verification = kUserVerificationRequired;
    options.attestation_conveyance = kAttestationAny;

    WaCredentialAttestation* attestation = nullptr;
    const HRESULT result = make_credential_(window_or_foreground(request.parent), &rp, &user, &parameters,
                                            &client_data, &options, &attestation);
    // The HRESULT goes back as its plain 32 bits, which fido2_system_message can turn into text.
    // Both the thread's error object and any partial result are released first.
    if (FAILED(result)) {
      release_error_info();
      if (attestation != nullptr) free_attestation_(attestation);
      return std::unexpected(static_cast<std::uint32_t>(result));
    }
    // A success that carries no id yields an empty CredentialId, so the caller has to test for
    // that.
    CredentialId id;
    if (attestation != nullptr && attestation->credential_id != nullptr) {
      const auto* first = reinterpret_cast<const std::byte*>(attestation->credential_id);
      // The id lies inside the attestation's memory, so it is copied out before the attestation is
      // freed.
      id.assign(first, first + attestation->credential_id_size);
    }
    if (attestation != nullptr) free_attestation_(attestation);
    return id;
  }

  std::expected<Fido2Assertion, std::uint32_t> get_assertion(const GetAssertionRequest& request) override {
    const std::wstring rp_id = wide_of(request.rp_id);
    const WaClientData client_data = client_data_of(request.client_data);
    std::vector<WaCredential> allowed = credential_entries(request.allowed);
    // Only the first salt is filled in. The second has size 0 and a null pointer, so one output is
    // asked for.
    WaHmacSecretSalt salt{dword_size(request.salt.size()), byte_pointer(request.salt), 0, nullptr};
    // The global salt applies to whichever allowed credential answers, so no per-credential list
    // is needed.
    WaHmacSecretSaltValues salts{&salt, 0, nullptr};

    WaGetAssertionOptions options{};
    options.version = kGetAssertionOptionsVersion;
    options.timeout_ms = kFido2TimeoutMs;
    options.allow = {dword_size(allowed.size()), allowed.data()};
    options.attachment = kAttachmentCrossPlatform;
    options.user_verification = kUserVerificationRequired;
    options.flags = kRawHmacSecretValuesFlag;
    options.hmac_secret_salts = &salts;

    WaAssertion* assertion = nullptr;
    const HRESULT result = get_assertion_(window_or_foreground(request.parent), rp_id.c_str(), &client_data,
                                          &options, &assertion);
    if (FAILED(result)) {
      release_error_info();
      if (assertion != nullptr) free_assertion_(assertion);
      return std::unexpected(static_cast<std::uint32_t>(result));
    }
    // Both fields keep their defaults if the API returned no id or no secret; success alone does
    // not promise either.
    Fido2Assertion out;
    if (assertion != nullptr) {
      if (assertion->credential.id != nullptr && assertion->credential.id_size > 0) {
        const auto* first = reinterpret_cast<const std::byte*>(assertion->credential.id);
        out.credential_id = CredentialId(first, first + assertion->credential.id_size);
      }
      // An older DLL returns a shorter structure. Version 2, for instance, ends before
      // hmac_secret, so reading that field there would run past the allocation.
      const WaHmacSecretSalt* secret =
          assertion->version >= kAssertionWithHmacSecretVersion ? assertion->hmac_secret : nullptr;
      if (secret != nullptr && secret->first != nullptr) {
        const std::span output(reinterpret_cast<std::byte*>(secret->first), secret->first_size);
        out.hmac_secret = secret_from_slice(output);
        // The system's copy is freed with the assertion; it is not left behind in the heap.
        wipe(output);
      }
      // Comes last because the credential id and the secret read above both point into this block.
      free_assertion_(assertion);
    }
    return out;
  }

 private:
  // Set in the constructor and not changed afterwards.
  GetApiVersionFn get_api_version_ = nullptr;
  MakeCredentialFn make_credential_ = nullptr;
  GetAssertionFn get_assertion_ = nullptr;
  FreeAttestationFn free_attestation_ = nullptr;
  FreeAssertionFn free_assertion_ = nullptr;
};

}  // namespace

namespace detail {

Fido2Authenticator& platform_fido2_authenticator() {
  // Built on first use, so the DLL is not loaded until someone needs FIDO2, and C++ makes that
  // first construction thread-safe.
  static WebAuthnAuthenticator authenticator;
  return authenticator;
}

std::string fido2_system_message(std::uint32_t hresult) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address, hence the pointer
  // to a pointer cast to a plain string. Inserts are ignored because no arguments are supplied for
  // placeholders such as %1.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      hresult, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return {};
  std::wstring message(text, length);
  LocalFree(text);
  // System messages usually end in a line break, which would split the sentence they are placed
  // in: "Not found.\r\n" becomes "Not found.".
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  return path_to_utf8(std::filesystem::path(message));
}

}  // namespace detail
}  // namespace kovra
