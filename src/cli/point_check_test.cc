/*
 * Checks which points draw the latitude-first warning, using pairs on and just outside the limits
 * and malformed text, then compares one message whole.
 */
#include "cli/point_check.h"

#include <gtest/gtest.h>

namespace toshokan {
namespace {

TEST(SwappedPointWarningTest, LatitudeFirstForJapanIsWarnedOf) {
  // Each near miss breaks a single limit, so "19.99,139" fails on the first number alone.
  const std::pair<const char*, bool> cases[] = {
      {"35.509853,139.631363", true},
      {"20,122", true},
      {"46,154", true},
      {"+35.5, 139.6", true},
      {"139.631363,35.509853", false},  // the right order
      {"19.99,139", false},
      {"46.01,139", false},
      {"35,121.9", false},
      {"35,154.1", false},
      {"35", false},
      {"35,139,1", false},
      {"35x,139", false},
      {"", false},
  };
  for (const auto& [geocode, warned] : cases) {
    EXPECT_EQ(SwappedPointWarning(geocode).has_value(), warned) << geocode;
  }
  // The input lacks "geo"; the function adds it.
  EXPECT_EQ(*SwappedPointWarning("35.5,139.6"),
            "geo35.5,139.6 looks like latitude first; geo takes longitude first, then "
            "latitude, e.g. geo139.631363,35.509853");
}

}  // namespace
}  // namespace toshokan
