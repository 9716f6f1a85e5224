#include "run/unchecked_systems.h"

#include <set>

#include "base/run_error.h"
#include "retrieval/http/client_message.h"
#include "retrieval/storage/stored_answer.h"

namespace toshokan {

std::vector<std::string> SystemsNotChecked(const XmlEvents& events) {
  std::vector<std::string> found;
  std::set<std::string> seen;
  CheckAnswerSteps steps;
  steps.system_end = [&](const CheckedSystem& system) {
    if (system.status == "Error" && system.systemid &&
        seen.insert(*system.systemid).second) {
      found.push_back(*system.systemid);
    }
  };
  ScanCheckAnswer(events, steps);
  return found;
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
  return "the service could not check system " + ServiceTextForMessage(systemid) +
         "; is the id right? toshokan --systems wordPREFECTURE lists the ids";
}

void WarnOfSystemsNotChecked(const std::string& xml_file,
                             const std::function<void(std::string_view)>& err) {
  for (const std::string& systemid : SystemsNotChecked(xml_file)) {
    err("toshokan: " + SystemNotCheckedWarning(systemid) + "\n");
  }
}

}  // namespace toshokan
