#include "retrieval/answers/tokenizer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace toshokan {
namespace {

// strtok's cut, one byte at a time, to hold the fast one against.
std::vector<std::string> CutSlowly(const std::string& text,
                                   const std::string& separators) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    if (separators.find(c) != std::string::npos) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

TEST(TokenizerTest, CutsLikeStrtokAtEveryAlignment) {
  std::mt19937 random(7);
  // Few distinct bytes, so separators fall at every offset of a 16-byte
  // block, and runs of them, and tokens longer than a block.
  const std::string alphabet("ab<>\n \x90\xe7\0", 10);
  for (const std::string separators : {"<>\n", " <>\n"}) {
    for (int round = 0; round < 300; ++round) {
      std::string text(random() % 100, ' ');
      for (char& c : text) {
        c = random() % 4 == 0 ? alphabet[random() % alphabet.size()]
                              : static_cast<char>('c' + random() % 3);
      }
      Tokenizer tokens(text, separators);
      std::vector<std::string> fast;
      std::string_view token;
      while (tokens.Next(&token)) fast.emplace_back(token);
      ASSERT_EQ(fast, CutSlowly(text, separators)) << text;
    }
  }
}

}  // namespace
}  // namespace toshokan
