/*
 * Checks who may change a config file, using made-up owners, modes, paths and accounts, so no real
 * file or user database is touched. WhoElseCanChange judges one entry at a time, FoldersAbove
 * lists the folders to judge, and GroupIsUsersAlone answers the question that the
 * primary_group_is_private callback stands for here.
 */
#include "config/config_file_owner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toshokan {
namespace {

TEST(ConfigFileOwnerTest, OnlyTheUserAndRootMayChangeTheFileOrItsFolder) {
  const ConfigFileUser alice = {1000, 1000, [] { return true; }};
  const std::string mend = "is writable by others; run chmod go-w P";
  // Modes are octal as in st_mode, file type bits included, but the code tells a folder by the
  // last field alone. The final case shows the order of the checks: ownership comes before the
  // sticky bit, so a sticky folder of uid 1001 is still refused.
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
    // std::oct stays in force on the stream, so std::dec has to follow before the ids.
    SCOPED_TRACE(testing::Message() << std::oct << c.entry.mode << " uid " << std::dec
                                    << c.entry.uid << " gid " << c.entry.gid);
    EXPECT_EQ(WhoElseCanChange(c.entry, alice, "P"), c.problem);
  }
  // Her primary group, but others have it too: not hers alone.
  const ConfigFileUser shared = {1000, 1000, [] { return false; }};
  EXPECT_EQ(WhoElseCanChange({0100664, 1000, 1000, false}, shared, "P"), mend);
  EXPECT_EQ(WhoElseCanChange({040775, 1000, 1000, true}, shared, "P"), mend);
  // Without the group write bit it makes no difference who shares the group, and the callback is
  // not called.
  EXPECT_EQ(WhoElseCanChange({0100644, 1000, 1000, false}, shared, "P"), "");
  // Root's own primary group is root's.
  const ConfigFileUser root = {0, 0, [] { return true; }};
  EXPECT_EQ(WhoElseCanChange({0100660, 0, 0, false}, root, "P"), "");
  // Only the running user and uid 0 count as owners. For root these are the same, so a file of uid
  // 1000 is refused even with mode 0600.
  EXPECT_EQ(WhoElseCanChange({0100600, 1000, 1000, false}, root, "P"),
            "is writable by others: it belongs to another user (uid 1000); keep it "
            "in a file of your own");
}

TEST(ConfigFileOwnerTest, EveryFolderAboveTheNamedAndTheResolvedPathUpToTheRoot) {
  // "/" appears once, at its place in the first path; the walk up from /srv/shared/config reaches
  // it again and does not add it.
  EXPECT_EQ(FoldersAbove("/home/a/.config/toshokan/config", "/srv/shared/config"),
            (std::vector<std::string>{"/home/a/.config/toshokan", "/home/a/.config", "/home/a",
                                      "/home", "/", "/srv/shared", "/srv"}));
  EXPECT_EQ(FoldersAbove("/home/a/config", "/home/a/config"),
            (std::vector<std::string>{"/home/a", "/home", "/"}));
  // The only slash is at index 0, where the path is cut to one character instead of none, leaving
  // "/".
  EXPECT_EQ(FoldersAbove("/config", "/config"), (std::vector<std::string>{"/"}));
  // A link in the middle: its target is where the file really is.
  EXPECT_EQ(FoldersAbove("/home/a/cfg/config", "/data/a/config"),
            (std::vector<std::string>{"/home/a/cfg", "/home/a", "/home", "/", "/data/a",
                                      "/data"}));
}

TEST(ConfigFileOwnerTest, AGroupIsTheUsersAloneWhenNoOtherAccountHasIt) {
  const Account alice = {"alice", 1000, 1000};
  // Alice's own entry has gid 1000 too; it does not count against her because its uid is hers.
  const std::vector<Account> own = {{"root", 0, 0}, alice, {"bob", 1001, 1001}};
  const std::vector<Account> shared = {alice, {"bob", 1001, 1000}};
  EXPECT_TRUE(GroupIsUsersAlone(1000, alice, own, {}));
  EXPECT_TRUE(GroupIsUsersAlone(1000, alice, own, {"alice"}));
  // Accounts and members are separate checks, and either can fail alone: here the member list is
  // empty, while in the next line no other account has gid 1000.
  EXPECT_FALSE(GroupIsUsersAlone(1000, alice, shared, {}));      // bob's primary group too
  EXPECT_FALSE(GroupIsUsersAlone(1000, alice, own, {"carol"}));  // carol is a member
}

}  // namespace
}  // namespace toshokan
