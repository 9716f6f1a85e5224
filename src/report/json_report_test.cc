#include "report/json_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "version.h"

namespace toshokan {
namespace {

using Json = nlohmann::ordered_json;

std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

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
  library.tel = "";
  library.geocode = "139.633,35.5135";
  document.nearby.push_back({library, 0.43249});
  document.nearby.push_back({ListedLibrary{}, std::nullopt});
  document.session = "s-1";
  document.polls = 2;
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
  EXPECT_EQ(Keys(json), (Keys_{"version", "point", "search_word", "prefecture",
                               "nearby", "check"}));
  EXPECT_EQ(json["version"], TOSHOKAN_VERSION);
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
            Json::parse(R"([{"name":"中央","status":"貸出可"}])"));
  EXPECT_EQ(book["systems"][1]["status"], "Error");
  EXPECT_EQ(book["systems"][1]["reserveurl"], nullptr);
  EXPECT_EQ(book["systems"][1]["libraries"], Json::array());
}

TEST(FormatJsonDocumentTest, AReadingListsChecksComeAfterTheBooks) {
  RunDocument document = SampleDocument();
  document.checks = {{"isbn0.xml", "s-1", 2}, {"isbn1.xml", "", 0}};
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
    EXPECT_TRUE(c >= 0x20 || c == '\n') << "raw control byte " << int(c);
  }
  const Json json = Json::parse(text);
  EXPECT_EQ(json["search_word"], "a\xEF\xBF\xBDz\xEF\xBF\xBD");
  EXPECT_EQ(json["nearby"][0]["formal"], std::string("\x01\t\"\\\n\x7f", 6));
  EXPECT_EQ(json["check"]["books"][0]["isbn"], "\xEF\xBF\xBD");
  EXPECT_EQ(json["point"], nullptr);
  EXPECT_EQ(json["check"]["session"], nullptr);
}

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

}  // namespace
}  // namespace toshokan
