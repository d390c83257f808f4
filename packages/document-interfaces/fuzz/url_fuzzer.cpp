// Arbitrary text as a URL, alone and against a base URL (the input's first line, when it has more
// than one): the WHATWG URL parser must serialise every URL it accepts into text that parses back
// to the same URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brastel_traits/url/url.h"
#include "kestrin_common/fatal.h"

namespace {

using brastel_traits::url::Url;

void check(const Url& url) {
  const auto again = Url::parse(url.href());
  if (!again) kestrin_common::fatal("a URL's serialisation does not parse");
  if (again->href() != url.href()) kestrin_common::fatal("a URL's serialisation parses to another URL");
  (void)url.host_str();
  (void)url.path();
  (void)url.port_or_known_default();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto url = Url::parse(text)) check(*url);
  const auto newline = text.find('\n');
  if (newline == std::string_view::npos) return 0;
  if (const auto base = Url::parse(text.substr(0, newline))) {
    check(*base);
    if (const auto joined = base->join(text.substr(newline + 1))) check(*joined);
  }
  return 0;
}
