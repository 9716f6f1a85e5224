#include "cli/help_text.h"

#include "base/messages.h"
#include "cli/options.h"
#include "config/setting_table.h"

namespace toshokan {

// The options and the settings come from their tables, as the manual page's
// OPTIONS and ENVIRONMENT do. English is ASCII; the run writes any other
// language in the console's encoding.
std::string HelpText() {
  // TRANSLATORS: --help up to the options; its examples may show Japanese
  // (word東京).
  return _(R"(Usage: toshokan [OPTION...] [wordWORD] [isbnISBN,...] [geoLON,LAT]
                [systemidSYSTEM,...]
       toshokan --help | -h | --version

Asks the library web service which libraries a prefecture has, which
libraries are near a point, and whether books can be borrowed in given
library systems; follows the check until it is complete, then prints an
availability summary.

Each argument is a keyword followed directly by its value (or by "=" and
the value, as in isbn=4334926940):
  word      the prefecture, in kanji, kana or romaji (default:
            Chiba)                            e.g. wordtokyo
  isbn      ISBNs to check, comma-separated   e.g. isbn4880861561,4880862843
  geo       longitude,latitude of a point     e.g. geo139.631363,35.509853
  systemid  library systems, comma-separated  e.g. systemidTokyo_Setagaya
Without arguments the defaults (or the home values of the settings) are
used for every query. A prefecture's name in any usual form is sent in
kanji. A geo pair that looks like latitude first for Japan gets a warning.
Spaces around the commas of an isbn or systemid list, and hyphens and
spaces inside an ISBN, are dropped. An argument without a
keyword is ignored, with a warning that suggests one. The ISBNs and the
systems must fit one check request (255 characters); a longer list is
refused, saying how many ISBNs fit (more go in a reading list, --isbn-file).

Options (each a whole argument; those with a value as NAME=VALUE, and
those that name a number or file also as NAME VALUE; after -- every
argument is a keyword argument):
)") + OptionsHelp() + _(R"(
Settings (environment, or `key = value` lines in the config file; the
environment wins):
)") + SettingsHelp() +
         // TRANSLATORS: --help after the settings, to its end.
         _(R"(A home setup: `systemid = Tokyo_Setagaya` and `geo = 139.64,35.63` in the
config file; the command line's values win over the environment's, which
win over the file's.
Config file: $TOSHOKAN_CONFIG, else $XDG_CONFIG_HOME/toshokan/config (an
absolute XDG_CONFIG_HOME only), else ~/.config/toshokan/config (Windows:
%APPDATA%\toshokan\config). It is refused when a user other than you or
root could change it or its folder (POSIX). A missing setting's message
names the commented config.example installed with the program.
https trusts CURL_CA_BUNDLE, else SSL_CERT_FILE / SSL_CERT_DIR, else the
system's certificates (Windows: the system's certificate store).

Warnings and errors go to stderr, one line each: an ignored argument, a
wrong check digit, each system the service could not check (status Error,
often a mistyped id: the nearest known id is suggested). On a terminal, a
line the output left open (the hint) is ended before them.

The system ids seen in answers are kept for the shell completions in
$XDG_CACHE_HOME/toshokan/systems (~/.cache/toshokan/; Windows:
%LOCALAPPDATA%\toshokan\).

Files written in the current folder (or --dir's): pref0.xml pref0.txt
geo0.xml geo0.txt isbn0.xml isbn0.txt (raw XML answers and their Shift_JIS
text); with --isbn-file also isbn1.xml isbn1.txt and on, one pair per
check, and those an earlier, longer list left beyond them are removed.

Exit status: 0 done, 1 usage or setting error, 2 service unreachable or
broke its contract (a web page or no XML, after the resends of a failure
in passing), 3 local file or output error, 130 interrupted,
129/131/143 ended by SIGHUP/SIGQUIT/SIGTERM, 141 output pipe closed.

More: the manual page (man toshokan) and the README.
)");
}

}  // namespace toshokan
