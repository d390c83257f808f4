/*
 * Checks the address type from text to value and back. A table drives the parser through accepted
 * and rejected inputs, comparing either the canonical text or the text carried by the error; the
 * other tests build addresses from bare ids and check the error's quoted diagnostic form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin_browser/address/kestrin_address.h"

namespace {

using kestrin_browser::address::AddressError;
using kestrin_browser::address::KestrinAddress;

TEST(KestrinAddress, ParsesStartAndExperienceForms) {
  struct Case {
    std::string input;
    std::string canonical;  // empty: rejected
    // The text the error must carry: only the id when the experience prefix matched, otherwise the
    // whole input with the surrounding whitespace removed.
    std::string rejected_text;
  };
  // These two sit on either side of the length limit: an id of 96 characters is accepted, one of
  // 97 is rejected.
  const std::string id96(96, 'a');
  const std::string id97(97, 'a');
  // Letter case counts differently in the two forms. The start address matches in any case and
  // comes back in lower case, while the experience prefix and its id must already be in lower
  // case.
  const std::vector<Case> cases = {
      {"kestrin://start", "kestrin://start", ""},
      {" \t\nkestrin://start\r\n", "kestrin://start", ""},
      {"KESTRIN://START", "kestrin://start", ""},
      {"Kestrin://Start", "kestrin://start", ""},
      {"kestrin://start/", "", "kestrin://start/"},
      {"kestrin://experience/orbit-garden", "kestrin://experience/orbit-garden", ""},
      {"  kestrin://experience/a-1  ", "kestrin://experience/a-1", ""},
      {"Kestrin://experience/orbit", "", "Kestrin://experience/orbit"},
      {"kestrin://Experience/orbit", "", "kestrin://Experience/orbit"},
      {"kestrin://experience/", "", ""},
      {"kestrin://experience/" + id96, "kestrin://experience/" + id96, ""},
      {"kestrin://experience/" + id97, "", id97},
      {"kestrin://experience/Orbit", "", "Orbit"},
      {"kestrin://experience/orbit_garden", "", "orbit_garden"},
      {"kestrin://experience/orbit.garden", "", "orbit.garden"},
      {"kestrin://experience/orbit/", "", "orbit/"},
      {"", "", ""},
      {" \t ", "", ""},
      {"orbit garden", "", "orbit garden"},
  };
  for (const auto& c : cases) {
    const auto parsed = KestrinAddress::from_str(c.input);
    if (c.canonical.empty()) {
      ASSERT_FALSE(parsed) << c.input;
      EXPECT_EQ(parsed.error(), AddressError{c.rejected_text}) << c.input;
    } else {
      ASSERT_TRUE(parsed) << c.input;
      EXPECT_EQ(parsed->to_string(), c.canonical);
      EXPECT_EQ(KestrinAddress::from_str(parsed->to_string()), parsed);  // canonical text round-trips
    }
  }
}

TEST(KestrinAddress, ExperienceAddressesHoldValidIdsOnly) {
  const auto address = KestrinAddress::experience("orbit-garden");
  ASSERT_TRUE(address);
  ASSERT_NE(address->experience_id(), nullptr);
  EXPECT_EQ(*address->experience_id(), "orbit-garden");
  EXPECT_FALSE(address->is_start());
  EXPECT_EQ(KestrinAddress::start().experience_id(), nullptr);
  EXPECT_EQ(KestrinAddress::experience("Bad Id").error(), AddressError{"Bad Id"});
  EXPECT_FALSE(KestrinAddress::experience(""));
}

TEST(KestrinAddress, DiagnosticFormQuotesAndEscapes) {
  EXPECT_EQ(diagnostic_text(AddressError{"orbit"}), "AddressError(\"orbit\")");
  // The quote and the backslash each gain a backslash, the newline becomes a backslash and n, and
  // the control byte 1 is written as a hexadecimal code in braces.
  EXPECT_EQ(diagnostic_text(AddressError{"a\"b\\c\nd\x01"}), "AddressError(\"a\\\"b\\\\c\\nd\\u{1}\")");
}

}  // namespace
