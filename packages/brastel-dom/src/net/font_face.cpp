// The web-font requests of a stylesheet's @font-face rules.
#include <string_view>

#include "brastel_dom/net/resource_handler.h"

namespace brastel_dom::net {
namespace {

// What a source is fetched as: a format, none to sniff the bytes, or nothing when it is skipped.
struct SourceChoice {
  // False by default, so a bare `return {}` in `choose` means skip; usable without a format leaves
  // the sniffing to `FontFaceHandler`.
  bool usable = false;
  std::optional<FontFormat> format;
};

// The match is exact and case-sensitive, so "WOFF2" gives nothing, as does an empty hint. `choose`
// also passes file extensions through here, which is why "ttf" and "otf" are listed beside the
// longer names.
std::optional<FontFormat> format_of_hint(std::string_view hint) {
  if (hint == "truetype" || hint == "ttf") return FontFormat::Truetype;
  if (hint == "opentype" || hint == "otf") return FontFormat::Opentype;
  if (hint == "woff") return FontFormat::Woff;
  if (hint == "woff2") return FontFormat::Woff2;
  if (hint == "collection") return FontFormat::Collection;
  if (hint == "svg") return FontFormat::Svg;
  if (hint == "embedded-opentype") return FontFormat::EmbeddedOpentype;
  return std::nullopt;
}

SourceChoice choose(const ::cressa::FontFaceSource& source, const brastel_traits::url::Url& url) {
  if (source.is_local) return {};
  if (const std::optional<FontFormat> hinted = format_of_hint(source.format)) {
    // These two are recognised only to be turned down; left unknown, they would fall through to
    // the check of the URL's extension and might be fetched.
    if (*hinted == FontFormat::Svg || *hinted == FontFormat::EmbeddedOpentype) return {};
    return {true, hinted};
  }
  // No hint this engine knows: the extension of the URL's last path segment, else the bytes decide.
  const std::string_view name = url.path_segments().empty() ? std::string_view() : url.path_segments().back();
  // For a last segment "a.b.woff2" the last dot is at 3 and the extension is "woff2"; "a.bin"
  // gives an unknown extension, hence usable with no format.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view extension = name.substr(dot + 1);
  // `format_of_hint` does not know "eot" and would report it as a format to sniff, so it has to be
  // stopped here.
  if (extension == "svg" || extension == "eot") return {};
  return {true, format_of_hint(extension)};
}

}  // namespace

void fetch_font_face(const document::DocumentEventSender& tx, std::size_t document_id,
                     std::optional<node::NodeRef> node, const cressa::Stylesheet& sheet,
                     const std::shared_ptr<brastel_traits::net::NetProvider>& net_provider,
                     const std::shared_ptr<brastel_traits::shell::ShellProvider>& shell_provider) {
  if (!net_provider || !sheet.parsed) return;
  for (const ::cressa::Rule& rule : sheet.parsed->rules()) {
    const auto* face = std::get_if<::cressa::FontFaceRule>(&rule.value);
    if (face == nullptr || face->family.empty()) continue;
    for (const ::cressa::FontFaceSource& source : face->sources) {
      // A local source holds a name instead of a URL, so it must be passed over before the join.
      if (source.is_local) continue;
      auto url = sheet.base_url.join(source.url_or_name);
      if (!url) continue;
      const SourceChoice choice = choose(source, *url);
      if (!choice.usable) continue;
      // The handler takes its copy of the address first, because the request below moves the URL
      // away.
      auto handler = std::make_unique<FontFaceHandler>(node, tx, shell_provider, document_id, url->href(),
                                                       choice.format, face->family);
      net_provider->fetch(document_id, brastel_traits::net::Request::get(std::move(*url)), std::move(handler));
      // One request per rule at most: the first usable source in the listed order wins.
      break;
    }
  }
}

}  // namespace brastel_dom::net
