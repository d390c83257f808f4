// Host parsing and serialisation of the WHATWG URL standard ("Hosts (domains and IP addresses)").
#include <unicode/uidna.h>

#include <charconv>
#include <cstring>
#include <memory>

#include "brastel_traits/url/percent_encoding.h"
#include "brastel_traits/url/url.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/utf8.h"

namespace brastel_traits::url {
namespace {

// "%" is absent here, so an opaque host keeps its escapes. Bytes from 0x80 up pass as well,
// because parse_host percent-encodes them afterwards.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied to the ASCII form of a domain, after percent-decoding. A "%" left by then is refused:
// "a%2541" decodes once to "a%41" and fails.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// --- IPv4 ---

// An IPv4 number: decimal, "0x" hexadecimal or leading-zero octal. Saturates far above 2^32 so that
// overflow shows as out of range.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  // An empty part is no number, which makes parse_ipv4 reject "1..2".
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  // Reached when the text was just "0x", which counts as zero. A lone "0" stays decimal and takes
  // the loop.
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    // The digit must fit the radix: "08" is read as octal, so its 8 is refused.
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    // Clamping after each digit keeps the next multiplication, by 16 at most, below 2^45, so the
    // value cannot wrap however long the text is.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  return value;
}

// Gives at least one part, so callers may use back() without a check. Empty parts are kept: "a."
// gives "a" and "". The views point into the caller's text.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether parse_host treats a domain as IPv4. One trailing dot is ignored, so "1.2.3.4."
// still counts.
bool ends_in_a_number(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // An all-digit label counts even where parse_ipv4_number refuses it. "a.08" is therefore sent to
  // parse_ipv4 and fails there, instead of passing as a domain.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

// Takes one to four parts, the last of which fills all the bytes the others leave. "127.1" gives 1
// + (127 << 24) = 2130706433, which is 127.0.0.1.
std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view text) {
  auto parts = split_dots(text);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected(UrlError::InvalidIpv4Address);
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::unexpected(UrlError::InvalidIpv4Address);
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected(UrlError::InvalidIpv4Address);
  }
  // With n parts the last one has 5 - n bytes: four parts allow values below 2^8, a single part
  // below 2^32. That bound needs the 64-bit type.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::unexpected(UrlError::InvalidIpv4Address);
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// --- IPv6 ---

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads pieces from left to right into the front of the array and notes where "::" stood; the
// pieces after it are moved to the end once their number is known. The input comes without its
// brackets.
std::expected<std::array<std::uint16_t, 8>, UrlError> parse_ipv6(std::string_view input) {
  const auto fail = std::unexpected(UrlError::InvalidIpv6Address);
  std::array<std::uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    // A leading "::" stands for at least one zero piece, so address[0] stays zero and reading goes
    // on at index 1.
    compress = ++piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return fail;
    if (at(p) == ':') {
      // The separator after a piece is consumed further down, so a colon here is the second of a
      // "::". A second "::" would make the number of zeros ambiguous.
      if (compress != -1) return fail;
      ++p;
      compress = ++piece_index;
      continue;
    }
    int value = 0;
    int length = 0;
    // Stops at four digits; a fifth is neither a colon nor the end and fails below.
    while (length < 4 && at(p) != -1 && hex_digit(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_digit(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return fail;
      // These digits were read as hexadecimal but belong to a decimal number, so they are read
      // again.
      p -= static_cast<std::size_t>(length);
      // Two free pieces are needed, so the address may start at index 6 at the latest.
      if (piece_index > 6) return fail;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return fail;
        }
        if (at(p) < '0' || at(p) > '9') return fail;
        while (at(p) >= '0' && at(p) <= '9') {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return fail;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return fail;
          ++p;
        }
        // Two decimal numbers share a piece: for "192.168" it holds 192 first, then 192 * 256 +
        // 168 = 0xC0A8.
        address[static_cast<std::size_t>(piece_index)] =
            static_cast<std::uint16_t>(address[static_cast<std::size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return fail;
      // The inner loop ends at the end of the input, so no further piece can follow.
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon must be followed by a piece, so "1:" fails, while "1::" has its second
      // colon here and goes on.
      if (at(p) == -1) return fail;
    } else if (at(p) != -1) {
      return fail;
    }
    address[static_cast<std::size_t>(piece_index)] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // Moves the pieces after "::" to the end, last one first, and brings zeros into the gap. For
    // "::1" compress is 1 and piece_index 2, so one swap takes the 1 from index 1 to index 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece_index)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return fail;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  int compress = -1;
  // Starting at one leaves a lone zero piece uncompressed, and the strict comparison below keeps
  // the first of two equally long runs.
  int best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_length) {
      best_length = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // Past index 0 the piece before has already written one colon, so one more completes the
      // "::".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buffer[8];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, address[static_cast<std::size_t>(i)], 16);
    out.append(buffer, result.ptr);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// --- Domains ---

const UIDNA* uts46() {
  // CheckBidi and CheckJoiners on; transitional processing, STD3 rules and DNS length checks off,
  // as "domain to ASCII" asks with beStrict false.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* created = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    // A failed open is stored as null for the life of the process; each later domain that needs
    // ICU then gets IdnaError.
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(status) ? created : nullptr, &uidna_close);
  }();
  return idna.get();
}

// Lets plain ASCII domains skip ICU. An "xn--" label in any letter case still needs it, so that
// its Punycode is validated.
bool needs_idna(std::string_view domain) {
  for (const char c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  for (const auto label : split_dots(domain)) {
    if (label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
        label[2] == '-' && label[3] == '-') {
      return true;
    }
  }
  return false;
}

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  if (!needs_idna(domain)) {
    std::string lowered = kestrin_common::ascii_lowercase(domain);
    if (lowered.empty()) return std::unexpected(UrlError::IdnaError);
    return lowered;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr) return std::unexpected(UrlError::IdnaError);
  // A first guess at the size; the loop covers the case where it is too small.
  std::string out(domain.size() * 4 + 64, '\0');
  while (true) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                  static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the length it needs, so the second attempt has room for the result
      // and its terminator.
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    if (U_FAILURE(status)) return std::unexpected(UrlError::IdnaError);
    // Length checks (VerifyDnsLength) and hyphen checks (CheckHyphens) are off.
    const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                             UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // ICU reports faults in the name through info.errors while status still says success, so both
    // have to be tested.
    if ((info.errors & ~ignored) != 0) return std::unexpected(UrlError::IdnaError);
    // Cuts the buffer to the real length; the emptiness test after it depends on that.
    out.resize(static_cast<std::size_t>(length));
    if (out.empty()) return std::unexpected(UrlError::IdnaError);
    return out;
  }
}

}  // namespace

std::string Host::serialize() const {
  switch (kind) {
    case HostKind::Ipv4: {
      std::string out;
      for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((ipv4 >> shift) & 0xFF);
        if (shift != 0) out.push_back('.');
      }
      return out;
    }
    case HostKind::Ipv6:
      return serialize_ipv6(ipv6);
    case HostKind::Domain:
    case HostKind::Opaque:
      return text;
    case HostKind::Empty:
      return {};
  }
  return {};
}

// Brackets are tested first because they mean IPv6 for opaque hosts too. A domain is decoded,
// converted to ASCII, checked for forbidden characters and then tried as IPv4, in that order, as
// each step relies on the one before.
std::expected<Host, UrlError> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected(UrlError::InvalidIpv6Address);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return Host{HostKind::Ipv6, {}, 0, *address};
  }
  if (opaque) {
    for (const char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) {
        return std::unexpected(UrlError::InvalidDomainCharacter);
      }
    }
    return Host{HostKind::Opaque, percent_encode(input, PercentEncodeSet::C0Control), 0, {}};
  }
  const std::string domain = kestrin_common::utf8_lossy(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::unexpected(ascii.error());
  // Must follow the decoding, which can bring out a delimiter: "a%2Fb" becomes "a/b" and is
  // refused here.
  for (const char c : *ascii) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return std::unexpected(UrlError::InvalidDomainCharacter);
    }
  }
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::unexpected(ipv4.error());
    return Host{HostKind::Ipv4, {}, *ipv4, {}};
  }
  return Host{HostKind::Domain, std::move(*ascii), 0, {}};
}

}  // namespace brastel_traits::url
