#ifndef TOSHOKAN_RETRIEVAL_SCAN_ANSWER_START_H_
#define TOSHOKAN_RETRIEVAL_SCAN_ANSWER_START_H_

#include <optional>
#include <string>
#include <string_view>

namespace toshokan {

/// What the start of an answer says it is.
enum class AnswerStart {
  kUndecided,  // too little text yet
  kXml,        // it may be XML (the XML reader, where one reads it, says more)
  kWebPage,    // an HTML document
  kNotXml,     // text that no XML document starts with
};

/// Judges the start of an answer's decoded text (the byte-order mark
/// already dropped): after white space and an XML declaration, the next
/// character must be '<', and the text there must not open an HTML
/// document (`<!DOCTYPE html`, `<html`, any case). Head::kWhole says that
/// `head` is the whole text, Head::kPart that more may follow. Empty text may be XML: an empty answer is
/// stored as it is.
enum class Head { kPart, kWhole };
AnswerStart JudgeAnswerStart(std::string_view head, Head head_is);

/// True when a Content-Type names an HTML document (text/html, any case,
/// whatever its parameters).
bool IsWebPageType(std::string_view content_type);

/// Judges an answer's decoded text as it arrives in pieces, keeping no more
/// of it than the judgement needs.
class AnswerStartCheck {
 public:
  void Feed(std::string_view piece);
  /// The verdict on the whole text.
  AnswerStart Finish();
  /// True once the text is known not to be XML.
  bool refused() const { return verdict_ == AnswerStart::kWebPage || verdict_ == AnswerStart::kNotXml; }

 private:
  std::string head_;
  AnswerStart verdict_ = AnswerStart::kUndecided;
};

/// The message for an answer refused so.
std::string AnswerStartMessage(AnswerStart verdict);

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_SCAN_ANSWER_START_H_
