#ifndef TOSHOKAN_CONFIG_CONFIG_FILE_OWNER_H_
#define TOSHOKAN_CONFIG_CONFIG_FILE_OWNER_H_

#include <string>

namespace toshokan {

/// Who runs the command, as a config file's owner and group are compared.
struct ConfigFileUser {
  unsigned long uid = 0;
  unsigned long primary_group = 0;  // the passwd entry's group
};

/// The owner, group and mode bits of a config file or of its folder.
struct OwnerAndMode {
  unsigned long mode = 0;  // st_mode
  unsigned long uid = 0;
  unsigned long gid = 0;
  bool folder = false;
};

/// Whether someone other than `user` and root could change a config file
/// through `entry` (the file, or the folder it is in): returned as the rest
/// of the line "config file FILE ...", naming `shown_path` (the entry as a
/// message shows it); empty when nobody else can. Others' write, group write
/// for a group other than the user's primary group (a user-private group,
/// umask 002, is the user's own), and an owner other than the user or root
/// count. A folder with the sticky bit (/tmp) lets nobody replace a file of
/// the user's, so its write bits do not count.
std::string WhoElseCanChange(const OwnerAndMode& entry, const ConfigFileUser& user,
                             const std::string& shown_path);

}  // namespace toshokan

#endif  // TOSHOKAN_CONFIG_CONFIG_FILE_OWNER_H_
