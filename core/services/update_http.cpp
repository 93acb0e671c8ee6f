/*
 * Performs the update's https requests: it checks the URL, picks a transport, checks the status
 * and hands the body to a sink piece by piece under a cap. https_get runs these steps in that
 * order and stops at the first failure, so a refused URL opens no connection and the sink sees no
 * body unless the status is 200. fetch_update_manifest calls it twice and collects each body in
 * memory. The proxy switch is an atomic, while the two test overrides share one mutex and are read
 * afresh for each request.
 */
#include "core/services/update_http.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "core/base/text.hpp"
#include "core/config/settings.hpp"

namespace kovra {

namespace {

std::atomic<bool> proxy_direct{false};

std::mutex seams_lock;
std::shared_ptr<HttpsTransport> injected_transport;
std::optional<update_testing::LoopbackRoute> loopback_route;

}  // namespace

CoreError update_refusal(std::string_view text) { return CoreError::invalid_input("Aktualizacja: " + std::string(text)); }

namespace {

std::string host_text() { return std::string(kUpdateHost); }

// Decimal digits with one optional leading "+", at most 65535.
std::optional<std::uint32_t> port_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after every digit, so value never exceeds 655359 and a long run of digits cannot
    // overflow 32 bits.
    if (value > 65535) return std::nullopt;
  }
  return value;
}

HttpsRoute current_route() {
  HttpsRoute route;
  route.direct = update_proxy_direct();
  const std::lock_guard lock(seams_lock);
  if (loopback_route) {
    route.direct = true;
    route.address = "127.0.0.1";
    route.port = loopback_route->port;
    route.trust_file = loopback_route->trust_file;
  }
  return route;
}

std::shared_ptr<HttpsTransport> current_transport() {
  {
    // The inner scope releases seams_lock before current_route takes it again; std::mutex is not
    // recursive, so holding it across that call would deadlock. The returned shared_ptr keeps an
    // injected transport alive if set_transport replaces it meanwhile.
    const std::lock_guard lock(seams_lock);
    if (injected_transport) return injected_transport;
  }
  return system_https_transport(current_route());
}

Status check_status(HttpsExchange& exchange) {
  const auto status = exchange.status();
  if (!status) return fail(update_refusal(network_failure_text(status.error())));
  if (*status >= 300 && *status <= 399) {
    return fail(update_refusal("serwer przekierowuje zapytanie (kod " + std::to_string(*status) + ") - sprawdz konfiguracje " +
                        host_text()));
  }
  if (*status != 200) return fail(update_refusal("serwer zwrocil kod " + std::to_string(*status)));
  return {};
}

Status stream_body(HttpsExchange& exchange, std::uint64_t max_bytes, const BodySink& sink) {
  std::vector<std::byte> buffer(kHttpsReadBufferBytes);
  std::uint64_t total = 0;
  for (;;) {
    const auto got = exchange.read(buffer);
    if (!got) return fail(update_refusal(network_failure_text(got.error())));
    if (*got == 0) return {};
    total += *got;
    // Tested before the sink runs, so the sink never gets more than max_bytes in total; a body of
    // exactly max_bytes passes.
    if (total > max_bytes) return fail(update_refusal("plik wiekszy niz dozwolony"));
    if (auto taken = sink(std::span(buffer).first(*got)); !taken) return taken;
  }
}

Result<std::string> fetch_text(std::string_view url, std::uint64_t max_bytes) {
  std::string body;
  auto got = https_get(url, max_bytes, [&](std::span<const std::byte> chunk) -> Status {
    body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return {};
  });
  // On failure the part of the body already collected is dropped with the local string.
  if (!got) return std::unexpected(got.error());
  return body;
}

}  // namespace

std::string network_failure_text(const NetworkError& error) {
  switch (error.failure) {
    case NetworkFailure::session: return "nie mozna otworzyc sesji WinHTTP";
    case NetworkFailure::connection: return "nie mozna polaczyc sie z serwerem";
    case NetworkFailure::request: return "nie mozna utworzyc zapytania";
    case NetworkFailure::timeout: return "przekroczono czas oczekiwania na serwer";
    case NetworkFailure::name:
      return "nie mozna odnalezc serwera " + host_text() + " (DNS) - sprawdz polaczenie z internetem";
    case NetworkFailure::unreachable: return "nie mozna polaczyc sie z " + host_text();
    case NetworkFailure::certificate:
      return "certyfikat HTTPS serwera " + host_text() + " jest nieprawidlowy - polaczenie odrzucone";
    case NetworkFailure::tls: return "nie udalo sie nawiazac bezpiecznego polaczenia (TLS)";
    // Leaves the switch for the transport's own text below.
    case NetworkFailure::other: break;
  }
  return error.system_text;
}

void set_update_proxy_direct(bool direct) { proxy_direct.store(direct); }
bool update_proxy_direct() { return proxy_direct.load(); }

Result<UpdateUrl> parse_update_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return fail(update_refusal("dozwolony jest tylko adres https://"));
  const std::string_view rest = url.substr(kScheme.size());
  const auto slash = rest.find('/');
  std::string_view host = rest.substr(0, slash);
  UpdateUrl parts;
  // Appended piece by piece: g++ 12 warns falsely about "/" + text at -O3.
  parts.path = "/";
  // A rest of host/a/b gives the path /a/b; without a slash the path stays a single slash.
  if (slash != std::string_view::npos) parts.path += rest.substr(slash + 1);
  if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
    // Leaving the port out is fine, but an empty or malformed one makes port_number return none,
    // which differs from 443 and is refused; both :443 and :+443 pass.
    if (port_number(host.substr(colon + 1)) != kHttpsPort) return fail(update_refusal("zly port"));
    host = host.substr(0, colon);
  }
  // All that is left of the authority must equal the built-in host, so a user name before an @ or
  // a longer domain is refused too.
  if (!equals_ignore_ascii_case(host, kUpdateHost)) {
    return fail(update_refusal("niedozwolony serwer " + std::string(host) + " - aktualizacje pobieram tylko z " + host_text()));
  }
  parts.host = std::string(host);
  return parts;
}

Status https_get(std::string_view url, std::uint64_t max_bytes, const BodySink& sink) {
  const auto parts = parse_update_url(url);
  if (!parts) return std::unexpected(parts.error());
  // The transport may be destroyed at the end of this statement, so an exchange must own all it
  // needs for later reads.
  auto exchange = current_transport()->get(parts->host, parts->path);
  if (!exchange) return fail(update_refusal(network_failure_text(exchange.error())));
  if (auto status = check_status(**exchange); !status) return status;
  return stream_body(**exchange, max_bytes, sink);
}

Result<ManifestFiles> fetch_update_manifest(std::string_view url) {
  auto manifest = fetch_text(url, kMaxManifestBytes);
  if (!manifest) return std::unexpected(manifest.error());
  // Fetched only after the manifest arrived. Neither text is verified here; both have passed only
  // the address, status and size checks.
  auto signature = fetch_text(std::string(url) + ".sig", kMaxSignatureBytes);
  if (!signature) return std::unexpected(signature.error());
  return ManifestFiles{std::move(*manifest), std::move(*signature)};
}

namespace update_testing {

void set_transport(std::shared_ptr<HttpsTransport> transport) {
  const std::lock_guard lock(seams_lock);
  injected_transport = std::move(transport);
}

void set_loopback_route(std::optional<LoopbackRoute> route) {
  const std::lock_guard lock(seams_lock);
  // Has no effect while a transport is injected, because current_transport returns that one first.
  loopback_route = std::move(route);
}

}  // namespace update_testing

}  // namespace kovra
