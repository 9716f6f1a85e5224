#ifndef TOSHOKAN_BASE_EMBEDDED_CATALOGUE_H_
#define TOSHOKAN_BASE_EMBEDDED_CATALOGUE_H_

#include <cstddef>

namespace toshokan {

/// po/ja.po as msgfmt compiles it, built into the program so that the
/// Windows zip stays one .exe and no installed file can change a message.
extern const unsigned char kJapaneseCatalogue[];
extern const std::size_t kJapaneseCatalogueSize;

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_EMBEDDED_CATALOGUE_H_
