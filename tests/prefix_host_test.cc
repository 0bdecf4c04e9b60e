// The host a record line's syslog prefix names.

#include "prefix_host.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrefixHost, EachSyslogFormNamesItsHost) {
  const struct {
    std::string prefix;
    std::string host;
  } cases[] = {
      {"Dec 14 07:30:00 sw01 agentd[412]: ", "sw01"},
      {"Dec  4 07:30:00 sw01 ", "sw01"},
      {"Dec 4 07:30:00 sw01 ", "sw01"},
      {"  <34>Oct 11 22:14:15 rack7-sw2.example.net su: ", "rack7-sw2.example.net"},
      {"<165>1 2003-10-11T22:14:15.003Z mymachine.example.com evntslog - ID47 - ", "mymachine.example.com"},
      {"<165>1 - sw03 agentd - - - ", "sw03"},
      {"2026-12-14T07:30:00+01:00 sw04 agentd: ", "sw04"},
      {"2026-12-14 07:30:00,123 sw05\t", "sw05"},
      {"2026-12-14T07:30:00Z 10.0.0.7 ", "10.0.0.7"},
      {"Dec 14 07:30:00 " + std::string(255, 'h') + " ", std::string(255, 'h')},
      // No host: the time alone, a tag in its place, none given, or no syslog time first.
      {"Dec 14 07:30:00 ", ""},
      {"Dec 14 07:30:00 agentd[412]: ", ""},
      {"<165>1 2003-10-11T22:14:15Z - agentd ", ""},
      {"Dec 14 07:30:00 sw01", ""},  // cut by the record name: not a whole field
      {"Dec 14 07:30:00 " + std::string(256, 'h') + " ", ""},
      {"Dec 14 07:30:00 sw\xc3\xa9 ", ""},
      {"Dec 14 07:30:00 sw\x1b[2J ", ""},
      {"sw01.log:Dec 14 07:30:00 sw01 ", ""},
      {"Foo 14 07:30:00 sw01 ", ""},
      {"Dec 14 07:30 sw01 ", ""},
      {"2026-12-14 sw01 ", ""},
      {"<34 Oct 11 22:14:15 sw01 ", ""},
      {"<165>1 2003-10-11T22:14:15Z", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prefix_host(c.prefix), c.host) << c.prefix;
}

}  // namespace
