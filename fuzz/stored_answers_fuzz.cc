// The XML reading of stored answers and the JSON document made of them, on
// any answer bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "encoding/kanji_converter.h"
#include "fuzz_check.h"
#include "report/json_report.h"
#include "retrieval/answers/library_answers.h"
#include "retrieval/answers/nearby.h"

namespace {

using namespace toshokan;

// One reading of the document, as the stored answer gives it: the text's
// own encoding recognised, then UTF-8.
template <class Read>
auto ReadDocument(const std::string& utf8, Read read)
    -> std::optional<decltype(read(std::declval<const XmlEvents&>()))> {
  // The reader's callback holds offset and utf8 by reference, so both must outlive the reader.
  // Being declared first, offset is destroyed last.
  std::size_t offset = 0;
  std::unique_ptr<XmlReader> reader =
      OpenXmlReader([&](char* buffer, std::size_t capacity) {
        // Small pieces, so text is cut between reads.
        std::size_t n = std::min({capacity, std::size_t{7}, utf8.size() - offset});
        // A document of 16 bytes arrives as 7, 7 and 2 bytes; after that n is 0 on each call.
        std::memcpy(buffer, utf8.data() + offset, n);
        offset += n;
        return n;
      });
  const XmlEvents events = [&]() -> const XmlEvent& { return reader->Next(); };
  // A syntax error is an expected outcome for arbitrary bytes and becomes an empty result. Another
  // exception type goes through and ends the fuzz run as a finding.
  try {
    return read(events);
  } catch (const XmlSyntaxError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view bytes = fuzz::AsText(data, size);
  EncodingRecogniser recogniser;
  recogniser.Feed(bytes);
  const std::string utf8 = ConvertToUtf8(recogniser.Finish(), bytes);

  // Each reading uses up its events, so each gets a reader of its own, started at the first byte.
  auto count = ReadDocument(utf8, [](const XmlEvents& e) { return CountLibraries(e); });
  auto libraries = ReadDocument(utf8, [](const XmlEvents& e) { return ReadLibraries(e); });
  auto books = ReadDocument(utf8, [](const XmlEvents& e) { return ReadCheckAnswer(e); });
  fuzz::Check(count.has_value() == libraries.has_value() &&
                  count.has_value() == books.has_value(),
              "every reading of one document agrees on whether it is XML");
  // Only count is tested here: that libraries holds a value too rests on the agreement checked
  // above.
  if (count) {
    fuzz::Check(*count <= libraries->size(),
                "the count is of libraries the list holds");
  }

  RunDocument document;
  document.point = GeoPoint{139.631363, 35.509853};
  // These are the raw input bytes, not the converted text, and the cut at 64 may split a
  // character. The output still has to pass the UTF-8 and JSON checks below.
  document.search_word = std::string(bytes.substr(0, 64));
  // A reading that failed leaves its part of the document as constructed, and the report is still
  // formatted and checked.
  if (libraries) document.nearby = SortNearestFirst(*libraries, document.point);
  if (books) document.books = *books;
  const std::string json = FormatJsonDocument(document);
  fuzz::Check(!json.empty() && json.back() == '\n', "the document ends in LF");
  fuzz::Check(fuzz::IsValidUtf8(json), "the document is UTF-8");
  fuzz::Check(nlohmann::json::accept(json), "the document is JSON");
  return 0;
}
