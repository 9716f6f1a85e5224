/*
 * Tests the catalogue reader, Format, the language choice and the lookup functions built on them.
 * MoFile assembles catalogue bytes in memory, so the reader can be tried on known messages and on
 * cut copies, while one test reads the built-in catalogue. The message language is shared by the
 * whole process, so a listener puts it back to English before each test, and a test that needs
 * Japanese sets it itself.
 */
#include "base/messages.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/message_catalogue.h"
#include "base/message_language.h"

namespace toshokan {
namespace {

// Each test starts in English, whatever a run before it chose: a run takes
// the system's language, which on a Japanese Windows is Japanese.
class EnglishAtEachTestStart : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    SetMessageLanguage(MessageLanguage::kEnglish);
  }
};

// The initialiser runs before main, so the listener is in place when the tests start; nothing
// reads the constant. googletest takes ownership of the appended listener and deletes it.
[[maybe_unused]] const bool kEnglishAtEachTestStart = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EnglishAtEachTestStart);
  return true;
}();

// A catalogue as msgfmt lays it out: the header, the two tables of
// (length, offset) pairs, then the strings, each with its NUL.
std::string MoFile(const std::map<std::string, std::string>& messages) {
  // Low byte first whatever the host's byte order: 28 goes out as 1c 00 00 00.
  auto word = [](std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  };
  const std::uint32_t count = static_cast<std::uint32_t>(messages.size());
  // The seven header words take 28 bytes and each table row eight, so five messages put the second
  // table at 68 and the strings at 108.
  const std::uint32_t originals = 28;
  const std::uint32_t translations = originals + 8 * count;
  std::uint32_t offset = translations + 8 * count;
  std::string head, tables, strings;
  word(head, 0x950412de);
  word(head, 0);
  word(head, count);
  word(head, originals);
  word(head, translations);
  word(head, 0);
  word(head, 0);
  std::string original_table, translation_table;
  // A std::map walks its keys in byte order, as a .mo file must list its originals, and the second
  // loop's same order pairs row n of both tables.
  for (const auto& [from, _] : messages) {
    word(original_table, static_cast<std::uint32_t>(from.size()));
    // Offsets count from the file's start and lengths leave the NUL out: with five messages the
    // empty key is (0, 108) and "apple" (5, 109).
    word(original_table, offset);
    strings += from + '\0';
    offset += static_cast<std::uint32_t>(from.size()) + 1;
  }
  for (const auto& [_, to] : messages) {
    word(translation_table, static_cast<std::uint32_t>(to.size()));
    word(translation_table, offset);
    strings += to + '\0';
    offset += static_cast<std::uint32_t>(to.size()) + 1;
  }
  return head + original_table + translation_table + strings;
}

TEST(MessageCatalogueTest, FindsEachMessageAndNothingElse) {
  // The counted message's explicit length of 10 keeps the NUL inside its key; without it the
  // string would end at "book".
  const std::string bytes = MoFile({{"", "Language: ja\n"},
                                    {"apple", "りんご"},
                                    {std::string("book\0books", 10), "冊"},
                                    {"pear", ""},
                                    {"zebra", "しまうま"}});
  const MessageCatalogue catalogue(bytes);
  EXPECT_EQ(catalogue.size(), 5u);
  EXPECT_EQ(catalogue.Find("apple"), "りんご");
  EXPECT_EQ(catalogue.Find("zebra"), "しまうま");
  EXPECT_EQ(catalogue.Find(std::string("book\0books", 10)), "冊");
  EXPECT_EQ(catalogue.Find("book"), std::nullopt);
  EXPECT_EQ(catalogue.Find("pear"), std::nullopt);  // left untranslated
  EXPECT_EQ(catalogue.Find("plum"), std::nullopt);

  // Damaged data is an empty catalogue, read no further than its end.
  for (std::size_t cut : {0, 5, 27, 40, 100}) {
    // The tables end at 68 and 108 here, so 0, 5 and 27 cut inside the header, 40 inside the first
    // table and 100 inside the second.
    const std::string head = bytes.substr(0, cut);
    const MessageCatalogue damaged(head);
    EXPECT_EQ(damaged.Find("zebra"), std::nullopt) << cut;
  }
}

TEST(MessageCatalogueTest, TheBuiltInOneReads) {
  // Its header is the entry of the empty message.
  const std::optional<std::string_view> header = JapaneseCatalogue().Find("");
  ASSERT_TRUE(header.has_value());
  EXPECT_NE(header->find("Language: ja"), std::string_view::npos);
}

TEST(FormatTest, PlaceholdersInOrderOrByNumber) {
  const struct {
    const char* pattern;
    std::vector<std::string> values;
    const char* out;
  } cases[] = {
      {"%s: %s", {"a", "b"}, "a: b"},
      {"%2$s は %1$s", {"a", "b"}, "b は a"},
      {"100%% of %s", {"x"}, "100% of x"},
      {"%s and %s", {"only"}, "only and %s"},
      {"%3$s", {"a"}, "%3$s"},
      {"%d stays", {"x"}, "%d stays"},
      {"trailing %", {}, "trailing %"},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> views(c.values.begin(), c.values.end());
    std::string out;
    // An initializer_list cannot be made from a vector's run-time size, so each length is spelled
    // out; a row with three values would lose its third.
    switch (views.size()) {
      case 0: out = Format(c.pattern, {}); break;
      case 1: out = Format(c.pattern, {views[0]}); break;
      default: out = Format(c.pattern, {views[0], views[1]}); break;
    }
    EXPECT_EQ(out, c.out) << c.pattern;
  }
}

TEST(MessageLanguageTest, TheLocaleEnvironmentInGettextsOrder) {
  // LC_ALL and LC_MESSAGES each beat LANG, and the first entry of LANGUAGE beats LANG unless the
  // locale is C. An empty variable counts as unset, and "jam" shows that starting with "ja" is not
  // enough.
  const struct {
    std::map<std::string, std::string> env;
    MessageLanguage language;
  } cases[] = {
      {{}, MessageLanguage::kEnglish},
      {{{"LANG", "ja_JP.UTF-8"}}, MessageLanguage::kJapanese},
      {{{"LANG", "ja_JP.eucJP"}}, MessageLanguage::kJapanese},
      {{{"LANG", "jam_JM"}}, MessageLanguage::kEnglish},
      {{{"LANG", "de_DE.UTF-8"}}, MessageLanguage::kEnglish},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "C"}}, MessageLanguage::kEnglish},
      {{{"LANG", "C"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, MessageLanguage::kJapanese},
      {{{"LC_ALL", "C.UTF-8"}, {"LANGUAGE", "ja"}}, MessageLanguage::kEnglish},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja:en"}}, MessageLanguage::kJapanese},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "en_GB:ja"}}, MessageLanguage::kEnglish},
      {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", ""}}, MessageLanguage::kJapanese},
      {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", ""}}, MessageLanguage::kJapanese},
  };
  for (const auto& c : cases) {
    const auto env = [&c](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(LanguageOfLocaleEnvironment(env), c.language)
        << (c.env.count("LANG") ? c.env.at("LANG") : "");
  }
  EXPECT_EQ(ParseLanguageSetting("ja"), LanguageSetting::kJapanese);
  EXPECT_EQ(ParseLanguageSetting(" en "), LanguageSetting::kEnglish);
  EXPECT_EQ(ParseLanguageSetting("auto"), LanguageSetting::kAuto);
  EXPECT_EQ(ParseLanguageSetting("jp"), LanguageSetting::kInvalid);
}

TEST(MessagesTest, EnglishUnlessTheCatalogueHasIt) {
  SetMessageLanguage(MessageLanguage::kEnglish);
  EXPECT_STREQ(P_("%s book", "%s books", 1), "%s book");
  EXPECT_STREQ(P_("%s book", "%s books", 2), "%s books");
  SetMessageLanguage(MessageLanguage::kJapanese);
  // A message the catalogue lacks stays English.
  EXPECT_STREQ(_("no such message, surely"), "no such message, surely");
  SetMessageLanguage(MessageLanguage::kEnglish);
}

}  // namespace
}  // namespace toshokan
