/*
 * Takes dotted text through a parsed IPv4 socket address and back to text, so that reading and
 * printing are checked against each other. Names, IPv6 text, missing parts and parts above 255
 * have to be refused.
 */
#include "platform/SocketAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TIPv4SocketAddress;

TEST(SocketAddress, DottedAddressesAndTheirText) {
  struct Case {
    const char* Text;
    bool Parses;
    bool AnyOrBroadcast;
  } cases[] = {
      {"192.168.1.23", true, false}, {"127.0.0.1", true, false}, {"0.0.0.0", true, true},
      {"255.255.255.255", true, true}, {"1.2.3", false, false},  {"256.1.1.1", false, false},
      {"localhost", false, false},     {"", false, false},       {"::1", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    TIPv4SocketAddress address;
    ASSERT_EQ(address.Parse(c.Text, 8080), c.Parses);
    // A refused text leaves no address to print, so the round trip is for accepted ones.
    if (!c.Parses) continue;
    EXPECT_EQ(address.IsAnyOrBroadcast(), c.AnyOrBroadcast);
    EXPECT_EQ(platform::IPv4Text(address.Raw()), c.Text);
  }
}

TEST(SocketAddress, NoAddressReadsAsAQuestionMark) {
  EXPECT_EQ(platform::IPv4Text(nullptr), "?");
  const unsigned char zeros[32] = {};  // family 0: not IPv4
  EXPECT_EQ(platform::IPv4Text(zeros), "?");
}

}  // namespace
