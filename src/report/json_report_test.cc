/*
 * Checks the JSON documents by parsing them back, and where the layout matters by comparing raw
 * text. SampleDocument supplies a run with both filled and missing parts, which the tests use
 * whole or extend; Keys reads the order of an object's keys. Further tests cover broken text,
 * rounding, library places, streaming in pieces, the escaping sink and the time format.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "retrieval/answers/in_memory_document.h"
#include "version.h"

namespace toshokan {
namespace {

using Json = nlohmann::ordered_json;

using Document = InMemoryDocument;

// Reads the order from the parsed text; this works because Json is ordered_json, which keeps keys
// as they came instead of sorting them.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

// Every optional part occurs once filled and once missing: the second nearby library has no fields
// at all, and the second system answered Error, with no address and no libraries.
RunDocument SampleDocument() {
  RunDocument document;
  document.point = GeoPoint{139.631363, 35.509853};
  document.search_word = "千葉";
  document.prefecture = 16;
  ListedLibrary library;
  library.systemid = "Kanagawa_Yokohama";
  library.systemname = "神奈川県横浜市";
  library.libkey = "港北";
  library.formal = "横浜市港北図書館";
  // Empty, not missing: it has to come out as "" while the unset address comes out as null.
  library.tel = "";
  library.geocode = "139.633,35.5135";
  document.nearby.push_back({library, 0.43249});
  document.nearby.push_back({ListedLibrary{}, std::nullopt});
  document.session = "s-1";
  document.polls = 2;
  document.checked_at = "2026-12-22T09:30:00Z";
  CheckedSystem system{"Tokyo_Setagaya", "OK", "https://r/1", {{"中央", "貸出可"}}};
  CheckedSystem error{"No_Such", "Error", std::nullopt, {}};
  document.books.push_back({"4334926940", {system, error}});
  return document;
}

TEST(FormatJsonDocumentTest, KeysInOrderNullsForWhatIsMissing) {
  const std::string text = FormatJsonDocument(SampleDocument());
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const Json json = Json::parse(text);
  using Keys_ = std::vector<std::string>;
  EXPECT_EQ(Keys(json),
            (Keys_{"schema", "version", "checked_at", "point", "search_word",
                   "prefecture", "nearby", "check"}));
  EXPECT_EQ(json["schema"], 1);
  EXPECT_EQ(json["version"], TOSHOKAN_VERSION);
  EXPECT_EQ(json["checked_at"], "2026-12-22T09:30:00Z");
  EXPECT_EQ(json["point"], Json::parse(R"({"lon":139.631363,"lat":35.509853})"));
  EXPECT_EQ(json["search_word"], "千葉");
  EXPECT_EQ(json["prefecture"], 16);

  const Json& first = json["nearby"][0];
  EXPECT_EQ(Keys(first), (Keys_{"systemid", "systemname", "libkey", "formal",
                                "address", "tel", "geocode", "url_pc",
                                "distance_km"}));
  EXPECT_EQ(first["address"], nullptr);
  EXPECT_EQ(first["tel"], "");
  EXPECT_EQ(first["geocode"], Json::parse(R"({"lon":139.633,"lat":35.5135})"));
  // Compared as text, since the number of decimals printed is what counts here.
  EXPECT_EQ(first["distance_km"].dump(), "0.432");
  const Json& second = json["nearby"][1];
  EXPECT_EQ(second["systemid"], nullptr);
  EXPECT_EQ(second["geocode"], nullptr);
  EXPECT_EQ(second["distance_km"], nullptr);

  const Json& check = json["check"];
  EXPECT_EQ(Keys(check), (Keys_{"session", "polls", "books"}));
  EXPECT_EQ(check["session"], "s-1");
  EXPECT_EQ(check["polls"], 2);
  const Json& book = check["books"][0];
  EXPECT_EQ(Keys(book), (Keys_{"isbn", "systems"}));
  EXPECT_EQ(Keys(book["systems"][0]),
            (Keys_{"systemid", "status", "reserveurl", "libraries"}));
  EXPECT_EQ(book["systems"][0]["reserveurl"], "https://r/1");
  EXPECT_EQ(book["systems"][0]["libraries"],
            Json::parse(R"([{"name":"中央","status":"貸出可","available":true,
                             "state":"available"}])"));
  EXPECT_EQ(book["systems"][1]["status"], "Error");
  EXPECT_EQ(book["systems"][1]["reserveurl"], nullptr);
  EXPECT_EQ(book["systems"][1]["libraries"], Json::array());
}

TEST(FormatJsonDocumentTest, AReadingListsChecksComeAfterTheBooks) {
  RunDocument document = SampleDocument();
  // check_more is filled by the caller; its keys must land inside "check", after "books", and not
  // at the top of the document.
  document.check_more["checks"] =
      Json::parse(R"([{"file":"isbn0.xml","session":"s-1","polls":2},
                      {"file":"isbn1.xml","session":null,"polls":0}])");
  const Json check = Json::parse(FormatJsonDocument(document))["check"];
  EXPECT_EQ(Keys(check), (std::vector<std::string>{"session", "polls", "books", "checks"}));
  EXPECT_EQ(check["checks"], Json::parse(R"([{"file":"isbn0.xml","session":"s-1","polls":2},
                                              {"file":"isbn1.xml","session":null,"polls":0}])"));
}

TEST(FormatJsonDocumentTest, AnyTextGivesValidJson) {
  RunDocument document;
  // Invalid UTF-8 (a lone continuation byte, a cut sequence), control
  // characters, quotes and a backslash.
  document.search_word = std::string("a\x80z\xE5\x8D", 5);
  ListedLibrary library;
  library.formal = std::string("\x01\t\"\\\n\x7f", 6);
  document.nearby.push_back({library, std::nullopt});
  document.books.push_back({std::string("\xFF"), {}});
  const std::string text = FormatJsonDocument(document);
  for (unsigned char c : text) {
    // Line feeds are allowed because the layout has them; the one inside `formal` must be escaped,
    // which the parsed value below confirms.
    EXPECT_TRUE(c >= 0x20 || c == '\n') << "raw control byte " << int(c);
  }
  const Json json = Json::parse(text);
  // The lone 0x80 and the cut pair E5 8D become one U+FFFD each.
  EXPECT_EQ(json["search_word"], "a\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_EQ(json["nearby"][0]["formal"], std::string("\x01\t\"\\\n\x7f", 6));
  EXPECT_EQ(json["check"]["books"][0]["isbn"], "\xEF\xBF\xBD");
  EXPECT_EQ(json["point"], nullptr);
  EXPECT_EQ(json["check"]["session"], nullptr);
}

// 0.4325 is the halfway case: 432.5 rounds away from zero to 433. 0.0004 gives 0.4, which rounds
// to 0 and still prints with a decimal as "0.0".
TEST(FormatJsonDocumentTest, DistancesToThreeDecimals) {
  struct Case {
    double km;
    const char* json;
  } cases[] = {
      {0.43249, "0.432"}, {0.4325, "0.433"}, {12.0, "12.0"},
      {0.0004, "0.0"},    {1234.56789, "1234.568"},
  };
  for (const Case& c : cases) {
    RunDocument document;
    document.nearby.push_back({ListedLibrary{}, c.km});
    const Json json = Json::parse(FormatJsonDocument(document));
    EXPECT_EQ(json["nearby"][0]["distance_km"].dump(), c.json) << c.km;
  }
}

TEST(FormatJsonDocumentTest, EachLibraryHasItsStateAndWhereKnownItsPlace) {
  RunDocument document;
  // One library for each way a place can turn out: "a" is listed in full, "b" without name or
  // distance, "c" and "e" were not asked for, and one has no name to look up. The last status is a
  // word with no known state.
  CheckedSystem system{"S", "OK", std::nullopt,
                       {{"a", "貸出可"}, {"b", "貸出中"}, {"c", "休館中"},
                        {std::nullopt, "蔵書なし"}, {"e", "新しい言葉"}}};
  document.books.push_back({"4334926940", {system}});
  LibraryPlaces places;
  // The wanted libraries are named first; Fill then takes their places from the list.
  places.Want("S", "a");
  places.Want("S", "b");
  Document list(
      "<Libraries><Library><systemid>S</systemid><libkey>a</libkey>"
      "<formal>A館</formal><distance>1.23456</distance></Library>"
      "<Library><systemid>S</systemid><libkey>b</libkey></Library>"
      "</Libraries>");
  places.Fill(list.events(), std::nullopt, LibraryPlaces::Distances::kMeasured);
  const Json libraries = Json::parse(FormatJsonDocument(document, places))
                             ["check"]["books"][0]["systems"][0]["libraries"];
  // "b" is known, so its gaps show as null; the last three have no place, so both keys are absent.
  // 1.23456 km comes out as 1.235.
  EXPECT_EQ(libraries, Json::parse(R"([
    {"name": "a", "status": "貸出可", "available": true, "state": "available",
     "formal": "A館", "distance_km": 1.235},
    {"name": "b", "status": "貸出中", "available": false, "state": "on_loan",
     "formal": null, "distance_km": null},
    {"name": "c", "status": "休館中", "available": false, "state": "closed"},
    {"name": null, "status": "蔵書なし", "available": false, "state": "not_held"},
    {"name": "e", "status": "新しい言葉", "available": false, "state": "unknown"}
  ])"));
}

// The document goes out in pieces while the books are read; put together it
// is the text a whole document dumped at once would be.
TEST(WriteJsonDocumentTest, StreamedInPiecesLaidOutAsTheWhole) {
  RunDocument document = SampleDocument();
  CheckedSystem big{"S", "OK", std::nullopt, {}};
  // At more than 100 bytes a library, 5000 of them make over 500,000 bytes, enough for well over
  // three pieces of 64 KiB.
  for (int i = 0; i < 5000; ++i) {
    big.libraries.push_back({"館" + std::to_string(i), "貸出可"});
  }
  document.books.push_back({"9784334926946", {big}});
  // A book without ISBN or systems, to check that an empty array streams as "[]" just as dump
  // writes it.
  document.books.push_back({std::nullopt, {}});
  document.check_more["checks"] = Json::array({Json::object({{"file", "x"}})});
  std::vector<std::string> pieces;
  WriteJsonDocument(document, BooksOf(document.books), LibraryPlaces{},
                    [&pieces](std::string_view piece) {
                      // The view points into the stream's buffer, which is cleared after the call,
                      // so the piece is copied.
                      pieces.emplace_back(piece);
                    });
  EXPECT_GT(pieces.size(), 3u);
  std::string whole;
  for (const std::string& piece : pieces) {
    // The bound lies above 64 KiB because a piece is sent only once it has reached that size, with
    // the last value whole.
    EXPECT_LE(piece.size(), 80u * 1024);
    whole += piece;
  }
  const Json json = Json::parse(whole);
  // Parsing and dumping again reproduces the text byte for byte only if every comma, line break
  // and indent of the stream matches dump(2).
  EXPECT_EQ(whole, json.dump(2) + "\n");
  EXPECT_EQ(Keys(json["check"]),
            (std::vector<std::string>{"session", "polls", "books", "checks"}));
  EXPECT_EQ(json["check"]["books"][2]["systems"], Json::array());
}

// The literal is parted before "2J" because a hex escape would otherwise take the 2 as another
// digit.
TEST(EscapingC1ControlsTest, EveryC1ControlAsItsEscapeWhereverThePiecesEnd) {
  // U+009B (a CSI of one character) and U+0085, each cut between its bytes
  // once; U+00A0 and a kanji, whose UTF-8 forms hold the same bytes, pass.
  const std::string document =
      "{\"name\": \"a\xc2\x9b" "2J\xc2\x85\xc2\xa0\xe4\xb8\x80\xc2\x80\"}\n";
  const std::string escaped =
      "{\"name\": \"a\\u009b2J\\u0085\xc2\xa0\xe4\xb8\x80\\u0080\"}\n";
  // Runs over every cut, both ends included, so an empty first or last piece is covered as well.
  for (std::size_t cut = 0; cut <= document.size(); ++cut) {
    std::string out;
    // A new sink for each cut, so that no held byte carries over from the round before.
    const JsonSink sink = EscapingC1Controls([&out](std::string_view piece) { out += piece; });
    sink(std::string_view(document).substr(0, cut));
    sink(std::string_view(document).substr(cut));
    EXPECT_EQ(out, escaped) << cut;
  }
  // Escaped or raw, the name parses to the same string.
  EXPECT_EQ(nlohmann::json::parse(escaped)["name"], nlohmann::json::parse(document)["name"]);
}

TEST(Rfc3339UtcTest, SecondsInUtc) {
  EXPECT_EQ(Rfc3339Utc(0), "1970-01-01T00:00:00Z");
  // 1798018200 is 20810 whole days and 34200 seconds, which is 09:30.
  EXPECT_EQ(Rfc3339Utc(1798018200), "2026-12-23T09:30:00Z");
}

}  // namespace
}  // namespace toshokan
