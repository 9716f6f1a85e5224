#include "config/config_file_owner.h"

#include <gtest/gtest.h>

namespace toshokan {
namespace {

TEST(ConfigFileOwnerTest, OnlyTheUserAndRootMayChangeTheFileOrItsFolder) {
  const ConfigFileUser alice = {1000, 1000};
  const std::string mend = "is writable by others; run chmod go-w P";
  const struct {
    OwnerAndMode entry;
    std::string problem;
  } cases[] = {
      {{0100600, 1000, 1000, false}, ""},
      {{0100644, 1000, 1000, false}, ""},
      {{0100644, 0, 0, false}, ""},                 // root's: fine
      {{0100664, 1000, 1000, false}, ""},           // umask 002, her own group
      {{0100664, 1000, 100, false}, mend},          // the group "users"
      {{0100646, 1000, 1000, false}, mend},
      {{0100606, 0, 0, false}, mend},
      {{040775, 1000, 1000, true}, ""},
      {{040777, 1000, 1000, true}, mend},
      {{040775, 0, 50, true}, mend},
      {{041777, 0, 0, true}, ""},                   // /tmp
      {{041777, 1000, 1000, true}, ""},
      {{0100600, 1001, 1000, false},
       "is writable by others: it belongs to another user (uid 1001); keep it "
       "in a file of your own"},
      {{040700, 1001, 1001, true},
       "is writable by others: its folder P belongs to another user (uid 1001); "
       "keep it in a folder of your own"},
      {{041777, 1001, 1001, true},
       "is writable by others: its folder P belongs to another user (uid 1001); "
       "keep it in a folder of your own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::oct << c.entry.mode << " uid " << std::dec
                                    << c.entry.uid << " gid " << c.entry.gid);
    EXPECT_EQ(WhoElseCanChange(c.entry, alice, "P"), c.problem);
  }
  // Root's own primary group is root's.
  EXPECT_EQ(WhoElseCanChange({0100660, 0, 0, false}, {0, 0}, "P"), "");
  EXPECT_EQ(WhoElseCanChange({0100600, 1000, 1000, false}, {0, 0}, "P"),
            "is writable by others: it belongs to another user (uid 1000); keep it "
            "in a file of your own");
}

}  // namespace
}  // namespace toshokan
