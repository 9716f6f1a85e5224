/*
 * Checks that reading a text in pieces gives the same tokens as cutting it whole, that a held
 * place survives further reads, and that no more is read than needed. Pieces plays the source with
 * a chosen read size, and a plain Tokenizer or an in-memory TokenStream supplies the expected
 * result.
 */
#include "report/token_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "encoding/kanji_converter.h"
#include "report/availability_report.h"
#include "retrieval/answers/tokenizer.h"

namespace toshokan {
namespace {

constexpr std::string_view kSeparators = " <>\n";

// Hands `text` out at most `step` bytes at a time, counting the calls.
TextSource Pieces(std::string_view text, std::size_t step, int* calls = nullptr) {
  // The position lives in the closure and advances with each call; once the text is used up, n is
  // 0, which tells the stream that it has ended.
  return [text, step, calls, at = std::size_t{0}](char* buffer,
                                                   std::size_t capacity) mutable {
    if (calls != nullptr) ++*calls;
    const std::size_t n = std::min({step, capacity, text.size() - at});
    std::memcpy(buffer, text.data() + at, n);
    at += n;
    return n;
  };
}

// Copies each token, because the view Next gives is valid only until the following call.
std::vector<std::string> All(TokenStream& tokens) {
  std::vector<std::string> out;
  std::string_view token;
  while (tokens.Next(&token)) out.emplace_back(token);
  return out;
}

// The plain Tokenizer gets the text already cut at its first NUL, matching where TokenStream
// stops.
std::vector<std::string> Expected(std::string_view text) {
  Tokenizer tokens(text.substr(0, text.find('\0')), kSeparators);
  std::vector<std::string> out;
  std::string_view token;
  while (tokens.Next(&token)) out.emplace_back(token);
  return out;
}

// The NUL text needs its length of 22 spelled out, or the string would end at the NUL. The runs of
// 100000 and 70000 characters exceed the largest piece tested, 65536, so those tokens have to span
// several reads.
const std::string kTexts[] = {
    "",
    "   <>\n",
    "one",
    "<?xml version=\"1.0\"?>\n<book isbn=\"4880861561\">\n<libkey name=\"a b\">ok</libkey>",
    "  leading and trailing  ",
    std::string("before a NUL\0 after it", 22),
    std::string(100000, 'x') + " a token longer than any piece " + std::string(70000, 'y'),
};

TEST(TokenStreamTest, TheSameTokensHoweverTheTextIsCut) {
  for (const std::string& text : kTexts) {
    // The step limits what the source hands out and the piece what the stream asks for, so short
    // reads occur as well as full ones.
    for (std::size_t step : {1, 2, 3, 7, 4096, 1 << 20}) {
      for (std::size_t piece : {1, 5, 64, 65536}) {
        SCOPED_TRACE(testing::Message() << text.substr(0, 40) << " step " << step
                                        << " piece " << piece);
        TokenStream tokens(Pieces(text, step), kSeparators, piece);
        EXPECT_EQ(All(tokens), Expected(text));
      }
    }
    TokenStream whole(text, kSeparators);
    EXPECT_EQ(All(whole), Expected(text));
  }
}

TEST(TokenStreamTest, GoesBackToAHeldPlaceAcrossPieces) {
  const std::string text = "a b c d e f g h";
  // With one byte per read, going on from "b" to "f" refills the window many times while the held
  // text must stay in it.
  TokenStream tokens(Pieces(text, 1), kSeparators, 1);
  std::string_view token;
  ASSERT_TRUE(tokens.Next(&token));
  // The place held lies just after "a", so the first token after going back is "b".
  const std::uint64_t held = tokens.Hold();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tokens.Next(&token));
  EXPECT_EQ(token, "f");
  tokens.Rewind(held);
  EXPECT_EQ(All(tokens), (std::vector<std::string>{"b", "c", "d", "e", "f", "g", "h"}));
}

TEST(TokenStreamTest, ReadsNoFurtherThanTheNextTokenNeedsAndStopsAtANul) {
  std::string text(1000, 'a');
  text += '\0';
  text += std::string(1 << 20, 'b');
  int calls = 0;
  TokenStream tokens(Pieces(text, 100, &calls), kSeparators, 100);
  std::string_view token;
  ASSERT_TRUE(tokens.Next(&token));
  EXPECT_EQ(token.size(), 1000u);
  EXPECT_FALSE(tokens.Next(&token));
  // Ten reads of 100 bytes bring the 1000 letters, but the token still touches the window's end.
  // The eleventh read starts with the NUL, which ends the text; the second Next then reads
  // nothing, and the long run of "b" is never fetched.
  EXPECT_EQ(calls, 11);
}

// Runs the report over the stream and keeps its output, so that two ways of reading can be
// compared as whole strings.
std::string Summary(TokenStream& tokens) {
  std::string out;
  Console console(ConsoleEncoding::kShiftJis,
                  [&](std::string_view s) { out.append(s); }, Cp932ToUtf8);
  PrintReportTokens(tokens, console);
  return out;
}

TEST(TokenStreamTest, TheSummaryIsTheSameReadInPieces) {
  const std::string texts[] = {
      "<?xml version=\"1.0\"?>\n<book isbn=\"4880861561\">\n"
      "<system systemid=\"Tokyo_Setagaya\">\n<status>OK</status>\n"
      "<libkey name=\"Central  Library Annex\">Lendable</libkey>\n"
      "<libkey name=\"Kyodo\">OnLoan</libkey>\n</system>\n</book>",
      // An unclosed name looks ahead to the next name attribute, then the
      // tokens it passed are read again.
      "<r><n name=\"A B C><x systemid=\"S\"><n name=\"D\">ok</n>",
      "<r><n name=\"A B C D E F G H I J K L M N O P",
  };
  for (const std::string& text : texts) {
    // The in-memory stream never refills, so its summary is the measure for the runs in pieces.
    TokenStream whole(text, kSeparators);
    const std::string want = Summary(whole);
    for (std::size_t piece : {1, 2, 3, 11}) {
      SCOPED_TRACE(testing::Message() << text.substr(0, 30) << " piece " << piece);
      TokenStream cut(Pieces(text, piece), kSeparators, piece);
      EXPECT_EQ(Summary(cut), want);
    }
  }
}

}  // namespace
}  // namespace toshokan
