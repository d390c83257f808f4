// The basic URL parser and the URL serializer of the WHATWG URL standard (without state override,
// which only the URL setters use).
#include "brastel_traits/url/url.h"

#include <algorithm>

#include "brastel_traits/url/percent_encoding.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/utf8.h"

namespace brastel_traits::url {

std::string_view url_error_text(UrlError error) noexcept {
  switch (error) {
    case UrlError::RelativeUrlWithoutBase: return "relative URL without a base";
    case UrlError::EmptyHost: return "empty host";
    case UrlError::InvalidPort: return "invalid port number";
    case UrlError::InvalidIpv4Address: return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address: return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter: return "invalid domain character";
    case UrlError::IdnaError: return "invalid international domain name";
  }
  return "invalid URL";
}

// Compares exactly; the parser stores schemes in lower case. "file" is special but has no default
// port.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool Url::is_special() const noexcept { return is_special_scheme(scheme_); }

std::optional<std::string> Url::host_str() const {
  if (!host_) return std::nullopt;
  return host_->serialize();
}

std::optional<std::uint16_t> Url::port_or_known_default() const noexcept {
  return port_ ? port_ : default_port(scheme_);
}

// Each segment brings its own leading slash: "a" and "" give "/a/", and no segments give an empty
// path.
std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const auto& segment : segments_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// Rebuilds href_ from the parts, which must be final by then. Host, port, query and fragment are
// tested for presence, not content, so an empty query still writes its "?".
void Url::serialize() {
  href_ = scheme_ + ":";
  if (host_) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) href_ += ":" + password_;
      href_ += "@";
    }
    href_ += host_->serialize();
    if (port_) href_ += ":" + std::to_string(*port_);
  } else if (!opaque_path_ && segments_.size() > 1 && segments_[0].empty()) {
    // Without a host, a path such as "//b" would be read as an authority when the text is parsed
    // again; "/." in front keeps it a path.
    href_ += "/.";
  }
  href_ += path();
  if (query_) href_ += "?" + *query_;
  if (fragment_) href_ += "#" + *fragment_;
}

namespace {

// Cannot clash with a byte, because at() returns real characters as 0 to 255.
constexpr int eof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_alphanumeric(int c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
char to_lower(int c) { return kestrin_common::ascii_lower(static_cast<char>(c)); }

// Accepts "C|" as well as "C:"; the Path state turns the first form into the second when it stores
// it.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// "Starts with a Windows drive letter": a drive letter followed by the end or one of / \ ? #.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

using kestrin_common::equals_ignore_ascii_case;

// The Path encode set leaves "%" alone, so an escaped dot in the input reaches these tests
// unchanged.
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignore_ascii_case(s, "%2e"); }
bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignore_ascii_case(s, ".%2e") || equals_ignore_ascii_case(s, "%2e.") ||
         equals_ignore_ascii_case(s, "%2e%2e");
}

// Removes leading and trailing C0 controls and spaces and every tab and newline.
std::string preprocess(std::string_view input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
  }
  // Runs after the stripping, so bytes that a removed tab had kept apart are judged as neighbours.
  return kestrin_common::utf8_lossy(out);
}

// What the next character is parsed as. The text after "//" is read twice: Authority searches it
// for "@", then Host rereads the part behind the last one.
enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative, RelativeSlash,
  SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host, Port, File, FileSlash, FileHost,
  PathStart, Path, OpaquePath, Query, Fragment,
};

}  // namespace

// A state machine for a single parse. run() feeds step() one byte at a time and then eof; the
// states gather text in buffer_ and move finished parts to url_. A state that meets a character
// meant for another one switches state_ and calls back(), so that the next state sees it again.
class UrlParser {
 public:
  UrlParser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  std::expected<Url, UrlError> run() {
    // p_ is unsigned and may wrap: back() at position 0 gives the largest value, and this
    // increment returns it to 0.
    for (p_ = 0;; ++p_) {
      const int c = at(p_);
      if (auto failure = step(c)) return std::unexpected(*failure);
      if (c == eof && p_ == in_.size()) break;  // not when the step moved the pointer back
    }
    url_.serialize();
    return std::move(url_);
  }

 private:
  int at(std::size_t i) const { return i < in_.size() ? static_cast<unsigned char>(in_[i]) : eof; }
  bool special() const { return is_special_scheme(url_.scheme_); }
  void back() { --p_; }  // the loop's increment brings the pointer back to the same character

  // Serves ".." and relative references, which replace the last segment of the base. A file path
  // that is just "C:" is kept, so ".." cannot climb above the drive.
  void shorten_path() {
    auto& path = url_.segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  // The empty string matters: it records that a "?" was there, which a missing query would not.
  void begin_query() {
    url_.query_ = std::string();
    state_ = State::Query;
  }
  void begin_fragment() {
    url_.fragment_ = std::string();
    state_ = State::Fragment;
  }
  // Parses the buffer as the URL's host and empties the buffer.
  std::optional<UrlError> take_host_from_buffer() {
    // Non-special schemes ask for an opaque host, which is neither decoded nor lower-cased.
    auto host = parse_host(buffer_, !special());
    if (!host) return host.error();
    url_.host_ = std::move(*host);
    buffer_.clear();
    return std::nullopt;
  }

  // Needs a base. Its callers are the relative states, which are entered only after base_ was
  // found not to be null.
  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  // Handles one character or eof. An error ends the parse; nullopt goes on with the character
  // after p_.
  std::optional<UrlError> step(int c) {
    switch (state_) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_.push_back(to_lower(c));
          state_ = State::Scheme;
        } else {
          state_ = State::NoScheme;
          back();
        }
        return std::nullopt;

      case State::Scheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(to_lower(c));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer_);
          // A moved-from string has no guaranteed content, and later states expect an empty
          // buffer.
          buffer_.clear();
          // "file" is special too, so it has to be tested before the special() branches.
          if (url_.scheme_ == "file") {
            state_ = State::File;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (at(p_ + 1) == '/') {
            state_ = State::PathOrAuthority;
            ++p_;
          } else {
            // No slash follows the colon, as in "mailto:a", so the path is kept as one string
            // instead of segments.
            url_.opaque_path_ = std::string();
            state_ = State::OpaquePath;
          }
        } else {
          // Text such as "a/b" turned out to have no scheme. The buffer holds a lower-cased copy,
          // so it is dropped and the input read again.
          buffer_.clear();
          state_ = State::NoScheme;
          p_ = static_cast<std::size_t>(-1);  // start over from the first character
        }
        return std::nullopt;

      case State::NoScheme:
        // An opaque path has no segments to resolve against, so such a base accepts a fragment and
        // nothing else.
        if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return UrlError::RelativeUrlWithoutBase;
        if (base_->has_opaque_path() && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          begin_fragment();
        } else if (base_->scheme_ != "file") {
          state_ = State::Relative;
          back();
        } else {
          state_ = State::File;
          back();
        }
        return std::nullopt;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p_ + 1) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          back();
        }
        return std::nullopt;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          back();
        }
        return std::nullopt;

      case State::Relative:
        // Must come first, because special() reads the scheme from url_.
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state_ = State::RelativeSlash;
        } else {
          copy_base_authority();
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (c != eof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::Path;
            back();
          }
        }
        return std::nullopt;

      case State::RelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          // A single slash starts again from the root of the base's host; the segments stay empty
          // for Path to fill.
          copy_base_authority();
          state_ = State::Path;
          back();
        }
        return std::nullopt;

      case State::SpecialAuthoritySlashes:
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p_ + 1) == '/') ++p_;
        else back();
        return std::nullopt;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          back();
        }
        return std::nullopt;

      case State::Authority:
        if (c == '@') {
          // An earlier "@" was part of the credentials after all. For "a@b@h" the first gives the
          // username "a", the second makes the buffer "%40b", and the username ends as "a%40b".
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (const char b : buffer_) {
            // The first colon separates name and password; later ones are data, so "u:p:q@" gives
            // the password "p%3Aq".
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            percent_encode_append(password_token_seen_ ? url_.password_ : url_.username_, std::string_view(&b, 1),
                                  PercentEncodeSet::Userinfo);
          }
          buffer_.clear();
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen_ && buffer_.empty()) return UrlError::EmptyHost;
          p_ -= buffer_.size() + 1;
          buffer_.clear();
          state_ = State::Host;
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return std::nullopt;

      case State::Host:
        // Inside brackets a colon belongs to an IPv6 address and does not start a port.
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return UrlError::EmptyHost;
          if (auto failure = take_host_from_buffer()) return failure;
          state_ = State::Port;
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          back();
          if (special() && buffer_.empty()) return UrlError::EmptyHost;
          if (auto failure = take_host_from_buffer()) return failure;
          state_ = State::PathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_.push_back(static_cast<char>(c));
        }
        return std::nullopt;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer_.push_back(static_cast<char>(c));
        } else if (c == eof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer_.empty()) {
            unsigned long port = 0;
            // The clamp to 65536 keeps a long digit string from overflowing while the value still
            // shows as out of range.
            for (const char d : buffer_) port = std::min(port * 10 + static_cast<unsigned long>(d - '0'), 65536UL);
            if (port > 65535) return UrlError::InvalidPort;
            const auto known = default_port(url_.scheme_);
            if (known && *known == port) url_.port_.reset();
            else url_.port_ = static_cast<std::uint16_t>(port);
            buffer_.clear();
          }
          state_ = State::PathStart;
          back();
        } else {
          return UrlError::InvalidPort;
        }
        return std::nullopt;

      case State::File:
        url_.scheme_ = "file";
        // The host is set even if the input names none, which makes serialize() write "//" after
        // "file:".
        url_.host_ = Host{};
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.segments_ = base_->segments_;
          url_.query_ = base_->query_;
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          } else if (c != eof) {
            url_.query_.reset();
            // Input such as "C|/x" brings its own drive, so nothing of the base's path is kept;
            // other input replaces the last segment.
            if (!starts_with_windows_drive_letter(std::string_view(in_).substr(p_))) shorten_path();
            else url_.segments_.clear();
            state_ = State::Path;
            back();
          }
        } else {
          state_ = State::Path;
          back();
        }
        return std::nullopt;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(std::string_view(in_).substr(std::min(p_, in_.size()))) &&
                !base_->segments_.empty() && is_normalized_windows_drive_letter(base_->segments_[0])) {
              url_.segments_.push_back(base_->segments_[0]);
            }
          }
          state_ = State::Path;
          back();
        }
        return std::nullopt;

      case State::FileHost:
        if (c == eof || c == '/' || c == '\\' || c == '?' || c == '#') {
          back();
          if (is_windows_drive_letter(buffer_)) {
            state_ = State::Path;  // the buffer becomes the first path segment
          } else if (buffer_.empty()) {
            url_.host_ = Host{};
            state_ = State::PathStart;
          } else {
            if (auto failure = take_host_from_buffer()) return failure;
            // The comparison can be exact, because parse_host has already lower-cased the domain.
            if (url_.host_->kind == HostKind::Domain && url_.host_->text == "localhost") url_.host_ = Host{};
            state_ = State::PathStart;
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return std::nullopt;

      case State::PathStart:
        if (special()) {
          state_ = State::Path;
          if (c != '/' && c != '\\') back();
        } else if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (c != eof) {
          state_ = State::Path;
          if (c != '/') back();
        }
        return std::nullopt;

      case State::Path:
        if (c == eof || c == '/' || (special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special() && c == '\\');
          // Where ".." or "." ends the path, an empty segment keeps the trailing slash: "/a/b/.."
          // gives "/a/". Where a slash follows, the next segment takes that place, so "/a/b/../c"
          // gives "/a/c".
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!slash) url_.segments_.emplace_back();
          } else if (is_single_dot_segment(buffer_)) {
            if (!slash) url_.segments_.emplace_back();
          } else {
            // Applies to the first segment alone, so "C|" deeper in the path stays as written.
            if (url_.scheme_ == "file" && url_.segments_.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            url_.segments_.push_back(buffer_);
          }
          buffer_.clear();
          if (c == '?') {
            begin_query();
          } else if (c == '#') {
            begin_fragment();
          }
        } else {
          const char b = static_cast<char>(c);
          // Escapes byte by byte while collecting, so the segment is ready to store when it ends.
          percent_encode_append(buffer_, std::string_view(&b, 1), PercentEncodeSet::Path);
        }
        return std::nullopt;

      case State::OpaquePath:
        if (c == '?') {
          begin_query();
        } else if (c == '#') {
          begin_fragment();
        } else if (c != eof) {
          const char b = static_cast<char>(c);
          percent_encode_append(*url_.opaque_path_, std::string_view(&b, 1), PercentEncodeSet::C0Control);
        }
        return std::nullopt;

      case State::Query:
        if (c == '#' || c == eof) {
          // Encoded once, when the query ends. Special schemes also have "'" escaped.
          percent_encode_append(*url_.query_, buffer_,
                                special() ? PercentEncodeSet::SpecialQuery : PercentEncodeSet::Query);
          buffer_.clear();
          if (c == '#') {
            begin_fragment();
          }
        } else {
          buffer_.push_back(static_cast<char>(c));
        }
        return std::nullopt;

      case State::Fragment:
        if (c != eof) {
          const char b = static_cast<char>(c);
          percent_encode_append(*url_.fragment_, std::string_view(&b, 1), PercentEncodeSet::Fragment);
        }
        return std::nullopt;
    }
    return std::nullopt;
  }

  std::string in_;
  // Not owned, and null when there is no base; it must stay alive until run() returns.
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // Shared by the states and empty when one hands over to the next, with two exceptions:
  // SchemeStart passes on the first scheme letter, and FileHost a drive letter.
  std::string buffer_;
  std::size_t p_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Stays set across further "@" signs, so in "u:p@q@h" the text "%40q" is added to the password.
  bool password_token_seen_ = false;
};

// The result holds copies of the base's parts, so the base has to live just for this call.
std::expected<Url, UrlError> Url::parse(std::string_view input, const Url* base) {
  return UrlParser(preprocess(input), base).run();
}

}  // namespace brastel_traits::url
