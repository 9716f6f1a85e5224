#include "run/known_systems.h"

#include <algorithm>
#include <set>

#include "base/edit_distance.h"
#include "base/messages.h"
#include "base/run_error.h"
#include "query/prefectures.h"
#include "retrieval/answers/library_answers.h"
#include "retrieval/http/client_message.h"
#include "run/unchecked_systems.h"

namespace toshokan {
namespace {

constexpr std::size_t kFarthestSuggestion = 3;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

std::string Lowered(std::string_view text) {
  std::string lower;
  for (char c : text) lower += AsciiLower(c);
  return lower;
}

// The prefecture a system lies in: the one its name begins with, else the
// one its id's first part names (Tokyo_...).
const Prefecture* PrefectureOf(const KnownSystem& system) {
  for (const Prefecture& prefecture : Prefectures()) {
    if (std::string_view(system.systemname).starts_with(prefecture.name)) {
      return &prefecture;
    }
  }
  return FindPrefecture(
      std::string_view(system.systemid).substr(0, system.systemid.find('_')));
}

}  // namespace

std::vector<KnownSystem> SystemsOfAnswer(const std::string& xml_file) {
  std::vector<KnownSystem> systems;
  std::set<std::string> seen;
  try {
    ForEachLibrary(xml_file, [&](ListedLibrary& library) {
      if (!library.systemid || library.systemid->empty()) return;
      if (!seen.insert(*library.systemid).second) return;
      systems.push_back({*library.systemid, library.systemname
                                                ? *library.systemname
                                                : std::string()});
    });
  } catch (const RunError&) {
    // An answer that is no list names what it named before it broke off.
  }
  return systems;
}

std::string UnknownSystemLine(std::string_view systemid,
                              const std::vector<KnownSystem>& known) {
  const std::string lower = Lowered(systemid);
  const KnownSystem* nearest = nullptr;
  std::size_t best = kFarthestSuggestion + 1;
  for (const KnownSystem& system : known) {
    if (system.systemid == systemid) {
      // The lists know it as typed: the service itself could not ask it.
      return SystemNotCheckedWarning(systemid);
    }
  }
  for (const KnownSystem& system : known) {
    if (Lowered(system.systemid) == lower) {
      // TRANSLATORS: the id as typed, then as the service spells it.
      return Format(_("system %1$s is spelt %2$s in the service's lists (sent as typed)"),
                    {PrintableLine(systemid), PrintableLine(system.systemid)});
    }
  }
  for (const KnownSystem& system : known) {
    std::size_t distance = EditDistance(systemid, system.systemid);
    if (distance < best ||
        (distance == best && nearest && system.systemid < nearest->systemid)) {
      best = distance;
      nearest = &system;
    }
  }
  if (nearest == nullptr) return SystemNotCheckedWarning(systemid);
  // TRANSLATORS: the id as typed, then the nearest id the service knows.
  return Format(_("no system %1$s (did you mean %2$s?)"),
                {PrintableLine(systemid), PrintableLine(nearest->systemid)});
}

std::optional<std::string> PlaceHint(std::string_view word,
                                      const std::vector<KnownSystem>& known) {
  if (word.empty() || FindPrefecture(word)) return std::nullopt;
  const std::string lower = Lowered(word);
  for (const KnownSystem& system : known) {
    const Prefecture* prefecture = PrefectureOf(system);
    if (prefecture == nullptr) continue;
    std::string_view place = system.systemname;
    if (place.starts_with(prefecture->name)) {
      place.remove_prefix(prefecture->name.size());
    } else {
      place = {};
    }
    std::size_t underscore = system.systemid.find('_');
    const std::string id_place =
        underscore == std::string::npos
            ? std::string()
            : Lowered(std::string_view(system.systemid).substr(underscore + 1));
    if (place.find(word) != std::string_view::npos ||
        id_place.find(lower) != std::string::npos) {
      // TRANSLATORS: the search word as typed (a place), then twice the
      // prefecture it lies in: "世田谷 is in 東京; use word東京".
      return Format(_("%1$s is in %2$s; use word%2$s"),
                    {PrintableLine(word), prefecture->word});
    }
  }
  return std::nullopt;
}

std::string NoLibraryForWordLine(std::string_view xml_file) {
  // TRANSLATORS: the answer file (pref0.xml). A translation may show the
  // prefectures in its own script (word東京, word千葉); both are taken.
  return Format(_("%s lists no library for this search word; word takes a "
                  "prefecture's name, as wordtokyo or wordchiba"),
                {xml_file});
}

}  // namespace toshokan
