/*
 * Pins down how text and header fields from an HTTP service become message text, framing verdicts
 * and retry seconds. Many tests walk a table of inputs with expected results, so a new case is one
 * more row. Non-ASCII input is written as byte escapes, since several results turn on whether the
 * bytes form valid UTF-8. The message language is state the tests share: the first test switches
 * it, and the framing test expects English wording.
 */
#include "retrieval/http/client_message.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/messages.h"

namespace toshokan {
namespace {

const char kKey[] = "0123456789abcdef0123456789abcdef";

// A Japanese message is UTF-8, so a reason phrase in another encoding
// must not bring its bytes into it; an English one shows them as they came.
TEST(ShownServiceTextTest, KeepsOnlyUtf8InAJapaneseMessage) {
  // The literal is split because a hex escape takes in every hex digit after it, and the "f" of
  // "ftigt" is one.
  const std::string latin1 = "Besch\xE4" "ftigt";
  const std::string shift_jis = "\x8E\x80\x82\xF1\x82\xC5";  // Shift_JIS, not UTF-8
  const std::string utf8 = "\xE6\xB7\xB7\xE9\x9B\x91";  // UTF-8 kanji
  SetMessageLanguage(MessageLanguage::kEnglish);
  EXPECT_EQ(ShownServiceText(latin1), latin1);
  EXPECT_EQ(ShownServiceText(shift_jis), shift_jis);
  SetMessageLanguage(MessageLanguage::kJapanese);
  EXPECT_EQ(ShownServiceText(latin1), "Besch?ftigt");
  // One mark stands for each byte, not each character: six bytes give six marks.
  EXPECT_EQ(ShownServiceText(shift_jis), "??????");
  EXPECT_EQ(ShownServiceText(utf8), utf8);
  EXPECT_EQ(ShownServiceText("Service Unavailable"), "Service Unavailable");
  // Later tests in the same process match English text. The checks above are EXPECT, which does
  // not leave the test on failure, so this reset still runs.
  SetMessageLanguage(MessageLanguage::kEnglish);
}

TEST(ScrubClientMessageTest, CutsQueriesAndTheKeyButKeepsHosts) {
  // The key to hide is taken from this address, so a bare key in a message is masked even outside
  // an address.
  const std::string address = std::string("http://example.test/api/check?appkey=") + kKey + "&isbn=1";
  const std::pair<std::string, std::string> cases[] = {
      {"Could not resolve host: example.test", "Could not resolve host: example.test"},
      {"Rejected " + address + " now", "Rejected http://example.test/api/check now"},
      {"bad 'https://other.test/x?appkey=zz&y=1'", "bad 'https://other.test/x'"},
      {std::string("GET /api/check?appkey=") + kKey + "&isbn=1", "GET /api/check?appkey=***"},
      {std::string("key ") + kKey + " leaked", "key *** leaked"},
      {"two\r\nlines", "two  lines"},
  };
  for (const auto& [message, scrubbed] : cases) {
    EXPECT_EQ(ScrubClientMessage(message, address), scrubbed);
  }
}

TEST(PrintableTextTest, ControlCharactersBecomeQuestionMarks) {
  // TAB is masked here, and CR LF gives two marks, one for each character.
  const std::pair<std::string, std::string> cases[] = {
      {"/home/user/.config/toshokan/config", "/home/user/.config/toshokan/config"},
      {"C:\\\xe8\xa8\xad\xe5\xae\x9a\\config", "C:\\\xe8\xa8\xad\xe5\xae\x9a\\config"},
      {"a\r\nb\tc\x7f", "a??b?c?"},
      {"\x1b]2;title\x07", "?]2;title?"},
      // C1 controls in UTF-8 (U+009B is a one-character CSI).
      {"x\xc2\x9b" "2J\xc2\x85y\xc2\xa0", "x?2J?y\xc2\xa0"},
      // Not UTF-8 (Latin-1, Shift_JIS): its own bytes stay, ASCII controls go.
      {"caf\xe9\r", "caf\xe9?"},
      {"\x83\x9b\n", "\x83\x9b?"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(PrintableText(text), shown);
  }
}

TEST(ServiceTextForMessageTest, WhatATerminalWouldObeyBecomesQuestionMarks) {
  // Unlike PrintableText, this keeps TAB and masks a lone 0x9B in text that is not UTF-8. 0xE9
  // lies past 0x9F and stays.
  const std::pair<std::string, std::string> cases[] = {
      {"Service Unavailable", "Service Unavailable"},
      {"a\tb", "a\tb"},
      {"\x1b]2;owned\x07\r\n\x7f", "?]2;owned????"},
      {"x\xc2\x9b" "2J\xc2\x85\xc2\xa0\xe4\xb8\xad", "x?2J?\xc2\xa0\xe4\xb8\xad"},
      // Not UTF-8: the bytes of C1 as a single-byte terminal reads them.
      {"\x9b" "2J\xe9\x1b", "?2J\xe9?"},
  };
  for (const auto& [text, shown] : cases) {
    EXPECT_EQ(ServiceTextForMessage(text), shown) << text;
  }
}

TEST(ReasonPhraseForMessageTest, OneMaskedLineOfSixtyBytesAtMost) {
  EXPECT_EQ(ReasonPhraseForMessage("Service Unavailable \r\n"), "Service Unavailable");
  // The two bytes C2 9B are one character and give one mark, while the line end goes without
  // leaving any.
  EXPECT_EQ(ReasonPhraseForMessage("Busy\x1b[2J\xc2\x9b" "31m\r\n"), "Busy?[2J?31m");
  // Cut at 60 bytes, but never inside a character: 21 three-byte ones.
  std::string kanji;
  for (int i = 0; i < 21; ++i) kanji += "\xe4\xb8\xad";
  EXPECT_EQ(ReasonPhraseForMessage(kanji), kanji.substr(0, 60));
  // The "x" shifts the characters: 1 + 19 * 3 = 58 bytes fit, and a twentieth character would end
  // at byte 61, so it is left out whole.
  EXPECT_EQ(ReasonPhraseForMessage("x" + kanji), "x" + kanji.substr(0, 57));
}

TEST(ContentLengthsDisagreeTest, OneNumberInAllIsALength) {
  using Fields = std::vector<std::string>;
  // Values are compared as numbers, so "012" equals "12". An empty field beside a number counts as
  // a disagreement, but no fields at all do not.
  const std::pair<Fields, bool> cases[] = {
      {{}, false},
      {{"12"}, false},
      {{" 12\r\n", "12"}, false},
      {{"12, 12"}, false},
      {{"012", "12"}, false},
      {{"0", "00"}, false},
      {{"12", "99"}, true},
      {{"12, 13"}, true},
      {{"12", ""}, true},
  };
  for (const auto& [fields, disagree] : cases) {
    EXPECT_EQ(ContentLengthsDisagree(fields), disagree)
        << testing::PrintToString(fields);
  }
}

TEST(FramingProblemTest, DecimalLengthsThatAgreeAndNoCodings) {
  struct Case {
    FramingFields fields;
    std::string problem;  // a part of it; empty: none
  };
  // The inner braces follow the member order of FramingFields: lengths, content codings, transfer
  // codings; those left out are empty.
  const Case cases[] = {
      {{}, ""},
      {{{"12", " 012 "}, {"identity"}, {"chunked"}}, ""},
      {{{}, {}, {"Chunked", "identity"}}, ""},
      {{{"0x9f"}}, "not a decimal number"},
      {{{"+12"}}, "not a decimal number"},
      {{{"12", ""}}, "not a decimal number"},
      {{{"-1"}}, "not a decimal number"},
      {{{"12", "13"}}, "two different Content-Length values"},
      {{{}, {"gzip"}}, "the content coding \"gzip\", which was not asked for"},
      {{{}, {"identity, br"}}, "the content coding \"br\""},
      {{{}, {}, {"gzip, chunked"}}, "the transfer coding \"gzip\""},
      {{{}, {"\x1b[2J"}}, "the content coding, which"},  // not shown
  };
  for (const Case& c : cases) {
    const std::optional<std::string> problem = FramingProblem(c.fields);
    if (c.problem.empty()) {
      // The streamed text is evaluated only when the check fails, which is when there is a string
      // to read.
      EXPECT_FALSE(problem) << *problem;
    } else {
      // ASSERT leaves the test here, so the next line cannot dereference an empty optional.
      ASSERT_TRUE(problem) << c.problem;
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

TEST(RetryAfterSecondsTest, WholeSecondsOnly) {
  EXPECT_EQ(RetryAfterSeconds(" 120"), 120);
  EXPECT_EQ(RetryAfterSeconds("0"), 0);
  // A number too large for long is still a valid wait: it is capped at 366 days, 31622400 s, not
  // turned into nothing.
  EXPECT_EQ(RetryAfterSeconds("99999999999999999999"), 86400L * 366);
  EXPECT_FALSE(RetryAfterSeconds("Wed, 21 Oct 2015 07:28:00 GMT"));
  EXPECT_FALSE(RetryAfterSeconds("-1"));
  EXPECT_FALSE(RetryAfterSeconds(""));
}

}  // namespace
}  // namespace toshokan
