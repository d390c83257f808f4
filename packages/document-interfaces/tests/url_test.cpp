/*
 * Checks URL parsing, percent-encoding and form serialisation against literal expected text. Most
 * URL behaviour is covered by one table, whose rows run through the same loop: parse the optional
 * base, parse the input against it, then compare either the href or the error. Successful results
 * are parsed a second time to show that serialisation is stable. The encoding tests work on raw
 * bytes, so non-ASCII text appears as its separate UTF-8 bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brastel_traits/url/percent_encoding.h"
#include "brastel_traits/url/url.h"

namespace {

using namespace brastel_traits::url;

// A row expects success when href is set and failure otherwise; a failure row must also set error,
// since the loop dereferences it.
struct ParseCase {
  std::string input;
  std::string base;  // empty: no base
  std::optional<std::string> href;
  std::optional<UrlError> error = std::nullopt;
};

TEST(Url, ParsesAndSerialisesByTheWhatwgRules) {
  const std::vector<ParseCase> cases = {
      {"http://example.com/a/b/../c", "", "http://example.com/a/c"},
      {"HTTP://EXAMPLE.COM:80/", "", "http://example.com/"},
      {"https://example.com:443", "", "https://example.com/"},
      {"ws://h:80/", "", "ws://h/"},
      {"http://example.com:8080/x?y#z", "", "http://example.com:8080/x?y#z"},
      {" \t http://h/\n ", "", "http://h/"},
      {"http://h/a/./b/%2e%2E/c", "", "http://h/a/c"},
      {"http://h/a b", "", "http://h/a%20b"},
      {"http://h/?a b'c", "", "http://h/?a%20b%27c"},
      {"sc://h/?a'b", "", "sc://h/?a'b"},
      {"http://h/#a b`", "", "http://h/#a%20b%60"},
      {"http://user:pa ss@h/", "", "http://user:pa%20ss@h/"},
      {"http://:@h/", "", "http://h/"},
      {"http:///example.com/", "", "http://example.com/"},
      {"http:/example.com/", "", "http://example.com/"},
      {"http://a%41.com/", "", "http://aa.com/"},
      {"http://bücher.de/", "", "http://xn--bcher-kva.de/"},
      {"http://example.com./", "", "http://example.com./"},
      // IPv4 and IPv6 hosts.
      {"http://0x7f.1/", "", "http://127.0.0.1/"},
      {"http://3232235521/", "", "http://192.168.0.1/"},
      {"http://[::1]:8080/", "", "http://[::1]:8080/"},
      {"http://[1:0:0:2::3:0]/", "", "http://[1::2:0:0:3:0]/"},
      {"http://[::ffff:192.168.0.1]/", "", "http://[::ffff:c0a8:1]/"},
      // Relative references.
      {"../d?q", "http://h/a/b/c", "http://h/a/d?q"},
      {"//other/x", "http://h/a", "http://other/x"},
      {"#frag", "http://h/a?q", "http://h/a?q#frag"},
      {"?z", "http://h/a?q#f", "http://h/a?z"},
      {"", "http://h/a?q#f", "http://h/a?q"},
      {"/root", "https://h:8443/a/b", "https://h:8443/root"},
      {"img.png", "kestrin://assets/icons/", "kestrin://assets/icons/img.png"},
      // File URLs.
      {"file:///C:/x/../y", "", "file:///C:/y"},
      {"file:c:\\foo\\bar.html", "file:///tmp/mock/path", "file:///c:/foo/bar.html"},
      {"file://localhost/etc", "", "file:///etc"},
      {"other.txt", "file:///home/me/doc.txt", "file:///home/me/other.txt"},
      // Non-special and opaque paths.
      {"non-spec:/.//p", "", "non-spec:/.//p"},
      {"data:text/css;charset=utf-8;base64,", "", "data:text/css;charset=utf-8;base64,"},
      {"#x", "data:text/plain,hi", "data:text/plain,hi#x"},
      {"mailto:a@b", "", "mailto:a@b"},
      // Failures.
      {"index.html", "", std::nullopt, UrlError::RelativeUrlWithoutBase},
      {"a.css", "data:text/css,", std::nullopt, UrlError::RelativeUrlWithoutBase},
      {"http://a b/", "", std::nullopt, UrlError::InvalidDomainCharacter},
      {"http://%zz/", "", std::nullopt, UrlError::InvalidDomainCharacter},
      {"http://@/", "", std::nullopt, UrlError::EmptyHost},
      {"http://", "", std::nullopt, UrlError::EmptyHost},
      {"http://h:65536/", "", std::nullopt, UrlError::InvalidPort},
      {"http://h:8a/", "", std::nullopt, UrlError::InvalidPort},
      {"http://192.168.0.257/", "", std::nullopt, UrlError::InvalidIpv4Address},
      {"http://[1::2::3]/", "", std::nullopt, UrlError::InvalidIpv6Address},
      {"http://[::1/", "", std::nullopt, UrlError::InvalidIpv6Address},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " against " + c.base);
    // Declared outside the condition so that the base outlives the parse that takes its address.
    std::optional<Url> base;
    if (!c.base.empty()) base = Url::parse(c.base).value();
    const auto parsed = Url::parse(c.input, base ? &*base : nullptr);
    if (c.href) {
      // Fatal, since href() below needs a value; it ends the whole test, so later rows do not run
      // after such a failure.
      ASSERT_TRUE(parsed.has_value()) << url_error_text(parsed.error());
      EXPECT_EQ(parsed->href(), *c.href);
      // A serialised URL parses to itself.
      EXPECT_EQ(Url::parse(parsed->href())->href(), *c.href);
    } else {
      ASSERT_FALSE(parsed.has_value()) << parsed->href();
      EXPECT_EQ(parsed.error(), *c.error);
    }
  }
}

TEST(Url, ExposesItsComponents) {
  // 8443 is not the default port of https, so it is kept; 443 would be dropped and port() would be
  // empty.
  const Url url = Url::parse("https://user:pw@Example.com:8443/a/b?x=1#top").value();
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.username(), "user");
  EXPECT_EQ(url.password(), "pw");
  EXPECT_EQ(url.host_str(), "example.com");
  EXPECT_EQ(url.port(), 8443);
  EXPECT_EQ(url.path(), "/a/b");
  EXPECT_EQ(url.query(), "x=1");
  EXPECT_EQ(url.fragment(), "top");
  EXPECT_TRUE(url.is_special());

  const Url data = Url::parse("data:text/css;charset=utf-8;base64,").value();
  EXPECT_TRUE(data.has_opaque_path());
  // An opaque path is everything after the scheme's colon, kept as one string without a leading
  // slash.
  EXPECT_EQ(data.path(), "text/css;charset=utf-8;base64,");
  EXPECT_FALSE(data.host_str().has_value());
  // The URL stores no port here, so the 80 comes from the scheme.
  EXPECT_EQ(Url::parse("http://h/").value().port_or_known_default(), 80);
}

TEST(PercentEncoding, SetsGrowFromC0ControlToFormUrlencoded) {
  struct Case {
    PercentEncodeSet set;
    std::string expected;
  };
  // Holds the punctuation on which the sets differ, then a control byte and the two UTF-8 bytes of
  // one accented letter, which each set escapes.
  const std::string input = "a b\"#<>?`{}/:;=@[]^|$%&+,!'()~\x01\xC3\xA9";
  // The sets are not strictly nested: Fragment escapes the backtick but not "#", while Query does
  // the reverse, and SpecialQuery escapes the apostrophe that Path leaves alone. A percent sign
  // passes unchanged up to Userinfo, so existing escapes survive there; from Component on it
  // becomes %25, and encoding "%20" again would give "%2520".
  const std::vector<Case> cases = {
      {PercentEncodeSet::C0Control, "a b\"#<>?`{}/:;=@[]^|$%&+,!'()~%01%C3%A9"},
      {PercentEncodeSet::Fragment, "a%20b%22#%3C%3E?%60{}/:;=@[]^|$%&+,!'()~%01%C3%A9"},
      {PercentEncodeSet::Query, "a%20b%22%23%3C%3E?`{}/:;=@[]^|$%&+,!'()~%01%C3%A9"},
      {PercentEncodeSet::SpecialQuery, "a%20b%22%23%3C%3E?`{}/:;=@[]^|$%&+,!%27()~%01%C3%A9"},
      {PercentEncodeSet::Path, "a%20b%22%23%3C%3E%3F%60%7B%7D/:;=@[]^|$%&+,!'()~%01%C3%A9"},
      {PercentEncodeSet::Userinfo, "a%20b%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5D%5E%7C$%&+,!'()~%01%C3%A9"},
      {PercentEncodeSet::Component,
       "a%20b%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5D%5E%7C%24%25%26%2B%2C!'()~%01%C3%A9"},
      {PercentEncodeSet::FormUrlencoded,
       "a%20b%22%23%3C%3E%3F%60%7B%7D%2F%3A%3B%3D%40%5B%5D%5E%7C%24%25%26%2B%2C%21%27%28%29%7E%01%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(percent_encode(input, c.set), c.expected) << static_cast<int>(c.set);
}

TEST(PercentEncoding, DecodesOnlyCompleteEscapes) {
  // Hex digits count in either case. "%zz" has no hex digits and "%4" is cut short, so both stay
  // as they are and decoding does not fail.
  EXPECT_EQ(percent_decode("%41%2f%zz%4"), "A/%zz%4");
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
}

TEST(FormUrlencoded, SerialisesPairsWithPlusForSpace) {
  // A pair with an empty value keeps its "=", and "&" inside a value is escaped so that it cannot
  // be taken for a separator.
  EXPECT_EQ(serialize_form_urlencoded({{"a b", "c&d"}, {"\xC3\xA9", "~!"}, {"empty", ""}}),
            "a+b=c%26d&%C3%A9=%7E%21&empty=");
  EXPECT_EQ(serialize_form_urlencoded({}), "");
}

}  // namespace
