/*
 * Turns the settings table into two documents: the roff text of the manual's environment section
 * and the commented example config file. Both walk SettingTable in its order, so a row added there
 * shows up in each. The manual text goes through the message lookup and has its defaults filled
 * in, while the example file is joined from the plain strings and reads the same in every
 * language.
 */
#include "config/setting_docs.h"

#include <string_view>

#include "base/messages.h"
#include "config/setting_table.h"

namespace toshokan {
namespace {

// The variables that are no setting of the table: they are read where they
// are used, or by the libraries.
constexpr const char* kOtherVariables = N_(R"roff(.TP
.B TOSHOKAN_CONFIG
The config file to read instead of the usual one.
.TP
.BR XDG_CONFIG_HOME ", " HOME
Where the config file is looked for (see
.BR FILES );
a relative
.B XDG_CONFIG_HOME
is ignored.
.TP
.B XDG_CACHE_HOME
Where the systems seen are kept (see
.BR FILES );
a relative one is ignored.
.TP
.B CURL_CA_BUNDLE
A file of certificate authorities to trust for
.B https://
instead of the system's, for example a company's own.
.TP
.BR SSL_CERT_FILE ", " SSL_CERT_DIR
The same, a file or a directory, used when
.B CURL_CA_BUNDLE
is not set.
Certificates and host names are always checked; on Windows the system's
certificate store is used instead.
.TP
.BR http_proxy ", " https_proxy ", " no_proxy
The proxy to use and the hosts to reach without it.
On Windows the system's proxy settings apply instead.
.TP
.B NO_COLOR
Any text in it keeps
.B \-\-color=auto
from colouring.
.TP
.B TERM
.B dumb
keeps
.B \-\-color=auto
from colouring, as it keeps the progress line away.
.TP
.BR LC_ALL ", " LC_CTYPE ", " LANG
The locale, whose character set decides how the search word is read and
which console encoding
.B auto
picks.
.TP
.BR LANGUAGE ", " LC_MESSAGES
The language of the messages when
.B TOSHOKAN_LANG
is
.BR auto :
the first of
.BR LC_ALL ,
.B LC_MESSAGES
and
.B LANG
that is set names the locale, and
.BR LANGUAGE ,
when set, the language before it, except under a C or POSIX locale.
Japanese (such as
.BR ja_JP.UTF\-8 )
gets Japanese, every other language English.
)roff");

// Puts "# " before each piece between newlines, so "a\n\nb" becomes "# a\n#\n# b\n". The text
// should not end in a newline, which would add one more "#" line.
std::string CommentLines(std::string_view text) {
  std::string out;
  for (;;) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    out += line.empty() ? "#\n" : "# " + std::string(line) + "\n";
    if (end == std::string_view::npos) return out;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::string ManualEnvironmentSection() {
  std::string text =
      _("Each setting may also stand in the config file under the key shown; "
        "the\n"
        "environment wins.\n"
        "Surrounding white space of a value is dropped.\n");
  for (const SettingDefinition& row : SettingTable()) {
    // .BR alternates bold and roman, so the variable and the key come out bold; the quotes keep
    // the space before the parenthesis. A row's manual text must end in a newline, or the next .TP
    // would not start its own line.
    text += ".TP\n.BR " + std::string(row.env) + " \" (\" " +
            std::string(row.key) + " )\n" + WithDefault(_(row.manual.data()), row);
  }
  return text + _(kOtherVariables);
}

// An unedited copy sets nothing, because ParseConfigFile skips lines that start with '#'.
std::string ExampleConfig() {
  std::string text = CommentLines(
      "toshokan's config file: an example.\n"
      "\n"
      "Copy it to ~/.config/toshokan/config (or "
      "$XDG_CONFIG_HOME/toshokan/config;\n"
      "on Windows %APPDATA%\\toshokan\\config), or name any file in "
      "TOSHOKAN_CONFIG,\n"
      "then remove the \"# \" in front of the settings you want.\n"
      "\n"
      "Lines are \"key = value\"; blank lines and lines starting with # are "
      "ignored.\n"
      "An environment variable (TOSHOKAN_ and the key in capitals) wins over "
      "the\n"
      "file. The file holds your application key: keep it readable by you "
      "only\n"
      "(chmod 600). A file or folder others can write is refused (POSIX).");
  for (const SettingDefinition& row : SettingTable()) {
    // poll_interval_ms has no example and shows its fallback, 10000; watch_interval_s has no
    // fallback and shows its example, 3600.
    std::string_view value = row.example.empty() ? row.fallback : row.example;
    text += "\n" + CommentLines(row.example_comment) + "# " +
            std::string(row.key) + " = " + std::string(value) + "\n";
  }
  return text;
}

}  // namespace toshokan
