#ifndef TOSHOKAN_REPORT_BOOK_TITLES_H_
#define TOSHOKAN_REPORT_BOOK_TITLES_H_

#include <string>
#include <string_view>
#include <unordered_map>

namespace toshokan {

/// What a reading list says of a book (UTF-8; empty where it says nothing).
struct BookTitle {
  std::string title;
  std::string author;
};

/// The books a reading list names, by their ISBN as it is sent.
class BookTitles {
 public:
  void Add(std::string isbn, BookTitle title) {
    if (!title.title.empty() || !title.author.empty()) {
      titles_.emplace(std::move(isbn), std::move(title));
    }
  }

  /// What the list says of the book sent as `isbn`; nullptr for nothing.
  const BookTitle* Find(std::string_view isbn) const {
    auto it = titles_.find(std::string(isbn));
    return it == titles_.end() ? nullptr : &it->second;
  }

  /// The title of the book sent as `isbn`, empty when none is known.
  std::string_view TitleOf(std::string_view isbn) const {
    const BookTitle* found = Find(isbn);
    return found ? std::string_view(found->title) : std::string_view();
  }

  bool empty() const { return titles_.empty(); }

 private:
  std::unordered_map<std::string, BookTitle> titles_;
};

/// How many columns --brief gives a title before it cuts it with "…".
inline constexpr std::size_t kBriefTitleColumns = 40;

}  // namespace toshokan

#endif  // TOSHOKAN_REPORT_BOOK_TITLES_H_
