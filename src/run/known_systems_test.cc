/*
 * Checks the lines shown for a system id the service could not check and for a search word that is
 * a place, both against one small list of known systems. The expected texts are the English
 * messages in full, so a change of wording shows up here.
 */
#include "run/known_systems.h"

#include <gtest/gtest.h>

namespace toshokan {
namespace {

// Chiba_Kisarazu stands before Chiba_Kimitsu though it sorts after it, so the tie case below fails
// if the first entry found wins.
const std::vector<KnownSystem> kKnown = {
    {"Tokyo_Setagaya", "東京都世田谷区"},
    {"Tokyo_Pref", "東京都立図書館"},
    {"Chiba_Kisarazu", "千葉県木更津市"},
    {"Chiba_Kimitsu", "千葉県君津市"},
    {"Kanagawa_Yokohama", "神奈川県横浜市"},
};

TEST(UnknownSystemLineTest, NamesTheNearestOrTheSpellingOrNothing) {
  EXPECT_EQ(UnknownSystemLine("Tokyo_Setagya", kKnown),
            "no system Tokyo_Setagya (did you mean Tokyo_Setagaya?)");
  // Two edits away as well, but a match without case is looked for before any distance is
  // measured.
  EXPECT_EQ(UnknownSystemLine("tokyo_setagaya", kKnown),
            "system tokyo_setagaya is spelt Tokyo_Setagaya in the service's "
            "lists (sent as typed)");
  // Kisarazu and Kimitsu are both three edits from Chiba_Kimisazu: the first
  // in byte order.
  EXPECT_EQ(UnknownSystemLine("Chiba_Kimisazu", kKnown),
            "no system Chiba_Kimisazu (did you mean Chiba_Kimitsu?)");
  const std::string not_checked =
      "the service could not check system No_Such_System; is the id right? "
      "toshokan --systems wordPREFECTURE lists the ids";
  EXPECT_EQ(UnknownSystemLine("No_Such_System", kKnown), not_checked);
  EXPECT_EQ(UnknownSystemLine("No_Such_System", {}), not_checked);
  // rfind from position 0 tests for a prefix only.
  EXPECT_EQ(UnknownSystemLine("Tokyo_Setagaya", kKnown).rfind(
                "the service could not check system Tokyo_Setagaya;", 0),
            0u);
}

TEST(PlaceHintTest, APlaceAKnownSystemHoldsNamesItsPrefecture) {
  EXPECT_EQ(PlaceHint("世田谷", kKnown), "世田谷 is in 東京; use word東京");
  // Found through the id behind the underscore, as the Japanese name holds no Latin letters.
  EXPECT_EQ(PlaceHint("setagaya", kKnown), "setagaya is in 東京; use word東京");
  EXPECT_EQ(PlaceHint("YOKOHAMA", kKnown),
            "YOKOHAMA is in 神奈川; use word神奈川");
  EXPECT_EQ(PlaceHint("横浜", kKnown), "横浜 is in 神奈川; use word神奈川");
  EXPECT_EQ(PlaceHint("札幌", kKnown), std::nullopt);
  EXPECT_EQ(PlaceHint("東京", kKnown), std::nullopt);  // a prefecture itself
  EXPECT_EQ(PlaceHint("世田谷", {}), std::nullopt);
}

}  // namespace
}  // namespace toshokan
