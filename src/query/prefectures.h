#ifndef TOSHOKAN_QUERY_PREFECTURES_H_
#define TOSHOKAN_QUERY_PREFECTURES_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace toshokan {

/// One of Japan's 47 prefectures, in UTF-8.
struct Prefecture {
  std::string_view name;    // in kanji, whole: 東京都, 北海道
  std::string_view word;    // as the search word is written: 東京, 北海道
  std::string_view kana;    // in hiragana: とうきょう
  std::string_view romaji;  // with ō and ū for the long vowels: tōkyō
  std::string_view suffix;  // the romaji of 都, 府, 県 or 道: to, fu, ken, do
};

/// The 47, in their usual order (north to south).
std::span<const Prefecture> Prefectures();

/// The prefecture `word` (UTF-8) names: its kanji with or without 都, 府
/// or 県 (北海道 only whole), its hiragana or katakana, or its romaji in
/// any ASCII case, with the long vowels as ō/ū, as ou, oo or uu, or short
/// (tokyo, toukyou, oosaka), optionally followed by "-" and the romaji of
/// its suffix (tokyo-to, osaka-fu). Nothing for any other text.
const Prefecture* FindPrefecture(std::string_view word);

}  // namespace toshokan

#endif  // TOSHOKAN_QUERY_PREFECTURES_H_
