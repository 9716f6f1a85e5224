/*
 * Decides from the first bytes of an answer whether it can go to the XML reader, is a web page, or
 * is some other text. Pieces passed to Feed gather in a capped buffer that JudgeAnswerStart
 * rereads from the start each time until a verdict stands. Finish settles whatever is still open
 * once the input has ended.
 */
#include "retrieval/scan/answer_start.h"

#include <algorithm>
#include <cstddef>

#include "base/messages.h"
#include "base/trim.h"

namespace toshokan {
namespace {

// An XML declaration or a web page's first tag lies well within this; text
// that has not decided by then is left to the XML reader.
constexpr std::size_t kLongestHead = 4096;

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// How `text` stands to `word` (lowercase), compared without case.
enum class Prefix { kNo, kMaybe, kYes };
// Running out of text before a mismatch gives kMaybe: "<ht" against "<html" may still match,
// "<html>" is kYes, "<feed" is kNo.
Prefix StartsWithNoCase(std::string_view text, std::string_view word) {
  const std::size_t n = std::min(text.size(), word.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (Lower(text[i]) != word[i]) return Prefix::kNo;
  }
  return n == word.size() ? Prefix::kYes : Prefix::kMaybe;
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (at < text.size() && IsSpace(text[at])) ++at;
  return at;
}

}  // namespace

AnswerStart JudgeAnswerStart(std::string_view head, Head head_is) {
  const bool complete = head_is == Head::kWhole;
  const AnswerStart short_of_text = complete ? AnswerStart::kNotXml : AnswerStart::kUndecided;
  // An empty whole answer passes as kXml, whereas one of nothing but whitespace is kNotXml.
  if (head.empty()) return complete ? AnswerStart::kXml : AnswerStart::kUndecided;
  std::size_t at = SkipSpace(head, 0);
  if (at == head.size()) return short_of_text;
  // The XML declaration (or any processing instruction that stands first).
  switch (StartsWithNoCase(head.substr(at), "<?xml")) {
    case Prefix::kMaybe:
      return complete ? AnswerStart::kXml : AnswerStart::kUndecided;
    case Prefix::kYes: {
      const std::size_t end = head.find("?>", at);
      if (end == std::string_view::npos) {
        return complete ? AnswerStart::kXml : AnswerStart::kUndecided;
      }
      at = SkipSpace(head, end + 2);
      if (at == head.size()) return short_of_text;
      break;
    }
    case Prefix::kNo:
      break;
  }
  if (head[at] != '<') return AnswerStart::kNotXml;
  bool undecided = false;
  for (std::string_view page : {std::string_view("<!doctype html"), std::string_view("<html")}) {
    switch (StartsWithNoCase(head.substr(at), page)) {
      case Prefix::kYes:
        return AnswerStart::kWebPage;
      case Prefix::kMaybe:
        // With more bytes to come, a head such as "<!doc" must wait; in a whole head the partial
        // match counts as XML.
        undecided = !complete;
        break;
      case Prefix::kNo:
        break;
    }
  }
  return undecided ? AnswerStart::kUndecided : AnswerStart::kXml;
}

bool IsWebPageType(std::string_view content_type) {
  const std::string_view type = Trim(content_type.substr(0, content_type.find(';')));
  // The size test makes the match exact, since the prefix test alone would also accept
  // "text/html5".
  return type.size() == 9 && StartsWithNoCase(type, "text/html") == Prefix::kYes;
}

void AnswerStartCheck::Feed(std::string_view piece) {
  if (verdict_ != AnswerStart::kUndecided || piece.empty()) return;
  // Keeps at most kLongestHead bytes: with 4000 held, a piece of 200 adds only 96.
  head_.append(piece.substr(0, kLongestHead - std::min(head_.size(), kLongestHead)));
  verdict_ = JudgeAnswerStart(head_, Head::kPart);
  // A full buffer is judged as whole, which never yields kUndecided, so an unclosed declaration
  // ends as kXml here.
  if (verdict_ == AnswerStart::kUndecided && head_.size() >= kLongestHead) {
    verdict_ = JudgeAnswerStart(head_, Head::kWhole);
  }
  if (verdict_ != AnswerStart::kUndecided) head_ = std::string();
}

// Stores its verdict, so a repeated call returns the same one and a later Feed changes nothing.
AnswerStart AnswerStartCheck::Finish() {
  if (verdict_ == AnswerStart::kUndecided) {
    verdict_ = JudgeAnswerStart(head_, Head::kWhole);
    head_ = std::string();
  }
  return verdict_;
}

std::string AnswerStartMessage(AnswerStart verdict) {
  return verdict == AnswerStart::kWebPage ? _("the service answered with a web page, not XML")
                                          : _("the service answered with text that is not XML");
}

}  // namespace toshokan
