#include "config/config_file_owner.h"

#include <algorithm>

#include "base/messages.h"

namespace toshokan {
namespace {

// The POSIX mode bits, the same numbers on every system.
constexpr unsigned long kOthersWrite = 0002;
constexpr unsigned long kGroupWrite = 0020;
constexpr unsigned long kSticky = 01000;

// "/a/b/c" gives "/a/b", "/a", "/".
void AddFoldersAbove(const std::string& path, std::vector<std::string>& folders) {
  std::string folder = path;
  while (folder.size() > 1) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return;
    folder.resize(slash == 0 ? 1 : slash);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  }
}

}  // namespace

std::string WhoElseCanChange(const OwnerAndMode& entry, const ConfigFileUser& user,
                             const std::string& shown_path) {
  if (entry.uid != user.uid && entry.uid != 0) {
    // The owner may change the mode at will: no chmod of ours helps.
    const std::string uid = std::to_string(entry.uid);
    // TRANSLATORS: after "config file FILE": the folder, the owner's uid.
    if (entry.folder) {
      return Format(_("is writable by others: its folder %s belongs to another "
                      "user (uid %s); keep it in a folder of your own"),
                    {shown_path, uid});
    }
    // TRANSLATORS: after "config file FILE": the owner's uid.
    return Format(_("is writable by others: it belongs to another user (uid "
                    "%s); keep it in a file of your own"),
                  {uid});
  }
  if (entry.folder && (entry.mode & kSticky) != 0) return {};
  const bool others = (entry.mode & kOthersWrite) != 0;
  // Group write is the user's own only in a group nobody else has: the
  // primary group of one's account may well be shared ("users").
  const bool group = (entry.mode & kGroupWrite) != 0 &&
                     !(entry.gid == user.primary_group && user.primary_group_is_private &&
                       user.primary_group_is_private());
  if (!others && !group) return {};
  // TRANSLATORS: after "config file FILE": the file or its folder.
  return Format(_("is writable by others; run chmod go-w %s"), {shown_path});
}

std::vector<std::string> FoldersAbove(const std::string& named, const std::string& resolved) {
  std::vector<std::string> folders;
  AddFoldersAbove(named, folders);
  AddFoldersAbove(resolved, folders);
  return folders;
}

bool GroupIsUsersAlone(unsigned long gid, const Account& user,
                       const std::vector<Account>& accounts,
                       const std::vector<std::string>& members) {
  for (const Account& account : accounts) {
    if (account.gid == gid && account.uid != user.uid) return false;
  }
  for (const std::string& member : members) {
    if (member != user.name) return false;
  }
  return true;
}

}  // namespace toshokan
