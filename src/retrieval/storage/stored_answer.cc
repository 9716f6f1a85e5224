/*
 * Reads a stored answer twice through one open file: the constructor feeds all of it to the
 * encoding recogniser, rewinds, and sets up a converter and an XML reader. After that the reader
 * pulls text through Produce, which takes file chunks from ReadChunk, converts them to UTF-8 and
 * hands out the result in pieces. Both passes share chunk_ and file_ended_, so the second can
 * start only after both the file position and the flag are reset.
 */
#include "retrieval/storage/stored_answer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/file_open.h"
#include "base/messages.h"
#include "base/run_error.h"

namespace toshokan {
namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

StoredAnswer::StoredAnswer(const std::string& xml_file) : file_name_(xml_file) {
  file_.reset(OpenFileForReading(xml_file));
  if (!file_) {
    throw RunError(kExitLocalFile, Format(_("cannot open %s to read it: %s"),
                                          {xml_file, std::strerror(errno)}));
  }
  chunk_.resize(kChunkSize);
  EncodingRecogniser recogniser;
  while (std::size_t count = ReadChunk(chunk_.data(), chunk_.size())) {
    recogniser.Feed(std::string_view(chunk_.data(), count));
  }
  const TextEncoding encoding = recogniser.Finish();
  if (std::fseek(file_.get(), 0, SEEK_SET) != 0) {
    throw RunError(kExitLocalFile,
                   Format(_("cannot read %s again: %s"), {xml_file, std::strerror(errno)}));
  }
  // The first pass left this true; unless cleared, ReadChunk would return 0 at once and the parser
  // would see an empty document.
  file_ended_ = false;
  // The callback captures `this` and fills converted_, so the object must stay where it was built.
  converter_ = std::make_unique<StreamConverter>(
      encoding, KanjiOutput::kUtf8,
      [this](std::string_view piece) { converted_.append(piece); });
  // Opened last, when the file position, chunk_ and converter_ are ready for Produce.
  reader_ = OpenXmlReader([this](char* buffer, std::size_t capacity) {
    return Produce(buffer, capacity);
  });
}

StoredAnswer::~StoredAnswer() = default;

const XmlEvent& StoredAnswer::Next() {
  try {
    return reader_->Next();
  } catch (const XmlSyntaxError& error) {
    // TRANSLATORS: the file, the line and column, then the XML reader's
    // words for the fault.
    throw RunError(kExitService,
                   Format(_("%s is not well-formed XML (line %s, column %s): %s"),
                          {file_name_, std::to_string(error.line()),
                           std::to_string(error.column()), error.what()}));
  }
}

std::size_t StoredAnswer::ReadChunk(char* buffer, std::size_t capacity) {
  if (file_ended_) return 0;
  const std::size_t count = std::fread(buffer, 1, capacity, file_.get());
  // A short read means the end or an error, and ferror tells which. A 100000-byte file gives 65536
  // bytes, then 34464, which marks the end, then 0.
  if (count < capacity) {
    if (std::ferror(file_.get())) {
      throw RunError(kExitLocalFile,
                     Format(_("cannot read %s: %s"), {file_name_, std::strerror(errno)}));
    }
    file_ended_ = true;
  }
  return count;
}

// The parser's source: converted text, made a file chunk at a time as the
// parser asks for it.
std::size_t StoredAnswer::Produce(char* buffer, std::size_t capacity) {
  // A loop, since a chunk may convert to no text yet, and returning 0 would tell the parser that
  // the document is over.
  while (converted_offset_ == converted_.size()) {
    converted_.clear();
    converted_offset_ = 0;
    if (!converter_) return 0;
    const std::size_t count = ReadChunk(chunk_.data(), chunk_.size());
    if (count == 0) {
      // Finish may still append text; the loop test then finds it and hands it out before the null
      // converter_ ends the input.
      converter_->Finish();
      converter_.reset();
    } else {
      converter_->Feed(std::string_view(chunk_.data(), count));
    }
  }
  const std::size_t n = std::min(capacity, converted_.size() - converted_offset_);
  std::memcpy(buffer, converted_.data() + converted_offset_, n);
  converted_offset_ += n;
  return n;
}

}  // namespace toshokan
