// The Windows build's HTTPS transport: WinHTTP, synchronous, with the system's trust store and
// proxy configuration (or none when the workstation policy asks for a direct connection).
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>

#include "core/base/text.hpp"
#include "core/base/white_space.hpp"
#include "core/services/update_http.hpp"
#include "core/system/file.hpp"
#include "core/system/win.hpp"

namespace kovra {

namespace {

// Lets a unique_ptr own a WinHTTP handle. HINTERNET is a plain void pointer and the deleter runs
// only for non-null handles, so a failed open leaves nothing to close.
struct InternetClose {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetClose>;

// The system's message for a WinHTTP code, or "blad sieci WinHTTP {code}".
std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  // FormatMessageW allocates the text itself, which is why it gets the address of the pointer and
  // why LocalFree must release the result. Inserts are ignored because no arguments are passed for
  // them.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                          FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0,
                                      nullptr);
  std::string message;
  if (length != 0 && text != nullptr) message = path_to_utf8(std::filesystem::path(std::wstring(text, length)));
  if (text != nullptr) LocalFree(text);
  // System messages usually end in a line break, which would spoil a one-line error. A message
  // that held nothing else becomes empty here and falls back to the numbered text.
  message = std::string(trim_trailing_white_space(message));
  return message.empty() ? "blad sieci WinHTTP " + std::to_string(code) : message;
}

NetworkError coded_failure(DWORD last_error) {
  // Keeps the low 16 bits, so a code wrapped as an HRESULT sorts like the bare one: 0x80072EE2 &
  // 0xFFFF = 0x2EE2 = 12002, a timeout. Only the default branch carries a message; the named
  // failures speak for themselves.
  const DWORD code = last_error & 0xFFFF;
  switch (code) {
    case 12002: return {NetworkFailure::timeout, {}};
    case 12007: return {NetworkFailure::name, {}};
    case 12029:
    case 12030: return {NetworkFailure::unreachable, {}};
    case 12037:
    case 12038:
    case 12045:
    case 12169:
    case 12175: return {NetworkFailure::certificate, {}};
    case 12157: return {NetworkFailure::tls, {}};
    default: return {NetworkFailure::other, system_message(code)};
  }
}

// Must run directly after the failed call, before another system call overwrites the thread's last
// error. In a return statement the code is read before the local handles are closed, so closing
// them cannot disturb it.
NetworkError last_failure() { return coded_failure(GetLastError()); }

std::wstring wide(std::string_view utf8) { return path_from_utf8(utf8).wstring(); }

// TLS 1.2 and 1.3, or TLS 1.2 alone where the system does not know 1.3; never unrestricted.
bool restrict_versions(HINTERNET session) {
  DWORD both = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &both, sizeof both)) return true;
  DWORD only_12 = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
  return WinHttpSetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &only_12, sizeof only_12) != FALSE;
}

NetworkResult<Internet> open_session(const HttpsRoute& route) {
  const DWORD access = route.direct ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY;
  Internet session(WinHttpOpen(wide(kUpdateUserAgent).c_str(), access, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::unexpected(NetworkError{NetworkFailure::session, {}});
  // These limits bound the separate phases, not the whole exchange: a server that keeps sending
  // small pieces can take longer than any of them.
  if (!WinHttpSetTimeouts(session.get(), kResolveTimeoutMs, kConnectTimeoutMs, kSendTimeoutMs, kReceiveTimeoutMs)) {
    return std::unexpected(last_failure());
  }
  // When neither set of versions is accepted the session is dropped, rather than used with the
  // system's default protocols.
  if (!restrict_versions(session.get())) return std::unexpected(NetworkError{NetworkFailure::tls, {}});
  return session;
}

// An answer whose headers have arrived and whose body is still to be read. It owns all three
// handles, so it can outlive the transport that made it. Call status() before read(): only
// status() fills remaining_, and without it a cut body looks like a complete one.
class WinHttpExchange final : public HttpsExchange {
 public:
  WinHttpExchange(Internet session, Internet connection, Internet request)
      : session_(std::move(session)), connection_(std::move(connection)), request_(std::move(request)) {}
  ~WinHttpExchange() override {
    // Handles close from child to parent: the request belongs to the connection, and the
    // connection to the session.
    request_.reset();
    connection_.reset();
    session_.reset();
  }

  NetworkResult<std::uint32_t> status() override {
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::unexpected(last_failure());
    }
    remaining_ = announced_length();
    return code;
  }

  // A connection that closes before the announced length is a cut body, not its end; some
  // WinHTTP implementations report it as an ordinary end.
  NetworkResult<std::size_t> read(std::span<std::byte> buffer) override {
    DWORD got = 0;
    // WinHTTP counts in 32 bits, so a larger buffer is filled only in part. Callers go by the
    // returned count and read on until it is 0.
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF));
    if (!WinHttpReadData(request_.get(), buffer.data(), wanted, &got)) return std::unexpected(last_failure());
    // With 10 bytes announced and 4 read, 6 remain; a read of 0 bytes now is an error. Without a
    // usable length, value_or(0) makes the same read an ordinary end. The buffer must not be
    // empty, since an empty read would look like a closed connection.
    if (got == 0 && remaining_.value_or(0) != 0) {
      return std::unexpected(NetworkError{NetworkFailure::other, "polaczenie z serwerem zostalo przerwane"});
    }
    // The min keeps the unsigned count from wrapping below zero if more bytes arrive than were
    // announced.
    if (remaining_) *remaining_ -= std::min<std::uint64_t>(*remaining_, got);
    return got;
  }

 private:
  // The length is read as text and parsed here, so it is not limited to 32 bits. A header that is
  // absent, too long for the buffer or not purely digits gives no length, which only turns off the
  // cut-body check in read().
  std::optional<std::uint64_t> announced_length() {
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const wchar_t* at = text; *at != L'\0'; ++at) {
      // Checked before multiplying: at the largest value let through, value * 10 + 9 still fits in
      // 64 bits, so the sum below cannot overflow.
      if (*at < L'0' || *at > L'9' || value > (UINT64_MAX - 9) / 10) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(*at - L'0');
    }
    return value;
  }

  // Body bytes still expected, or empty when the server announced no usable length.
  std::optional<std::uint64_t> remaining_;
  Internet session_;
  Internet connection_;
  Internet request_;
};

// The certificates of a PEM file, each in its DER form. A missing or unreadable file trusts
// nothing.
constexpr std::uint64_t kMaxTrustFileBytes = 1 << 20;
constexpr std::string_view kPemBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kPemEnd = "-----END CERTIFICATE-----";

// Scans for BEGIN and END marker pairs and decodes each block on its own, ignoring text between
// blocks. An empty result makes presents_trusted_certificate refuse every server.
std::vector<std::vector<BYTE>> trusted_certificates(const std::filesystem::path& file) {
  std::vector<std::vector<BYTE>> found;
  auto bytes = read_small_file(file, kMaxTrustFileBytes, CoreError::limit("trust file"));
  if (!bytes) return found;
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Searching on from at + 1 moves past the current marker even when its block failed to decode,
  // so one bad block does not hide those after it.
  for (std::size_t at = text.find(kPemBegin); at != std::string_view::npos; at = text.find(kPemBegin, at + 1)) {
    const std::size_t end = text.find(kPemEnd, at);
    if (end == std::string_view::npos) break;
    const std::string_view block = text.substr(at, end + kPemEnd.size() - at);
    DWORD size = 0;
    // The first call only asks for the decoded size; the second fills the buffer and reports the
    // bytes written, to which der is cut.
    if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                              &size, nullptr, nullptr)) {
      continue;
    }
    std::vector<BYTE> der(size);
    if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                             &size, nullptr, nullptr)) {
      der.resize(size);
      found.push_back(std::move(der));
    }
  }
  return found;
}

struct CertificateFree {
  void operator()(const CERT_CONTEXT* context) const { CertFreeCertificateContext(context); }
};

// Compares ordinally and without case, independent of the user's locale. The whole name must
// match; a wildcard is taken literally.
bool same_host(const std::wstring& name, const std::wstring& host) {
  return CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), host.c_str(), static_cast<int>(host.size()),
                              TRUE) == CSTR_EQUAL;
}

// With a trust file the system's trust store is set aside: the server must present exactly one
// of the file's certificates, issued to the host that was asked for.
bool presents_trusted_certificate(HINTERNET request, const std::filesystem::path& trust_file, std::string_view host) {
  const CERT_CONTEXT* raw = nullptr;
  DWORD size = sizeof raw;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || raw == nullptr) return false;
  // The query hands over a certificate context that the caller must free, so it is owned from here
  // on.
  const std::unique_ptr<const CERT_CONTEXT, CertificateFree> server(raw);
  const std::span<const BYTE> presented(server->pbCertEncoded, server->cbCertEncoded);
  const auto trusted = trusted_certificates(trust_file);
  // The whole encoded certificate is compared byte for byte, so a renewed certificate needs a new
  // entry in the trust file even if its key stays the same.
  const bool known = std::ranges::any_of(trusted, [&](const std::vector<BYTE>& der) {
    return std::ranges::equal(der, presented);
  });
  std::wstring name(256, L'\0');
  const DWORD length = CertGetNameStringW(server.get(), CERT_NAME_DNS_TYPE, 0, nullptr, name.data(),
                                          static_cast<DWORD>(name.size()));
  // The returned length counts the terminating null: a name of 11 characters gives 12 and is cut
  // to 11. A certificate without a name gives 1, hence an empty string that matches no real host.
  name.resize(length > 0 ? length - 1 : 0);
  return known && same_host(name, wide(host));
}

// The system's own checks of the chain and the name give way to presents_trusted_certificate,
// which runs after the handshake and before any answer is read.
bool defer_certificate_checks(HINTERNET request) {
  // Only these two checks are lifted; others, such as the validity dates, still make the send
  // fail.
  DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
  return WinHttpSetOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof flags) != FALSE;
}

NetworkResult<Internet> send_request(HINTERNET connection, std::string_view host, std::string_view path,
                                     const HttpsRoute& route) {
  Internet request(WinHttpOpenRequest(connection, L"GET", wide(path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) return std::unexpected(NetworkError{NetworkFailure::request, {}});
  // WinHTTP would follow a redirect while receiving the response, after the certificate check
  // below has passed for the first server. Turned off, a redirect reaches the caller as its own
  // status code.
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects, sizeof no_redirects)) {
    return std::unexpected(last_failure());
  }
  if (route.trust_file && !defer_certificate_checks(request.get())) return std::unexpected(last_failure());
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return std::unexpected(last_failure());
  }
  // The handshake is complete once the send returns, so the server's certificate can be queried
  // here.
  if (route.trust_file && !presents_trusted_certificate(request.get(), *route.trust_file, host)) {
    return std::unexpected(NetworkError{NetworkFailure::certificate, {}});
  }
  if (!WinHttpReceiveResponse(request.get(), nullptr)) return std::unexpected(last_failure());
  return request;
}

class WinHttpTransport final : public HttpsTransport {
 public:
  explicit WinHttpTransport(HttpsRoute route) : route_(std::move(route)) {}

  NetworkResult<std::unique_ptr<HttpsExchange>> get(std::string_view host, std::string_view path) override {
    auto session = open_session(route_);
    if (!session) return std::unexpected(session.error());
    // The route may name another address to connect to. The certificate is still matched against
    // the host that was asked for, not against this address.
    const std::string target = route_.address.value_or(std::string(host));
    Internet connection(WinHttpConnect(session->get(), wide(target).c_str(), route_.port, 0));
    if (!connection) return std::unexpected(NetworkError{NetworkFailure::connection, {}});
    auto request = send_request(connection.get(), host, path, route_);
    if (!request) return std::unexpected(request.error());
    // The exchange takes over all three handles. On the earlier returns the locals close them, the
    // last opened first.
    return std::make_unique<WinHttpExchange>(std::move(*session), std::move(connection), std::move(*request));
  }

 private:
  HttpsRoute route_;
};

}  // namespace

std::unique_ptr<HttpsTransport> system_https_transport(const HttpsRoute& route) {
  return std::make_unique<WinHttpTransport>(route);
}

}  // namespace kovra
