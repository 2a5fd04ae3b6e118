#include "lan/lan_identity.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

namespace quon {
namespace {

TEST(LanId, IsTheClockThenThePidInLowerCaseHex) {
  EXPECT_EQ(make_lan_id(0x17f0a2b3c4d5e6f7, 0x3039), "17f0a2b3c4d5e6f73039");
  EXPECT_EQ(make_lan_id(0, 0xabc), "0abc");
}

TEST(LanId, OfThisRunEndsWithThePid) {
  const std::string id = make_lan_identity().id;
  char pid[20];
  std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(::getpid()));
  ASSERT_GT(id.size(), std::string(pid).size());
  EXPECT_EQ(id.substr(id.size() - std::string(pid).size()), pid);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(DisplayName, IsTheFirstAlphabeticRunWithItsFirstCharacterUpperCased) {
  const std::map<std::string, std::string> cases = {
      {"john.smith", "John"},    {"émile_d", "Émile"},
      {"élise.martin", "Élise"}, {"a1b", "A"},
      {"42", "Player"},          {"", "Player"},
      {"__--", "Player"},        {"ßtefan", "SStefan"},     // full case mapping: one character becomes two
      {"9lives.cat", "Lives"},   {"mcDonald", "McDonald"},  // only the first character changes
      {"ñandú-7", "Ñandú"},      {"дмитрий", "Дмитрий"},
      {"李雷", "李雷"},  // alphabetic without case
  };
  for (const auto& [login, expected] : cases) EXPECT_EQ(display_name_from(login), expected) << login;
}

TEST(DisplayName, FallsBackFromUserToUsernameToNothing) {
  struct Case {
    const char* user;
    const char* username;
    const char* expected;
  };
  const Case cases[] = {
      {"alice", "bob", "Alice"},    {nullptr, "bob", "Bob"},
      {"\xff\xfe", "bob", "Bob"},  // USER is not valid text
      {"", "bob", "Player"},       // an empty USER still counts
      {nullptr, nullptr, "Player"}, {nullptr, "\xc3", "Player"},
  };
  for (const Case& c : cases) {
    const std::map<std::string, const char*> environment = {{"USER", c.user}, {"USERNAME", c.username}};
    const EnvLookup lookup = [&](const char* variable) { return environment.at(variable); };
    EXPECT_EQ(display_name_from_environment(lookup), c.expected)
        << (c.user ? c.user : "(unset)") << " / " << (c.username ? c.username : "(unset)");
  }
}

}  // namespace
}  // namespace quon
