/*
 * Feeds a string to an XmlReader through a read callback and offers the parsed events as a
 * callable, so that the event-based readers can be tested without a file.
 */
#ifndef TOSHOKAN_RETRIEVAL_ANSWERS_IN_MEMORY_DOCUMENT_H_
#define TOSHOKAN_RETRIEVAL_ANSWERS_IN_MEMORY_DOCUMENT_H_

// For tests: the events of a document held in memory.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "retrieval/answers/library_answers.h"
#include "retrieval/answers/xml_reader.h"

namespace toshokan {

class InMemoryDocument {
 public:
  // The callback keeps a pointer to this object, which must therefore stay at its address while
  // events are read.
  explicit InMemoryDocument(std::string text) : text_(std::move(text)) {
    reader_ = OpenXmlReader([this](char* buffer, std::size_t capacity) {
      std::size_t n = std::min(capacity, text_.size() - offset_);
      std::memcpy(buffer, text_.data() + offset_, n);
      offset_ += n;
      return n;
    });
  }
  // Callables from repeated calls share one reader, so each continues where the last stopped.
  XmlEvents events() {
    return [this]() -> const XmlEvent& { return reader_->Next(); };
  }

 private:
  std::string text_;
  std::size_t offset_ = 0;
  std::unique_ptr<XmlReader> reader_;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_ANSWERS_IN_MEMORY_DOCUMENT_H_
