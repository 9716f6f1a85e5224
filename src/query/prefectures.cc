/*
 * Resolves a search word to an entry of one fixed table, or to a null pointer. The lookup first
 * derives two forms of the word, one with katakana folded to hiragana and one with ASCII letters
 * lowered, then tries the entries in table order and stops at the first match. Exact comparisons
 * with the kanji and kana come before the romaji match, which recurses because a long vowel can be
 * typed in several ways. Results point into the table itself, so they stay valid for the whole run
 * and nobody frees them.
 */
#include "query/prefectures.h"

namespace toshokan {
namespace {

// Romaji here must be in lower case, since only the typed word is lowered. A long o or u needs its
// marked letter to accept the other spellings; the double i of niigata is plain text and must be
// typed in full.
constexpr Prefecture kPrefectures[] = {
    {"北海道", "北海道", "ほっかいどう", "hokkaidō", "do"},
    {"青森県", "青森", "あおもり", "aomori", "ken"},
    {"岩手県", "岩手", "いわて", "iwate", "ken"},
    {"宮城県", "宮城", "みやぎ", "miyagi", "ken"},
    {"秋田県", "秋田", "あきた", "akita", "ken"},
    {"山形県", "山形", "やまがた", "yamagata", "ken"},
    {"福島県", "福島", "ふくしま", "fukushima", "ken"},
    {"茨城県", "茨城", "いばらき", "ibaraki", "ken"},
    {"栃木県", "栃木", "とちぎ", "tochigi", "ken"},
    {"群馬県", "群馬", "ぐんま", "gunma", "ken"},
    {"埼玉県", "埼玉", "さいたま", "saitama", "ken"},
    {"千葉県", "千葉", "ちば", "chiba", "ken"},
    {"東京都", "東京", "とうきょう", "tōkyō", "to"},
    {"神奈川県", "神奈川", "かながわ", "kanagawa", "ken"},
    {"新潟県", "新潟", "にいがた", "niigata", "ken"},
    {"富山県", "富山", "とやま", "toyama", "ken"},
    {"石川県", "石川", "いしかわ", "ishikawa", "ken"},
    {"福井県", "福井", "ふくい", "fukui", "ken"},
    {"山梨県", "山梨", "やまなし", "yamanashi", "ken"},
    {"長野県", "長野", "ながの", "nagano", "ken"},
    {"岐阜県", "岐阜", "ぎふ", "gifu", "ken"},
    {"静岡県", "静岡", "しずおか", "shizuoka", "ken"},
    {"愛知県", "愛知", "あいち", "aichi", "ken"},
    {"三重県", "三重", "みえ", "mie", "ken"},
    {"滋賀県", "滋賀", "しが", "shiga", "ken"},
    {"京都府", "京都", "きょうと", "kyōto", "fu"},
    {"大阪府", "大阪", "おおさか", "ōsaka", "fu"},
    {"兵庫県", "兵庫", "ひょうご", "hyōgo", "ken"},
    {"奈良県", "奈良", "なら", "nara", "ken"},
    {"和歌山県", "和歌山", "わかやま", "wakayama", "ken"},
    {"鳥取県", "鳥取", "とっとり", "tottori", "ken"},
    {"島根県", "島根", "しまね", "shimane", "ken"},
    {"岡山県", "岡山", "おかやま", "okayama", "ken"},
    {"広島県", "広島", "ひろしま", "hiroshima", "ken"},
    {"山口県", "山口", "やまぐち", "yamaguchi", "ken"},
    {"徳島県", "徳島", "とくしま", "tokushima", "ken"},
    {"香川県", "香川", "かがわ", "kagawa", "ken"},
    {"愛媛県", "愛媛", "えひめ", "ehime", "ken"},
    {"高知県", "高知", "こうち", "kōchi", "ken"},
    {"福岡県", "福岡", "ふくおか", "fukuoka", "ken"},
    {"佐賀県", "佐賀", "さが", "saga", "ken"},
    {"長崎県", "長崎", "ながさき", "nagasaki", "ken"},
    {"熊本県", "熊本", "くまもと", "kumamoto", "ken"},
    {"大分県", "大分", "おおいた", "ōita", "ken"},
    {"宮崎県", "宮崎", "みやざき", "miyazaki", "ken"},
    {"鹿児島県", "鹿児島", "かごしま", "kagoshima", "ken"},
    {"沖縄県", "沖縄", "おきなわ", "okinawa", "ken"},
};

constexpr std::string_view kLongO = "ō";
constexpr std::string_view kLongU = "ū";

// Katakana is hiragana moved up by 0x60 code points; both are three bytes
// of UTF-8 (U+3041..U+3096 and U+30A1..U+30F6).
std::string HiraganaOf(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char a = static_cast<unsigned char>(text[i]);
    if (a == 0xE3 && i + 2 < text.size()) {
      unsigned code = ((a & 0x0F) << 12) |
                      ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                      (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      // コ is U+30B3 and becomes U+3053, こ. The long mark ー (U+30FC) lies outside the range and
      // stays, so トーキョー does not equal とうきょう.
      if (code >= 0x30A1 && code <= 0x30F6) code -= 0x60;
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
      i += 3;
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Bytes above 0x7F pass through unchanged, which keeps the UTF-8 of ō and ū intact.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

// Whether `typed` (ASCII already in lower case) spells `romaji`, each long
// vowel of which may be typed as itself, doubled (oo, uu), as ou, or short.
bool SpellsRomaji(std::string_view typed, std::string_view romaji) {
  // Both texts must run out together: "osakaa" still has an "a" left here and fails.
  if (romaji.empty()) return typed.empty();
  struct LongVowel {
    std::string_view mark;
    std::string_view forms;  // as it may be typed, '|' between
  };
  static constexpr LongVowel kLongVowels[] = {{kLongO, "ō|ou|oo|o"},
                                              {kLongU, "ū|uu|u"}};
  for (const LongVowel& vowel : kLongVowels) {
    if (!romaji.starts_with(vowel.mark)) continue;
    const std::string_view rest = romaji.substr(vowel.mark.size());
    std::string_view forms = vowel.forms;
    while (!forms.empty()) {
      std::size_t bar = forms.find('|');
      std::string_view form = forms.substr(0, bar);
      // When the rest does not fit after this form, the loop goes on to the next one. For "ooita"
      // the form "oo" is taken and "ita" is left to match.
      if (typed.starts_with(form) &&
          SpellsRomaji(typed.substr(form.size()), rest)) {
        return true;
      }
      forms = bar == std::string_view::npos ? std::string_view()
                                            : forms.substr(bar + 1);
    }
    return false;
  }
  // The empty check must come first, as front() and substr(1) need a character.
  return !typed.empty() && typed.front() == romaji.front() &&
         SpellsRomaji(typed.substr(1), romaji.substr(1));
}

}  // namespace

std::span<const Prefecture> Prefectures() { return kPrefectures; }

const Prefecture* FindPrefecture(std::string_view word) {
  if (word.empty()) return nullptr;
  const std::string kana = HiraganaOf(word);
  std::string lower;
  for (char c : word) lower += AsciiLower(c);
  for (const Prefecture& prefecture : kPrefectures) {
    if (word == prefecture.name || word == prefecture.word ||
        kana == prefecture.kana) {
      return &prefecture;
    }
    // Starts again from the whole word for each entry, because the suffix differs: "tokyo-fu"
    // keeps its "-fu" at 東京 and fails there, and at 京都 the remaining "tokyo" does not spell kyōto.
    std::string_view typed = lower;
    const std::string tail = "-" + std::string(prefecture.suffix);
    if (typed.ends_with(tail)) typed.remove_suffix(tail.size());
    if (SpellsRomaji(typed, prefecture.romaji)) return &prefecture;
  }
  return nullptr;
}

}  // namespace toshokan
