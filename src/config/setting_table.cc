/*
 * Holds the settings as constant rows and renders the settings part of --help from them. A row is
 * plain data plus pointers: ReadSetting in settings.cc finds the value, switches on the row's type
 * and then stores it through text, count or choose. The texts are only marked with N_ here and are
 * looked up with _ when they are rendered. WithDefault runs after that lookup, so a translation
 * has to keep "{default}" as it is.
 */
#include "config/setting_table.h"

#include <algorithm>

#include "base/messages.h"

// The rows of the settings table. A new setting is one row here and a field
// of Settings; the config file's keys, --help, the manual page's ENVIRONMENT
// and doc/config.example follow.

namespace toshokan {
namespace {

// A word's position is the index handed to the row's choose function, so a new word needs an entry
// at the same place in that function's kByIndex. ReadSetting compares whole words exactly: "SJIS"
// is refused.
constexpr std::string_view kEncodings[] = {"auto", "sjis", "utf-8"};
// Tied by position to the kByIndex of the lang row in the same way: "ja" is index 1 in both.
constexpr std::string_view kLanguages[] = {"auto", "ja", "en"};

// Members left out keep the defaults of SettingDefinition, so the geo row, which names no type, is
// an optional kText. Row order is also the order in which LoadSettings reads settings of one type,
// and so decides which of two bad ones is reported. A key may hold only a to z and '_', at most 40
// characters, or ParseConfigFile calls it malformed before looking it up. A kCount row must set
// count and a kChoice row choose, as ReadSetting uses them without a null test. The strings must
// be literals, because their data() is passed on as a C string.
constexpr SettingDefinition kSettings[] = {
    {.env = "TOSHOKAN_APPKEY",
     .key = "appkey",
     .what = N_("application key"),
     .required = true,
     .check = AppKeyProblem,
     .text = &Settings::appkey,
     .help = N_("application key, 32 lowercase\n"
             "hex characters (required)"),
     .manual = N_(R"roff(Required: the application key, 32 lowercase hexadecimal characters.
It is sent to the service only and never appears in any output.
)roff"),
     .example_comment =
         "Required: your application key, 32 lowercase hexadecimal characters.",
     .example = "0123456789abcdef0123456789abcdef"},
    {.env = "TOSHOKAN_BASE_URL",
     .key = "base_url",
     .what = N_("base address"),
     .required = true,
     .check = BaseUrlProblem,
     .text = &Settings::base_url,
     .help = N_("service address, http:// or\n"
             "https://, host, optional port\n"
             "and path (required)"),
     .manual = N_(R"roff(Required: the service's address,
.B http://
or
.BR https:// ,
a host, an optional port and an optional path (for a gateway or proxy in
front of the service; no empty segment), without a query or fragment.
One trailing
.B /
is dropped.
)roff"),
     .example_comment =
         "Required: the service's address, http:// or https://, a host, an "
         "optional\n"
         "port and an optional path (for a gateway or proxy; no empty "
         "segment).",
     .example = "http://127.0.0.1:8080"},
    // Waits shorter than the public service's rules allow are for a service
    // on this machine only, so that tests run in seconds.
    {.env = "TOSHOKAN_POLL_INTERVAL_MS",
     .key = "poll_interval_ms",
     .what = N_("poll interval"),
     .type = SettingType::kCount,
     .fallback = "10000",
     .min = 0,
     .max = 86400000,
     .local_floor = 10000,  // its refusal has always named no unit
     .count = &Settings::poll_interval_ms,
     .help = N_("wait between polls ({default};\n"
             "lower only on this machine)"),
     .manual = N_(R"roff(The wait before each repeated check, in milliseconds; default {default}.
A lower value is accepted only for a service on this machine
.RB ( localhost ,
127.0.0.0/8,
.BR [::1] ).
)roff"),
     .example_comment =
         "Milliseconds to wait before asking again while a check is running. "
         "Lower\n"
         "than 10000 only for a service on this machine."},
    {.env = "TOSHOKAN_CONSOLE_ENCODING",
     .key = "console_encoding",
     .what = N_("console encoding"),
     .type = SettingType::kChoice,
     .fallback = "auto",
     .choices = kEncodings,
     .choose =
         [](Settings& s, std::size_t index) {
           // In the order of kEncodings.
           constexpr ConsoleEncoding kByIndex[] = {ConsoleEncoding::kAuto,
                                                   ConsoleEncoding::kShiftJis,
                                                   ConsoleEncoding::kUtf8};
           // The index is the position ReadSetting found in row.choices, so it is in range as long
           // as kByIndex is as long as kEncodings. "utf-8" is found at 2 and gives kUtf8.
           s.console_encoding = kByIndex[index];
         },
     .help = N_("auto, sjis or utf-8 ({default})"),
     .manual = N_(R"roff(.B auto
(default),
.B sjis
or
.BR utf\-8 .
.B auto
is Shift_JIS when the locale's character set is Shift_JIS or CP932 and
UTF\-8 otherwise.
On Windows a console shows the text right in any code page, and redirected
output is UTF\-8 when the console's output code page is 65001, Shift_JIS
otherwise.
)roff"),
     .example_comment =
         "How text is written to the console: auto, sjis or utf-8. auto is "
         "Shift_JIS\n"
         "when the locale is a Shift_JIS one and UTF-8 otherwise; on Windows "
         "it\n"
         "follows the console's output code page."},
    {.env = "TOSHOKAN_CONNECT_TIMEOUT_S",
     .key = "connect_timeout_s",
     .what = N_("connect timeout"),
     .type = SettingType::kCount,
     .fallback = "30",
     .min = 1,
     .max = 86400,
     .count = &Settings::connect_timeout_s,
     .help = N_("connect timeout ({default})"),
     .manual = N_("Seconds to wait for a connection; default {default}.\n"),
     .example_comment = "Seconds to wait for a connection."},
    {.env = "TOSHOKAN_STALL_TIMEOUT_S",
     .key = "stall_timeout_s",
     .what = N_("stall timeout"),
     .type = SettingType::kCount,
     .fallback = "60",
     .min = 1,
     .max = 86400,
     .count = &Settings::stall_timeout_s,
     .help = N_("no byte for this long fails a\n"
             "request ({default})"),
     .manual = N_("A request that receives no byte for this many seconds fails; "
               "default {default}.\n"),
     .example_comment =
         "A request that receives no byte for this many seconds fails."},
    // Up to a tebibyte: the byte count fits 64 bits on every platform.
    {.env = "TOSHOKAN_MAX_ANSWER_MB",
     .key = "max_answer_mb",
     .what = N_("answer size limit"),
     .type = SettingType::kCount,
     .fallback = "1024",
     .min = 1,
     .max = 1048576,
     .count = &Settings::max_answer_mb,
     .help = N_("largest answer, MiB ({default})"),
     .manual = N_(R"roff(The largest answer accepted, in MiB; default {default}.
An answer announced or grown past it fails (exit 2).
)roff"),
     .example_comment = "The largest answer accepted, in MiB."},
    {.env = "TOSHOKAN_CHECK_TIMEOUT_S",
     .key = "check_timeout_s",
     .what = N_("check time limit"),
     .type = SettingType::kCount,
     .fallback = "900",
     .min = 0,
     .max = 604800,
     .count = &Settings::check_timeout_s,
     .help = N_("longest a check may run\n"
             "({default}; 0: no limit)"),
     .manual = N_(R"roff(The longest a check may run, in seconds; default {default}, 0 for no limit.
A check still running after that long fails (exit 2); the files are kept.
)roff"),
     .example_comment =
         "Seconds a check may run before it fails; 0 for no limit."},
    {.env = "TOSHOKAN_RETRIES",
     .key = "retries",
     .what = N_("retries"),
     .type = SettingType::kCount,
     .fallback = "2",
     .min = 0,
     .max = 10,
     .count = &Settings::retries,
     .help = N_("resends of a request that\n"
             "failed in passing ({default})"),
     .manual = N_(R"roff(How often a request that failed in passing is sent again; default {default}, 0 for
never.
Such a failure is an HTTP status 429, 502, 503 or 504, a refused
connection, or a connection reset or closed before any byte of the answer.
)roff"),
     .example_comment =
         "How often a request that failed in passing (HTTP 429, 502, 503, 504, "
         "a\n"
         "refused or reset connection) is sent again; 0 for never."},
    {.env = "TOSHOKAN_RETRY_DELAY_MS",
     .key = "retry_delay_ms",
     .what = N_("retry delay"),
     .type = SettingType::kCount,
     .fallback = "2000",
     .min = 0,
     .max = 600000,
     .local_floor = 2000,
     .floor_unit = "ms",
     .count = &Settings::retry_delay_ms,
     .help = N_("first wait before a resend,\n"
             "then doubled ({default})"),
     .manual = N_(R"roff(The wait before the first resend, in milliseconds, doubled before each
further one but never past 60 seconds by the doubling (a delay set longer
stays as set); default {default}.
A
.B Retry\-After
of up to 60 seconds from the service is waited instead; a longer one only
when it ends within the check time limit (counted, for the prefecture and
geocode requests, from the request's first try; without a limit, within 900
seconds), else the request fails at once (exit 2), naming the wait the
service asked for.
Every wait before a resend counts against the check time limit: one that
would end after it is not waited, and the request fails (exit 2).
Lower than 2000 only for a service on this machine.
)roff"),
     .example_comment =
         "Milliseconds to wait before the first resend, doubled before each "
         "further\n"
         "one up to a minute. A Retry-After the service gives is waited "
         "instead, but\n"
         "not past the check time limit. Lower than 2000 only for a service on "
         "this\n"
         "machine."},
    // Not set: the minutes of --watch.
    {.env = "TOSHOKAN_WATCH_INTERVAL_S",
     .key = "watch_interval_s",
     .what = N_("watch interval"),
     .type = SettingType::kCount,
     .min = 1,
     .max = 86400,
     .local_floor = 600,
     .floor_unit = "s",
     .count = &Settings::watch_interval_s,
     .help = N_("between --watch rounds\n"
             "(--watch's minutes)"),
     .manual = N_(R"roff(The wait between the rounds of
.BR \-\-watch ,
in seconds, instead of its minutes.
Lower than 600 only for a service on this machine.
)roff"),
     .example_comment =
         "Seconds between the rounds of --watch, instead of its minutes. Lower "
         "than\n"
         "600 only for a service on this machine.",
     .example = "3600"},
    // The reader's home: values the command line may leave out.
    {.env = "TOSHOKAN_SYSTEMID",
     .key = "systemid",
     .what = N_("home systems"),
     .check = HomeSystemIdProblem,
     .text = &Settings::home_systemid,
     .help = N_("home systems, when the command\n"
             "line gives no systemid, --near\n"
             "or --all-systems"),
     .manual = N_(R"roff(Home systems: a
.B systemid
value used when the command line gives no
.BR systemid ,
.B \-\-near
or
.BR \-\-all\-systems .
)roff"),
     .example_comment =
         "Your home: the values a run uses where the command line gives "
         "none (the\n"
         "environment's TOSHOKAN_SYSTEMID, TOSHOKAN_GEO, TOSHOKAN_WORD and "
         "TOSHOKAN_NEAR\n"
         "win over these). Home systems, used without systemid, --near or "
         "--all-systems.",
     .example = "Tokyo_Setagaya"},
    {.env = "TOSHOKAN_GEO",
     .key = "geo",
     .what = N_("home point"),
     .check = HomeGeoProblem,
     .text = &Settings::home_geo,
     .help = N_("home point, when no geo"),
     .manual = N_(R"roff(Home point: a
.B geo
value used when the command line gives none.
)roff"),
     .example_comment = "Home point (longitude,latitude), used without geo.",
     .example = "139.64,35.63"},
    {.env = "TOSHOKAN_WORD",
     .key = "word",
     .what = N_("home prefecture"),
     .check = HomeWordProblem,
     .text = &Settings::home_word,
     .help = N_("home prefecture, when no word"),
     .manual = N_(R"roff(Home prefecture: a
.B word
value used when the command line gives none.
)roff"),
     .example_comment = "Home prefecture, used without word.",
     .example = "tokyo"},
    {.env = "TOSHOKAN_NEAR",
     .key = "near",
     .what = N_("nearest systems"),
     .type = SettingType::kCount,
     .min = 1,
     .max = 20,
     .count = &Settings::home_near,
     .help = N_("as --near=N when no systemid\n"
             "is given (a home systemid\n"
             "wins; --systems ignores it)"),
     .manual = N_(R"roff(As
.BI \-\-near= N
when the command line gives none of
.BR systemid ,
.B \-\-near
and
.BR \-\-all\-systems ;
a home
.B systemid
wins over it, and
.B \-\-systems
ignores it.
The home values are checked as the same values on the command line are
(the same limits; the message names the file and line, or the variable).
A value on the command line wins over the environment, which wins over the
file, and a home value never makes a conflict.
)roff"),
     .example_comment =
         "As --near=N when the command line names no systems; a home "
         "systemid wins.",
     .example = "3"},
    // TOSHOKAN_LANG is read once more before the settings, so that their
    // own messages speak the language it forces.
    {.env = "TOSHOKAN_LANG",
     .key = "lang",
     .what = N_("language"),
     .type = SettingType::kChoice,
     .fallback = "auto",
     .choices = kLanguages,
     .choose =
         [](Settings& s, std::size_t index) {
           // In the order of kLanguages.
           constexpr LanguageSetting kByIndex[] = {LanguageSetting::kAuto,
                                                   LanguageSetting::kJapanese,
                                                   LanguageSetting::kEnglish};
           // "en" is found at 2 and gives kEnglish. When the setting is not given, this function
           // is not called: fallback is only text to show, and the field keeps the value Settings
           // starts with, so the two must agree.
           s.language = kByIndex[index];
         },
     .help = N_("language of the messages: auto,\n"
                "ja or en ({default})"),
     .manual = N_(R"roff(The language of the messages:
.B auto
(default),
.B ja
(Japanese) or
.B en
(English).
.B auto
is Japanese under a Japanese locale (see
.B LANGUAGE
below; on Windows a Japanese user interface language or console code page
932) and English otherwise.
The lines the service's answers are printed as, the files, the JSON
document and
.B \-\-version
are the same in every language.
.B \-\-help
follows this variable and the locale, never the config file.
)roff"),
     .example_comment =
         "The language of the messages: auto, ja or en. auto is Japanese "
         "under a\n"
         "Japanese locale and English otherwise."},
};

}  // namespace

// The span views a constant array with static storage, so it and references to its rows stay valid
// for the whole run.
std::span<const SettingDefinition> SettingTable() { return kSettings; }

// The separator is chosen before each word but the first. With three choices, i = 1 gets the comma
// and i = 2, where i + 1 equals the size, gets " or ". Two choices are joined by " or " alone, a
// single one stands by itself, and an empty list gives an empty string.
std::string ChoicesInWords(std::span<const std::string_view> choices) {
  std::string words;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // TRANSLATORS: between the last two choices ("auto, sjis or utf-8"),
    // then between the others.
    if (i > 0) words += i + 1 == choices.size() ? _(" or ") : _(", ");
    words += choices[i];
  }
  return words;
}

// Copies the text in one pass, swapping in the fallback as it goes: "connect timeout ({default})"
// with the fallback "30" becomes "connect timeout (30)". The inserted text is not searched again,
// so a fallback can't cause an endless loop. A row with an empty fallback, such as
// watch_interval_s, would simply lose the placeholder, which is why its texts name no default.
std::string WithDefault(std::string_view text, const SettingDefinition& row) {
  constexpr std::string_view kPlaceholder = "{default}";
  std::string out;
  for (;;) {
    std::size_t at = text.find(kPlaceholder);
    // When nothing is found, at is npos and substr takes all that is left, so the tail is copied
    // before the return below.
    out += text.substr(0, at);
    if (at == std::string_view::npos) return out;
    out += row.fallback;
    // Skips the text just copied and the placeholder's 9 characters. In "wait between polls
    // ({default};" the placeholder is at 20, so 29 characters go and ";" is left for the next
    // round.
    text.remove_prefix(at + kPlaceholder.size());
  }
}

// Lays out three columns: variable, config key, help text. Further lines of a help text are
// indented to the third column. Only the first two columns are padded, and they are plain ASCII,
// so the width of translated characters does not disturb the alignment. The result ends in a
// newline.
std::string SettingsHelp() {
  // Counted from 0. The longest variable, TOSHOKAN_CONNECT_TIMEOUT_S, takes 26 characters after an
  // indent of 2, which leaves exactly one space before the key.
  constexpr std::size_t kKeyColumn = 29;
  // The longest key, connect_timeout_s, ends at 29 + 17 = 46, which leaves two spaces. On a
  // terminal of 80 columns a help line has 32 left, so texts in the table are broken by hand to
  // fit.
  constexpr std::size_t kHelpColumn = 48;
  std::string text;
  for (const SettingDefinition& row : kSettings) {
    std::string line = "  " + std::string(row.env);
    // Taking the larger of the two sizes means resize can only lengthen the line. A name too long
    // for its column is not cut but followed by one space, and its key moves to the right: a line
    // of 30 characters grows to 31.
    line.resize(std::max(kKeyColumn, line.size() + 1), ' ');
    line += row.key;
    // The same padding for the key: appkey ends at 35 and gets 13 spaces.
    line.resize(std::max(kHelpColumn, line.size() + 1), ' ');
    // Kept in a named string because rest below is a view into it and must not outlive it. The
    // message is looked up before the default goes in, since the catalogue knows the text with its
    // placeholder.
    const std::string help = WithDefault(_(row.help.data()), row);
    std::string_view rest = help;
    // The body runs at least once, so a row with an empty help text would still list its variable
    // and key. Help texts carry no final newline: one would add a line of blanks.
    for (;;) {
      std::size_t end = rest.find('\n');
      // On the first round line holds the variable and the key, on later rounds only the indent.
      // With end at npos, substr takes the rest of the text as the last line.
      text += line + std::string(rest.substr(0, end)) + "\n";
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
      // Replaces the whole line, names included, with 48 spaces. Further lines therefore start at
      // the help column even if a long name pushed the first one to the right.
      line.assign(kHelpColumn, ' ');
    }
  }
  return text;
}

}  // namespace toshokan
