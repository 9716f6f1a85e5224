#include "config/config_file_owner.h"

#include "base/messages.h"

namespace toshokan {
namespace {

// The POSIX mode bits, the same numbers on every system.
constexpr unsigned long kOthersWrite = 0002;
constexpr unsigned long kGroupWrite = 0020;
constexpr unsigned long kSticky = 01000;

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
  const bool group = (entry.mode & kGroupWrite) != 0 && entry.gid != user.primary_group;
  if (!others && !group) return {};
  // TRANSLATORS: after "config file FILE": the file or its folder.
  return Format(_("is writable by others; run chmod go-w %s"), {shown_path});
}

}  // namespace toshokan
