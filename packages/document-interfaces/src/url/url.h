#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brastel_traits::url {

// Why a text is not a URL (the failures of the WHATWG URL standard's basic URL parser).
enum class UrlError {
  RelativeUrlWithoutBase,     // no scheme and no usable base URL
  EmptyHost,                  // a special URL, or credentials, without a host
  InvalidPort,                // a port that is not a number from 0 to 65535
  InvalidIpv4Address,
  InvalidIpv6Address,
  InvalidDomainCharacter,     // a host holding a forbidden code point
  IdnaError,                  // a domain that international domain name processing rejects
};

[[nodiscard]] std::string_view url_error_text(UrlError error) noexcept;

enum class HostKind : std::uint8_t { Domain, Ipv4, Ipv6, Opaque, Empty };

struct Host {
  HostKind kind = HostKind::Empty;
  std::string text;                   // Domain (ASCII, lower case) or Opaque (percent-encoded)
  std::uint32_t ipv4 = 0;
  std::array<std::uint16_t, 8> ipv6{};

  [[nodiscard]] std::string serialize() const;
  friend bool operator==(const Host&, const Host&) = default;
};

// A parsed absolute URL, by the WHATWG URL standard. Immutable once parsed; `href` is its
// serialisation.
class Url {
 public:
  // Parses `input` against an optional base URL.
  [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);
  // Parses `input` with this URL as its base.
  [[nodiscard]] std::expected<Url, UrlError> join(std::string_view input) const { return parse(input, this); }

  [[nodiscard]] const std::string& href() const noexcept { return href_; }
  [[nodiscard]] const std::string& scheme() const noexcept { return scheme_; }
  [[nodiscard]] const std::string& username() const noexcept { return username_; }
  [[nodiscard]] const std::string& password() const noexcept { return password_; }
  [[nodiscard]] const std::optional<Host>& host() const noexcept { return host_; }
  // The serialised host, or nothing for a URL without one.
  [[nodiscard]] std::optional<std::string> host_str() const;
  // The port given in the URL; the scheme's default port is never stored.
  [[nodiscard]] std::optional<std::uint16_t> port() const noexcept { return port_; }
  [[nodiscard]] std::optional<std::uint16_t> port_or_known_default() const noexcept;
  // The serialised path: the opaque path as it stands, or "/" joined segments.
  [[nodiscard]] std::string path() const;
  [[nodiscard]] const std::vector<std::string>& path_segments() const noexcept { return segments_; }
  [[nodiscard]] bool has_opaque_path() const noexcept { return opaque_path_.has_value(); }
  [[nodiscard]] const std::optional<std::string>& query() const noexcept { return query_; }
  [[nodiscard]] const std::optional<std::string>& fragment() const noexcept { return fragment_; }
  [[nodiscard]] bool is_special() const noexcept;

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  friend class UrlParser;
  void serialize();

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> segments_;
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

// The default port of a special scheme ("ftp" 21, "http" and "ws" 80, "https" and "wss" 443).
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;
[[nodiscard]] bool is_special_scheme(std::string_view scheme) noexcept;

// The host parser, on its own: `opaque` for hosts of non-special URLs.
[[nodiscard]] std::expected<Host, UrlError> parse_host(std::string_view input, bool opaque);

}  // namespace brastel_traits::url
