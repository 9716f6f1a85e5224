#include "run/unchecked_systems.h"

#include <set>

#include "base/run_error.h"
#include "retrieval/http/client_message.h"
#include "retrieval/storage/stored_answer.h"

namespace toshokan {
namespace {

using Kind = XmlEvent::Kind;

constexpr std::string_view kNotChecked = "Error";

}  // namespace

std::vector<std::string> SystemsNotChecked(const XmlEvents& events) {
  std::vector<std::string> found;
  std::set<std::string> seen;
  int depth = 0;
  int book_depth = 0;    // 0: not in a book
  int system_depth = 0;  // 0: not in a system
  bool has_systemid = false;
  std::string systemid;
  bool in_status = false;
  bool status_seen = false;  // of two status elements, the first counts
  std::string status;
  for (;;) {
    const XmlEvent& event = events();
    switch (event.kind) {
      case Kind::kStartElement:
        ++depth;
        if (book_depth == 0) {
          if (event.name == "book") book_depth = depth;
        } else if (system_depth == 0) {
          if (event.name == "system") {
            system_depth = depth;
            const std::string* id = event.Attribute("systemid");
            has_systemid = id != nullptr;
            systemid = has_systemid ? *id : std::string();
            status.clear();
            status_seen = false;
          }
        } else if (depth == system_depth + 1 && event.name == "status" &&
                   !status_seen) {
          in_status = true;
          status_seen = true;
        }
        break;
      case Kind::kText:
        // Only "Error" counts: no need to hold more of a longer text.
        if (in_status && depth == system_depth + 1 &&
            status.size() <= kNotChecked.size()) {
          status.append(event.text.substr(0, kNotChecked.size() + 1));
        }
        break;
      case Kind::kEndElement:
        if (in_status && depth == system_depth + 1) in_status = false;
        if (system_depth != 0 && depth == system_depth) {
          if (status == kNotChecked && has_systemid && seen.insert(systemid).second) {
            found.push_back(systemid);
          }
          system_depth = 0;
        }
        if (depth == book_depth) book_depth = 0;
        --depth;
        break;
      case Kind::kEndOfDocument:
        return found;
    }
  }
}

std::vector<std::string> SystemsNotChecked(const std::string& xml_file) {
  StoredAnswer answer(xml_file);
  try {
    return SystemsNotChecked([&answer]() -> const XmlEvent& { return answer.Next(); });
  } catch (const RunError& error) {
    // The summary reads the text copy whatever the XML is like; a broken
    // answer is no reason to end a run that stopped nothing before.
    if (error.status() != kExitService) throw;
    return {};
  }
}

std::string SystemNotCheckedWarning(std::string_view systemid) {
  return "the service could not check system " + PrintableLine(systemid) +
         "; is the id right? toshokan --systems wordPREFECTURE lists the ids";
}

void WarnOfSystemsNotChecked(const std::string& xml_file,
                             const std::function<void(std::string_view)>& err) {
  for (const std::string& systemid : SystemsNotChecked(xml_file)) {
    err("toshokan: " + SystemNotCheckedWarning(systemid) + "\n");
  }
}

}  // namespace toshokan
