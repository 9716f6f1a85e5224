#include "config/config_file_owner.h"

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
    return std::string("is writable by others: ") +
           (entry.folder ? "its folder " + shown_path + " belongs" : "it belongs") +
           " to another user (uid " + std::to_string(entry.uid) + "); keep it " +
           (entry.folder ? "in a folder" : "in a file") + " of your own";
  }
  if (entry.folder && (entry.mode & kSticky) != 0) return {};
  const bool others = (entry.mode & kOthersWrite) != 0;
  const bool group = (entry.mode & kGroupWrite) != 0 && entry.gid != user.primary_group;
  if (!others && !group) return {};
  return "is writable by others; run chmod go-w " + shown_path;
}

}  // namespace toshokan
