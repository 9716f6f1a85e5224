#ifndef TOSHOKAN_RETRIEVAL_STORAGE_STORED_ANSWER_H_
#define TOSHOKAN_RETRIEVAL_STORAGE_STORED_ANSWER_H_

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "encoding/kanji_converter.h"
#include "retrieval/answers/xml_reader.h"

namespace toshokan {

/// A stored answer that is not well-formed XML: the service broke its
/// contract (kExitService). The message names the file and the place in
/// the reader's language; reason() says it in English, without the file's
/// name.
class AnswerNotWellFormed : public RunError {
 public:
  AnswerNotWellFormed(const std::string& file, const std::string& reason,
                      const std::string& message)
      : RunError(kExitService, message), file_(file), reason_(reason) {}
  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string file_;
  std::string reason_;
};

/// A stored XML answer read back with the XML parser. The text is the
/// answer's own, decoded: the encoding is recognised in a first pass over
/// the file and the text converted to UTF-8 in a second, both in pieces, so
/// an answer of any size is read without being held.
class StoredAnswer {
 public:
  /// Opens `xml_file` and recognises its encoding. A file that cannot be
  /// opened or read throws RunError(kExitLocalFile).
  explicit StoredAnswer(const std::string& xml_file);
  ~StoredAnswer();
  StoredAnswer(const StoredAnswer&) = delete;
  StoredAnswer& operator=(const StoredAnswer&) = delete;

  /// The next event of the document. A document that is not well-formed
  /// throws AnswerNotWellFormed.
  const XmlEvent& Next();

  const std::string& file_name() const { return file_name_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  std::size_t ReadChunk(char* buffer, std::size_t capacity);
  std::size_t Produce(char* buffer, std::size_t capacity);

  std::string file_name_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::vector<char> chunk_;
  std::unique_ptr<StreamConverter> converter_;
  std::string converted_;
  std::size_t converted_offset_ = 0;
  bool file_ended_ = false;
  std::unique_ptr<XmlReader> reader_;
};

}  // namespace toshokan

#endif  // TOSHOKAN_RETRIEVAL_STORAGE_STORED_ANSWER_H_
