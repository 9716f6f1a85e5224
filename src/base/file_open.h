#ifndef TOSHOKAN_BASE_FILE_OPEN_H_
#define TOSHOKAN_BASE_FILE_OPEN_H_

#include <cstdio>
#include <string>

namespace toshokan {

/// Opens the file `path` (UTF-8) for reading bytes; nullptr with errno set
/// when it cannot. Windows takes the name as UTF-16, so a folder named in
/// any script (a --dir of 結果) opens as it does on POSIX.
std::FILE* OpenFileForReading(const std::string& path);

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_FILE_OPEN_H_
