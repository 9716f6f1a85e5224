/*
 * Looks up translations in a compiled catalogue without copying its strings. The constructor
 * checks the header and both tables and sets the entry count last, so data it rejects keeps a
 * count of zero and Find() finds nothing. Find() bisects the originals through Entry(), which
 * checks each string's bounds, and takes the translation at the same index.
 */
#include "base/message_catalogue.h"

#include "base/embedded_catalogue.h"

namespace toshokan {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kSwappedMagic = 0xde120495;
constexpr std::size_t kHeaderBytes = 28;

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
std::uint32_t Swap(std::uint32_t word) {
  return (word >> 24) | ((word >> 8) & 0xff00) | ((word << 8) & 0xff0000) |
         (word << 24);
}

}  // namespace

// Builds the word little-endian whatever the host's byte order. Checks no bounds: the caller must
// know that four bytes lie at `offset`.
std::uint32_t MessageCatalogue::Word(std::size_t offset) const {
  std::uint32_t word = 0;
  for (int i = 3; i >= 0; --i) {
    word = (word << 8) | static_cast<unsigned char>(bytes_[offset + i]);
  }
  return swapped_ ? Swap(word) : word;
}

MessageCatalogue::MessageCatalogue(std::string_view bytes) : bytes_(bytes) {
  if (bytes_.size() < kHeaderBytes) return;
  const std::uint32_t magic = Word(0);
  if (magic == kSwappedMagic) {
    swapped_ = true;
  } else if (magic != kMagic) {
    return;
  }
  const std::size_t count = Word(8);
  originals_ = Word(12);
  translations_ = Word(16);
  // Both tables of (length, offset) pairs must lie inside the data.
  for (std::uint64_t table : {originals_, translations_}) {
    // Summed in 64 bits, so a huge count cannot wrap round and pass. A table at 28 with 3 entries
    // needs 52 bytes.
    if (table + std::uint64_t{count} * 8 > bytes_.size()) return;
  }
  count_ = count;
}

std::optional<std::string_view> MessageCatalogue::Entry(std::uint32_t table,
                                                        std::size_t index) const {
  const std::size_t at = table + index * 8;
  const std::uint64_t length = Word(at);
  const std::uint64_t offset = Word(at + 4);
  if (offset + length >= bytes_.size()) return std::nullopt;  // and its NUL
  return bytes_.substr(offset, length);
}

std::optional<std::string_view> MessageCatalogue::Find(
    std::string_view original) const {
  // msgfmt sorts the originals by their bytes.
  std::size_t low = 0;
  std::size_t high = count_;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const std::optional<std::string_view> key = Entry(originals_, middle);
    // An unreadable key gives no order to follow, so the search ends here.
    if (!key) return std::nullopt;
    const int order = key->compare(original);
    if (order == 0) {
      std::optional<std::string_view> text = Entry(translations_, middle);
      if (text && text->empty()) return std::nullopt;
      return text;
    }
    if (order < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return std::nullopt;
}

const MessageCatalogue& JapaneseCatalogue() {
  // Built on the first call and then shared; it views the embedded array, which lives as long as
  // the program.
  static const MessageCatalogue catalogue(
      std::string_view(reinterpret_cast<const char*>(kJapaneseCatalogue),
                       kJapaneseCatalogueSize));
  return catalogue;
}

}  // namespace toshokan
