/*
 * Table-driven checks of how an answer's opening text and its Content-Type are judged. Each head
 * is judged once as a whole text and then again through a fresh AnswerStartCheck for every
 * two-piece split, so the direct and the piecewise judgement must agree.
 */
#include "retrieval/scan/answer_start.h"

#include <gtest/gtest.h>

#include <string>

namespace toshokan {
namespace {

TEST(AnswerStartTest, WhatFollowsSpaceAndTheDeclarationDecides) {
  struct Case {
    std::string head;
    AnswerStart whole;  // the verdict on the whole text
  };
  // The rows include near misses: `<htm/>` stops one letter short of `<html`, and a doctype naming
  // another root stays XML. White space alone is refused though empty text is not.
  const Case cases[] = {
      {"", AnswerStart::kXml},
      {"<Libraries/>", AnswerStart::kXml},
      {" \r\n\t<a/>", AnswerStart::kXml},
      {"<?xml version=\"1.0\"?>\n<!-- note --><a/>", AnswerStart::kXml},
      {"<?XML version='1.0'?> <?xml-stylesheet href='s'?><a/>", AnswerStart::kXml},
      {"<htm/>", AnswerStart::kXml},
      {"<?xml version=\"1.0\"", AnswerStart::kXml},  // the XML reader's to judge
      {"<html>", AnswerStart::kWebPage},
      {"  <HTML lang=ja>", AnswerStart::kWebPage},
      {"<!DOCTYPE html>", AnswerStart::kWebPage},
      {"<?xml version=\"1.0\"?>\r\n<!doctype HTML>", AnswerStart::kWebPage},
      {"<!DOCTYPE Libraries><Libraries/>", AnswerStart::kXml},
      {"{\"error\": 1}", AnswerStart::kNotXml},
      {"Service Unavailable", AnswerStart::kNotXml},
      {"<?xml version=\"1.0\"?>busy", AnswerStart::kNotXml},
      {"<?xml version=\"1.0\"?>  ", AnswerStart::kNotXml},
      {" \n ", AnswerStart::kNotXml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(JudgeAnswerStart(c.head, Head::kWhole), c.whole);
    // Fed in two pieces at every place, the check comes to the same.
    for (std::size_t cut = 0; cut <= c.head.size(); ++cut) {
      AnswerStartCheck check;
      check.Feed(c.head.substr(0, cut));
      // Refusal may come after the first piece, but never for a text whose whole verdict is XML,
      // since a caller may stop reading there.
      if (check.refused()) {
        EXPECT_NE(c.whole, AnswerStart::kXml) << cut;
      }
      check.Feed(c.head.substr(cut));
      EXPECT_EQ(check.Finish(), c.whole) << cut;
    }
  }
  // Undecided while a page's first tag may still be coming.
  EXPECT_EQ(JudgeAnswerStart("<!DOCTY", Head::kPart), AnswerStart::kUndecided);
  EXPECT_EQ(JudgeAnswerStart("<?xml v", Head::kPart), AnswerStart::kUndecided);
  // "<L" already departs from both `<html` and `<!DOCTYPE`, so this part is decided without
  // waiting for more.
  EXPECT_EQ(JudgeAnswerStart("<Lib", Head::kPart), AnswerStart::kXml);
  EXPECT_EQ(JudgeAnswerStart("x", Head::kPart), AnswerStart::kNotXml);
}

TEST(AnswerStartTest, OnlyTextHtmlIsAWebPageType) {
  EXPECT_TRUE(IsWebPageType("text/html"));
  EXPECT_TRUE(IsWebPageType(" Text/HTML ; charset=Shift_JIS"));
  EXPECT_FALSE(IsWebPageType("text/xml"));
  EXPECT_FALSE(IsWebPageType("application/xhtml+xml"));
  // Matching the prefix "text/html" is not enough; the type must end there, apart from spaces and
  // parameters.
  EXPECT_FALSE(IsWebPageType("text/htmlx"));
  EXPECT_FALSE(IsWebPageType(""));
}

}  // namespace
}  // namespace toshokan
