#ifndef TOSHOKAN_CONFIG_CONFIG_FILE_OWNER_H_
#define TOSHOKAN_CONFIG_CONFIG_FILE_OWNER_H_

#include <functional>
#include <string>
#include <vector>

namespace toshokan {

/// Who runs the command, as a config file's owner and group are compared.
struct ConfigFileUser {
  unsigned long uid = 0;
  unsigned long primary_group = 0;  // the passwd entry's group
  /// Whether the primary group is the user's alone (a user-private group):
  /// asked only of an entry that is group-writable for it. Unset: it is not.
  std::function<bool()> primary_group_is_private;
};

/// The owner, group and mode bits of a config file or of a folder above it.
struct OwnerAndMode {
  unsigned long mode = 0;  // st_mode
  unsigned long uid = 0;
  unsigned long gid = 0;
  bool folder = false;
};

/// Whether someone other than `user` and root could change a config file
/// through `entry` (the file, or a folder above it): returned as the rest of
/// the line "config file FILE ...", naming `shown_path` (the entry as a
/// message shows it); empty when nobody else can. Others' write, group write
/// for a group other than the user's private group, and an owner other than
/// the user or root count. A folder with the sticky bit (/tmp) lets nobody
/// replace a file of the user's, so its write bits do not count.
std::string WhoElseCanChange(const OwnerAndMode& entry, const ConfigFileUser& user,
                             const std::string& shown_path);

/// The folders whose owners and modes decide who may change a config file:
/// those above `named` (the path as given, made absolute; a symbolic link
/// in it can be replaced by whoever may write the folder it is in) and
/// those above `resolved` (the file it names, links resolved), each up to
/// and including "/", nearest first, each once.
std::vector<std::string> FoldersAbove(const std::string& named, const std::string& resolved);

/// An account of the user database.
struct Account {
  std::string name;
  unsigned long uid = 0;
  unsigned long gid = 0;  // its primary group
};

/// Whether group `gid` is `user`'s alone: no other account has it as its
/// primary group, and no one else is among its `members` (the group
/// database's list).
bool GroupIsUsersAlone(unsigned long gid, const Account& user,
                       const std::vector<Account>& accounts,
                       const std::vector<std::string>& members);

}  // namespace toshokan

#endif  // TOSHOKAN_CONFIG_CONFIG_FILE_OWNER_H_
