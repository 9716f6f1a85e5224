#ifndef TOSHOKAN_CLI_COLOUR_CHOICE_H_
#define TOSHOKAN_CLI_COLOUR_CHOICE_H_

#include <functional>

#include "cli/options.h"
#include "config/settings.h"

namespace toshokan {

/// Whether the status words are coloured. `auto` colours only a terminal,
/// and not when NO_COLOR holds any text or TERM is "dumb"; `always` colours
/// redirected output too; `never` never. On a terminal `switch_on` readies it and may say no.
bool ColourStatusWords(ColorChoice choice, const EnvironmentLookup& env,
                       bool out_is_terminal,
                       const std::function<bool()>& switch_on);

}  // namespace toshokan

#endif  // TOSHOKAN_CLI_COLOUR_CHOICE_H_
