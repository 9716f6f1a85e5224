#ifndef TOSHOKAN_BASE_MESSAGE_CATALOGUE_H_
#define TOSHOKAN_BASE_MESSAGE_CATALOGUE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace toshokan {

/// A compiled message catalogue in the format msgfmt writes (.mo), read in
/// place: the bytes must outlive it. Damaged data reads as an empty
/// catalogue, never past its end.
class MessageCatalogue {
 public:
  MessageCatalogue() = default;
  explicit MessageCatalogue(std::string_view bytes);

  /// The translation of `original` (for a counted message, the singular,
  /// a NUL and the plural), with its forms parted by NULs; none when the
  /// catalogue has no such message or leaves it untranslated.
  std::optional<std::string_view> Find(std::string_view original) const;

  std::size_t size() const { return count_; }

 private:
  std::optional<std::string_view> Entry(std::uint32_t table,
                                        std::size_t index) const;
  std::uint32_t Word(std::size_t offset) const;

  std::string_view bytes_;
  bool swapped_ = false;
  std::size_t count_ = 0;
  std::uint32_t originals_ = 0;
  std::uint32_t translations_ = 0;
};

/// The Japanese catalogue built into the program.
const MessageCatalogue& JapaneseCatalogue();

}  // namespace toshokan

#endif  // TOSHOKAN_BASE_MESSAGE_CATALOGUE_H_
