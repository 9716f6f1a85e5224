/*
 * Turns a run's results into one JSON text, passed to a sink in pieces. WriteJsonDocument writes
 * the fixed keys through a JsonStream, then hands a set of callbacks to a CheckBooks, which drives
 * them book by book, system by system, library by library. The books come either from memory
 * (BooksOf) or from stored answers read at that moment (BooksOfFiles). Small values are built as
 * nlohmann objects and only the large containers are opened and closed by hand, so the calls must
 * nest correctly.
 */
#include "report/json_report.h"

#include <cmath>
#include <memory>

#include "report/status_words.h"
#include "version.h"

namespace toshokan {
namespace {

using Json = nlohmann::ordered_json;

// Past this much text the document goes out, so it is never held whole.
constexpr std::size_t kPieceSize = 64 * 1024;

// Keeps a missing text (null) apart from an empty one ("").
Json Nullable(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The replace handler puts U+FFFD for invalid UTF-8; with the default handler dump would throw on
// it.
std::string Dumped(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Writes JSON as it is made, laid out as nlohmann's dump(2) lays out the
// whole: a reader sees no difference between a document streamed and one
// built in memory.
class JsonStream {
 public:
  // Only a reference to the sink is kept, so the sink must outlive the stream.
  explicit JsonStream(const JsonSink& out) : out_(out) {}

  void BeginObject() { Begin('{'); }
  void EndObject() { End('}'); }
  void BeginArray() { Begin('['); }
  void EndArray() { End(']'); }

  // The separator is written here, and after_key_ tells the value that follows to leave out its
  // own; otherwise a comma or line break would come between key and value.
  void Key(std::string_view key) {
    Separate();
    text_ += Dumped(Json(std::string(key)));
    text_ += ": ";
    after_key_ = true;
  }

  // A whole value, small enough to be built in memory.
  void Value(const Json& value) {
    if (!after_key_) Separate();
    after_key_ = false;
    const std::string dumped = Dumped(value);
    // `dumped` is indented as if it stood at the top, so its line breaks get the indent of the
    // open levels: 4 more spaces with two open. Line feeds inside strings are escaped by then, so
    // a raw one is always layout.
    const std::string indent(levels_.size() * 2, ' ');
    for (char c : dumped) {
      text_ += c;
      if (c == '\n') text_ += indent;
    }
    Spill();
  }

  void Member(std::string_view key, const Json& value) {
    Key(key);
    Value(value);
  }

  // Hands out the rest, however short. Without this call the text since the last Spill would be
  // lost.
  void Finish() {
    text_ += '\n';
    out_(text_);
    text_.clear();
  }

 private:
  // Whether the container has had an element yet: this decides on the comma before the next one
  // and on the line break before the closing bracket.
  struct Level {
    bool empty = true;
  };

  void Begin(char open) {
    // Comes before the push, so that the new container counts as an element of its parent.
    if (!after_key_) Separate();
    after_key_ = false;
    text_ += open;
    levels_.push_back({});
  }

  void End(char close) {
    const bool empty = levels_.back().empty;
    // Popped before the indent is computed, so the bracket lines up with the line that opened it.
    // An empty container closes at once, as "[]" or "{}".
    levels_.pop_back();
    if (!empty) {
      text_ += '\n';
      text_.append(levels_.size() * 2, ' ');
    }
    text_ += close;
    Spill();
  }

  // Before an element of the open object or array.
  void Separate() {
    // The outermost value has nothing to be parted from.
    if (levels_.empty()) return;
    Level& level = levels_.back();
    if (!level.empty) text_ += ',';
    level.empty = false;
    text_ += '\n';
    text_.append(levels_.size() * 2, ' ');
  }

  // Runs after a value or a closing bracket, so a piece can exceed kPieceSize by what was added
  // last.
  void Spill() {
    if (text_.size() < kPieceSize) return;
    out_(text_);
    text_.clear();
  }

  const JsonSink& out_;
  std::string text_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// Keys appear in the order of these assignments, since the type is ordered_json. A geocode that
// does not parse gives null, like a missing one.
Json NearbyJson(const NearbyLibrary& entry) {
  const ListedLibrary& library = entry.library;
  Json json = Json::object();
  json["systemid"] = Nullable(library.systemid);
  json["systemname"] = Nullable(library.systemname);
  json["libkey"] = Nullable(library.libkey);
  json["formal"] = Nullable(library.formal);
  json["address"] = Nullable(library.address);
  json["tel"] = Nullable(library.tel);
  json["geocode"] = GeoPointJson(
      library.geocode ? ParseGeoPoint(*library.geocode) : std::nullopt);
  json["url_pc"] = Nullable(library.url_pc);
  json["distance_km"] = DistanceJson(entry.distance_km);
  return json;
}

Json CheckedLibraryJson(const CheckedLibrary& library,
                        const std::optional<std::string>& systemid,
                        const LibraryPlaces& places) {
  const LendingState state = StateOfStatus(library.status);
  Json json = Json::object();
  json["name"] = Nullable(library.name);
  json["status"] = library.status;
  json["available"] = state == LendingState::kAvailable;
  json["state"] = StateName(state);
  // A place is looked up by system id and name, so both are needed. An unknown place leaves the
  // two keys out, while a known one with gaps shows them as null.
  if (systemid && library.name) {
    if (const LibraryPlace* place = places.Find(*systemid, *library.name)) {
      json["formal"] = Nullable(place->formal);
      json["distance_km"] = DistanceJson(place->distance_km);
    }
  }
  return json;
}

}  // namespace

Json GeoPointJson(const std::optional<GeoPoint>& point) {
  if (!point) return nullptr;
  Json json = Json::object();
  json["lon"] = point->longitude;
  json["lat"] = point->latitude;
  return json;
}

Json DistanceJson(const std::optional<double>& km) {
  if (!km) return nullptr;
  // 0.43249 becomes 432.49, then 432, then 0.432. The result stays a double, so 12 km prints as
  // 12.0.
  return std::round(*km * 1000) / 1000;
}

JsonSink EscapingC1Controls(JsonSink out) {
  // A piece may end between the two bytes of a C1 control's UTF-8 form; the
  // document's last piece, its line end, lets out what is held.
  auto lead_held = std::make_shared<bool>(false);
  // The flag lives behind a shared_ptr because it must last from one piece to the next, and copies
  // of this std::function must share it.
  return [out = std::move(out), lead_held](std::string_view piece) {
    std::string shown;
    shown.reserve(piece.size() + 8);
    for (const char c : piece) {
      const auto byte = static_cast<unsigned char>(c);
      if (*lead_held) {
        *lead_held = false;
        if (byte >= 0x80 && byte <= 0x9F) {
          static constexpr char kHex[] = "0123456789abcdef";
          shown += "\\u00";
          shown += kHex[byte >> 4];
          shown += kHex[byte & 0x0F];
          continue;
        }
        // Not a C1 control after all: the held lead goes out first, then this byte is examined as
        // usual.
        shown += '\xC2';
      }
      if (byte == 0xC2) {
        *lead_held = true;
      } else {
        shown += c;
      }
    }
    if (!shown.empty()) out(shown);
  };
}

// Gives an empty string when gmtime cannot represent `time`.
std::string Rfc3339Utc(std::time_t time) {
  char text[32] = "";
  if (const std::tm* utc = std::gmtime(&time)) {
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", utc);
  }
  return text;
}

CheckBooks BooksOf(const std::vector<CheckedBook>& books) {
  // Holds `books` by reference: the vector must outlive the returned function.
  return [&books](const CheckAnswerInOrder& steps) {
    for (const CheckedBook& book : books) {
      steps.book(book.isbn);
      for (const CheckedSystem& system : book.systems) {
        // The system step gets the header alone; the libraries follow one by one, as they do when
        // an answer is read from a file.
        CheckedSystem header = system;
        header.libraries.clear();
        steps.system(header);
        // Copied because the step takes a reference it may change, and `books` is const.
        for (CheckedLibrary library : system.libraries) steps.library(library);
        steps.system_end();
      }
      steps.book_end();
    }
  };
}

CheckBooks BooksOfFiles(const std::vector<std::string>& xml_files) {
  // The paths are copied, so the caller's list may go away; the files are opened only when the
  // function is called.
  return [xml_files](const CheckAnswerInOrder& steps) {
    for (const std::string& file : xml_files) {
      ReadCheckAnswerInOrder(file, steps);
    }
  };
}

namespace {

// "nearby": the libraries, or null when the answer could not be read.
void WriteNearby(const RunDocument& document, JsonStream& json) {
  // Null means unread; an answer that was read but named no library gives [].
  if (document.nearby_unread) {
    json.Member("nearby", nullptr);
    return;
  }
  json.Key("nearby");
  json.BeginArray();
  for (const NearbyLibrary& entry : document.nearby) {
    json.Value(NearbyJson(entry));
  }
  json.EndArray();
}

Json ErrorsJson(const std::vector<UnreadAnswer>& errors) {
  Json list = Json::array();
  for (const UnreadAnswer& error : errors) {
    Json one = Json::object();
    one["file"] = error.file;
    one["message"] = error.message;
    list.push_back(std::move(one));
  }
  return list;
}

}  // namespace

void WriteJsonDocument(const RunDocument& document, const CheckBooks& books,
                       const LibraryPlaces& places, const JsonSink& out) {
  JsonStream json(out);
  json.BeginObject();
  json.Member("schema", kJsonSchemaVersion);
  json.Member("version", TOSHOKAN_VERSION);
  json.Member("checked_at", document.checked_at);
  json.Member("point", GeoPointJson(document.point));
  json.Member("search_word", document.search_word);
  json.Member("prefecture", document.prefecture_unread
                                ? Json(nullptr)
                                : Json(document.prefecture));
  WriteNearby(document, json);

  json.Key("check");
  json.BeginObject();
  json.Member("session", Nullable(document.session));
  json.Member("polls", document.polls);
  // The library step is not told its system, so the system step leaves the id here for the place
  // lookup.
  std::optional<std::string> systemid;
  CheckAnswerInOrder steps;
  // `book` and `system` each leave an object and an array open, which `book_end` and `system_end`
  // close in reverse order.
  steps.book = [&](const std::optional<std::string>& isbn) {
    json.BeginObject();
    json.Member("isbn", Nullable(isbn));
    if (const BookTitle* known =
            isbn && document.titles ? document.titles->Find(*isbn) : nullptr) {
      if (!known->title.empty()) json.Member("title", known->title);
      if (!known->author.empty()) json.Member("author", known->author);
    }
    json.Key("systems");
    json.BeginArray();
  };
  steps.system = [&](const CheckedSystem& system) {
    systemid = system.systemid;
    json.BeginObject();
    json.Member("systemid", Nullable(system.systemid));
    json.Member("status", Nullable(system.status));
    json.Member("reserveurl", Nullable(system.reserveurl));
    json.Key("libraries");
    json.BeginArray();
  };
  steps.library = [&](CheckedLibrary& library) {
    json.Value(CheckedLibraryJson(library, systemid, places));
  };
  steps.system_end = [&]() {
    json.EndArray();
    json.EndObject();
  };
  steps.book_end = [&]() {
    json.EndArray();
    json.EndObject();
  };
  // Must be settled before the run gets here: once the array is open, null can no longer be
  // written in its place.
  if (document.books_unread) {
    json.Member("books", nullptr);
  } else {
    json.Key("books");
    json.BeginArray();
    books(steps);
    json.EndArray();
  }
  for (auto it = document.check_more.begin(); it != document.check_more.end();
       ++it) {
    json.Member(it.key(), it.value());
  }
  json.EndObject();
  // "plan" and "errors" are left out when there is nothing to say, not set to null.
  if (document.plan) json.Member("plan", *document.plan);
  if (!document.errors.empty()) json.Member("errors", ErrorsJson(document.errors));
  json.EndObject();
  json.Finish();
}

// Takes the books from document.books alone, not from stored files.
std::string FormatJsonDocument(const RunDocument& document,
                               const LibraryPlaces& places) {
  std::string text;
  WriteJsonDocument(document, BooksOf(document.books), places,
                    [&text](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace toshokan
