// Arbitrary name and value pairs (separated by NUL bytes in the input) through the
// application/x-www-form-urlencoded serializer, and every percent-encode set: decoding what was
// encoded gives back the bytes that went in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brastel_traits/url/percent_encoding.h"
#include "kestrin_common/fatal.h"

namespace {

using namespace brastel_traits::url;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The form-urlencoded parser of the URL standard, for checking only: "+" is a space.
std::string form_decode(std::string_view text) {
  std::string plus_as_space(text);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  return percent_decode(plus_as_space);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto fields = split(text, '\0');
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) pairs.emplace_back(fields[i], fields[i + 1]);

  const std::string encoded = serialize_form_urlencoded(pairs);
  const auto items = split(encoded, '&');
  if (pairs.empty() ? !encoded.empty() : items.size() != pairs.size()) {
    kestrin_common::fatal("form encoding lost or added a pair");
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const auto equals = items[i].find('=');
    if (equals == std::string_view::npos) kestrin_common::fatal("a form pair has no =");
    if (form_decode(items[i].substr(0, equals)) != pairs[i].first ||
        form_decode(items[i].substr(equals + 1)) != pairs[i].second) {
      kestrin_common::fatal("a form pair does not decode to what was encoded");
    }
  }

  for (const auto set : {PercentEncodeSet::C0Control, PercentEncodeSet::Fragment, PercentEncodeSet::Query,
                         PercentEncodeSet::SpecialQuery, PercentEncodeSet::Path, PercentEncodeSet::Userinfo,
                         PercentEncodeSet::Component, PercentEncodeSet::FormUrlencoded}) {
    // Only a set that encodes "%" itself makes every text survive a round trip.
    const std::string once = percent_encode(text, set);
    if (in_percent_encode_set('%', set) && percent_decode(once) != text) {
      kestrin_common::fatal("percent encoding does not decode to what was encoded");
    }
  }
  (void)percent_decode(text);
  return 0;
}
