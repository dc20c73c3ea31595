#include "relay/link_profile.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

using std::chrono::microseconds;

TEST(LinkProfile, ParsesWhatToolsAndTestsWrite) {
  struct Case {
    const char* text;
    LinkProfile want;
  };
  const Case cases[] = {
      {"", {}},
      {"none", {}},
      {"50ms+-10ms,loss=5%,dup=1%,reorder=1%", {microseconds(50'000), microseconds(10'000), 0.05, 0.01, 0.01}},
      // parts in any order, spaces around them, fractions of a millisecond and a percent
      {" reorder=2% , 0.5ms+-0.25ms , loss=0.5% ", {microseconds(500), microseconds(250), 0.005, 0, 0.02}},
      {"loss=100%", {microseconds(0), microseconds(0), 1.0, 0, 0}},
      {"30ms", {microseconds(30'000), microseconds(0), 0, 0, 0}},
      // jitter as wide as the delay: the earliest datagram leaves at once
      {"10ms+-10ms", {microseconds(10'000), microseconds(10'000), 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const auto got = LinkProfile::parse(c.text);
    ASSERT_TRUE(got) << c.text << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.text << " read as " << got->to_string();
  }
}

TEST(LinkProfile, RefusesWhatItCannotMeanAndSaysWhich) {
  struct Case {
    const char* text;
    const char* names;  // the part the message must point at
  };
  const Case cases[] = {
      {"50", "50"},                    // no unit
      {"50s", "50s"},                  // only milliseconds
      {"-5ms", "-5ms"},                // negative
      {"10ms+-20ms", "10ms+-20ms"},    // jitter wider than the delay
      {"10ms+-", "10ms+-"},            // jitter missing
      {"10ms,20ms", "20ms"},           // two delays
      {"loss=5", "loss=5"},            // not a percentage
      {"loss=101%", "loss=101%"},      // more than certain
      {"loss=5%,loss=6%", "loss=6%"},  // said twice
      {"drop=5%", "drop=5%"},          // unknown setting
      {"loss=nan%", "loss=nan%"},      // not a number
      {"10ms,,loss=5%", "\"\""},       // empty part
      {"100000ms", "100000ms"},        // past a minute: surely a typo
  };
  for (const Case& c : cases) {
    const auto got = LinkProfile::parse(c.text);
    ASSERT_FALSE(got) << c.text << " was accepted as " << got->to_string();
    EXPECT_NE(got.error().message.find(c.names), std::string::npos) << c.text << ": " << got.error().message;
  }
}

TEST(LinkProfile, TextRoundTrips) {
  // Every microsecond of a delay survives, however many digits it takes.
  for (const char* text : {"50ms+-10ms,loss=5%,dup=1%,reorder=1%", "0ms", "0.5ms+-0.25ms,reorder=2.5%", "7ms,dup=3%",
                           "12345.678ms+-0.001ms,loss=7%,dup=0.125%"}) {
    const auto first = LinkProfile::parse(text);
    ASSERT_TRUE(first) << text;
    EXPECT_EQ(first->to_string(), text);
    EXPECT_EQ(*LinkProfile::parse(first->to_string()), *first);
  }
}

TEST(LinkProfile, TargetIsTheNamedNetwork) {
  EXPECT_EQ(LinkProfile::target(), *LinkProfile::parse("50ms+-10ms,loss=5%,dup=1%,reorder=1%"));
  // A reordered datagram waits at most one jitter width, and at least 20 ms.
  EXPECT_EQ(LinkProfile::target().reorder_hold(), microseconds(20'000));
  EXPECT_EQ(LinkProfile::parse("50ms+-30ms")->reorder_hold(), microseconds(60'000));
  EXPECT_EQ(LinkProfile::parse("50ms")->reorder_hold(), microseconds(20'000));
}

}  // namespace
}  // namespace zk
