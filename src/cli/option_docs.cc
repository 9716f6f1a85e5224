/*
 * Builds the manual's options section and the bash, zsh and fish completion scripts as strings.
 * They draw on the option table, the prefectures and the keyword descriptions, so a new table row
 * reaches all four texts. Each public function writes the fixed text of its format and fills in
 * pieces made by the helpers before it. Table text goes between single quotes in the scripts as it
 * stands, so the summaries and choices must hold no single quote. The ids for systemid are not
 * built in: each script reads them from the cache file when it runs.
 */
#include "cli/option_docs.h"

#include <string_view>
#include <vector>

#include "base/messages.h"
#include "cli/options.h"
#include "query/prefectures.h"

namespace toshokan {
namespace {

struct KeywordDoc {
  std::string_view keyword;
  // Used by zsh and fish; bash offers the bare keyword.
  std::string_view summary;
};

// The keyword arguments, as the completions describe them.
constexpr KeywordDoc kKeywordDocs[] = {
    {"word", "search word for the prefecture list, in Japanese"},
    {"isbn", "ISBNs to check, comma-separated"},
    {"geo", "longitude,latitude of a point"},
    {"systemid", "library systems, comma-separated"},
};

// The 47 prefectures as `word` takes them: the romaji of the usual spelling
// (the long vowels without their marks), then the kanji.
std::vector<std::string> PrefectureWords() {
  std::vector<std::string> words;
  for (const Prefecture& prefecture : Prefectures()) {
    std::string plain;
    std::string_view romaji = prefecture.romaji;
    for (std::size_t i = 0; i < romaji.size(); ++i) {
      // ō and ū are two bytes each in UTF-8, so two bytes are compared at a time and the extra ++i
      // skips the second one. Near the end substr just returns fewer bytes. Any other marked
      // letter would pass through unchanged.
      if (romaji.substr(i, 2) == "ō") {
        plain += 'o';
        ++i;
      } else if (romaji.substr(i, 2) == "ū") {
        plain += 'u';
        ++i;
      } else {
        plain += romaji[i];
      }
    }
    words.push_back(plain);
  }
  for (const Prefecture& prefecture : Prefectures()) {
    words.emplace_back(prefecture.word);
  }
  return words;
}

// `words` in lines of at most about 76 columns, each starting with `indent`.
std::string WrappedWords(const std::vector<std::string>& words,
                         std::string_view indent) {
  // text collects the finished lines and line the one being filled. The last line is returned
  // without a newline, so callers add what should follow; an empty list gives the indent alone.
  std::string text;
  std::string line(indent);
  std::size_t columns = indent.size();
  for (const std::string& word : words) {
    // A kanji is three bytes of UTF-8 and two columns wide.
    std::size_t width = 0;
    // An ASCII byte counts 1, the lead byte of a longer character 2 and its continuation bytes 0,
    // so 東京 with its six bytes counts 4 columns.
    for (unsigned char c : word) width += c < 0x80 ? 1 : (c >= 0xc0 ? 2 : 0);
    // The 1 is the blank before the word: at column 70 a word of 5 still fits (76), one of 6 does
    // not. A line that holds no word yet is not broken, so an overlong word gets a line of its own
    // and leaves no empty line before it.
    if (columns > indent.size() && columns + 1 + width > 76) {
      text += line + "\n";
      line.assign(indent);
      columns = indent.size();
    }
    if (columns > indent.size()) {
      line += ' ';
      ++columns;
    }
    line += word;
    columns += width;
  }
  return text + line;
}

// --help and --version end the run before any other option is read.
bool AnsweredAlone(const OptionDefinition& option) {
  // A table row without a setter marks such an option. The manual lists these first, and zsh
  // offers nothing else beside them.
  return option.set == nullptr;
}

// Writes each hyphen as \-, because roff may set a plain one as a typographic hyphen that a shell
// does not accept when copied. --near becomes \-\-near. Other characters special to roff pass
// unchanged.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// Gives the tag line that follows .TP. The macros .BI and .BR switch fonts between their arguments
// and join them without a blank, so a required value comes out as --name=VALUE with the name bold
// and the value italic.
std::string ManualTag(const OptionDefinition& option) {
  const std::string name = Roff(option.name);
  switch (option.value) {
    case OptionValue::kRequired:
      return ".BI " + name + "= " + std::string(option.value_name);
    case OptionValue::kOptional:
      // The bracketed part is a single argument, so the font changes inside it need the escapes
      // \fB, \fI and \fR. The result reads --name[=VALUE].
      return ".BR " + name + " [\\fB=\\fI" + std::string(option.value_name) +
             "\\fR]";
    case OptionValue::kNone:
      break;
  }
  // Only options without a value get this far, so the short form is shown just for them. The
  // quotes around the comma keep its blank, as in -h, --help.
  if (option.short_name.empty()) return ".B " + name;
  return ".BR " + Roff(option.short_name) + " \", \" " + name;
}

// The gap goes before each word but the first, so an empty list gives an empty string and no gap
// trails.
std::string Joined(const std::vector<std::string>& words, std::string_view gap) {
  std::string out;
  for (const std::string& word : words) {
    if (!out.empty()) out += gap;
    out += word;
  }
  return out;
}

// compgen -W, zsh's (a b) action and fish's -a all split their list at blanks, so a choice must
// not contain one.
std::string ChoiceWords(const OptionDefinition& option) {
  std::vector<std::string> words(option.choices.begin(), option.choices.end());
  return Joined(words, " ");
}

// The options zsh should stop offering once `option` is given: those it
// names as conflicts and those that name it, in the table's order.
std::vector<std::string> Excluded(const OptionDefinition& option) {
  std::vector<std::string> names;
  for (const OptionDefinition& other : OptionTable()) {
    // A conflict may be written in just one of the two rows, so both directions are searched: if A
    // names B, giving B first must also withdraw A. The flag keeps a pair that name each other
    // from being listed twice.
    bool excluded = false;
    for (const OptionConflict& c : option.conflicts) {
      excluded = excluded || c.other == other.name;
    }
    for (const OptionConflict& c : other.conflicts) {
      excluded = excluded || c.other == option.name;
    }
    if (excluded) names.emplace_back(other.name);
  }
  return names;
}

// Builds one _arguments spec in the order (excluded)name=-[summary]:message:action. It ends in a
// backslash and a newline because ZshCompletion puts another spec after the last option.
std::string ZshLine(const OptionDefinition& option) {
  std::string line = "  '";
  if (AnsweredAlone(option)) {
    // In zsh this excludes all other options (-) and all the plain arguments (*).
    line += "(- *)";
  } else if (std::vector<std::string> excluded = Excluded(option);
             !excluded.empty()) {
    line += "(" + Joined(excluded, " ") + ")";
  }
  if (!option.short_name.empty()) {
    // The single quote closes before the braces and opens again after them, so that zsh expands
    // '(- *)'{-h,--help}'[...]' into two specs. Inside the quotes the braces would stay literal.
    line += "'{" + std::string(option.short_name) + "," +
            std::string(option.name) + "}'";
  } else {
    line += option.name;
  }
  // With =- zsh expects the value after the equals sign in the same word, not as the next
  // argument.
  if (option.value != OptionValue::kNone) line += "=-";
  line += "[" + std::string(option.summary) + "]";
  if (option.value != OptionValue::kNone) {
    // Two colons mark the value as optional. A type that is neither a choice nor a file gets an
    // empty action, so zsh shows the message and offers nothing.
    line += option.value == OptionValue::kOptional ? "::" : ":";
    line += std::string(option.value_summary) + ":";
    if (option.type == ValueType::kChoice) line += "(" + ChoiceWords(option) + ")";
    if (option.type == ValueType::kFile) line += "_files";
  }
  return line + "' \\\n";
}

std::string FishLine(const OptionDefinition& option) {
  std::string line = "complete -c toshokan";
  if (!option.short_name.empty()) {
    // fish takes the names without their hyphens: -h becomes h here, and --help becomes help
    // below.
    line += " -s " + std::string(option.short_name.substr(1));
  }
  line += " -l " + std::string(option.name.substr(2));
  if (option.value == OptionValue::kOptional &&
      option.type == ValueType::kChoice) {
    // -f keeps file names out. There is no -r or -x, since either would make the value compulsory.
    line += " -f -a '" + ChoiceWords(option) + "'";
  } else if (option.value == OptionValue::kRequired) {
    if (option.type == ValueType::kChoice) {
      line += " -x -a '" + ChoiceWords(option) + "'";
    } else if (option.type == ValueType::kFile) {
      // -x means -r and -f together. A file option takes -r with -F instead, which brings back the
      // file names that FishCompletion turns off for the whole command.
      line += " -r -F";
    } else {
      line += " -x";
    }
  }
  std::string description(option.summary);
  if (!option.value_summary.empty() && option.type != ValueType::kChoice) {
    description += ": " + std::string(option.value_summary);
  }
  return line + " -d '" + description + "'\n";
}

// bash's answer for the value of each option that takes one.
std::string BashValueCases() {
  // The cases are matched against prev after _toshokan has split the word at its '='. For
  // systemid=A,B prev is systemid and cur is A,B; the part up to the last comma is kept as a
  // prefix and only B is compared with the cached ids.
  std::string text;
  std::vector<std::string> typed;  // values to type, nothing to offer
  for (const OptionDefinition& option : OptionTable()) {
    if (option.value == OptionValue::kNone) continue;
    const std::string name(option.name);
    if (option.type == ValueType::kChoice) {
      text += "      " + name + ")\n        COMPREPLY=($(compgen -W '" +
              ChoiceWords(option) +
              "' -- \"$cur\"))\n        return\n        ;;\n";
    } else if (option.type == ValueType::kFile) {
      // compopt -o filenames makes readline treat the answers as paths, with a slash after a
      // folder. Its error output is dropped, so a shell without compopt still completes.
      text += "      " + name +
              ")\n        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
              "        compopt -o filenames 2>/dev/null\n        return\n"
              "        ;;\n";
    } else {
      typed.push_back(name);
    }
  }
  // These options share one case, with their names joined by |. Without any name the pattern would
  // be empty, which bash rejects as a syntax error in the whole script.
  if (!typed.empty()) {
    text += "      " + Joined(typed, " | ") +
            ")\n        return  # typed, nothing to offer\n        ;;\n";
  }
  // The keywords written KEY=VALUE.
  text +=
      "      systemid)\n"
      "        _toshokan_systems \"${cur%\"${cur##*,}\"}\" \"${cur##*,}\"\n"
      "        compopt -o nospace 2>/dev/null\n"
      "        return\n"
      "        ;;\n"
      "      word)\n"
      "        COMPREPLY=($(compgen -W \"$_toshokan_prefectures\" -- \"$cur\"))\n"
      "        return\n"
      "        ;;\n";
  return text;
}

// The words bash offers for an argument that begins with '-', as lines of
// at most 80 columns.
std::string BashOptionWords() {
  std::vector<std::string> words;
  for (const OptionDefinition& option : OptionTable()) {
    const std::string name(option.name);
    // An option that needs a value is offered only as --name=, one that may take it as both --name
    // and --name=, and one without a value only as --name.
    if (option.value != OptionValue::kRequired) words.push_back(name);
    if (option.value != OptionValue::kNone) words.push_back(name + "=");
    if (!option.short_name.empty()) words.emplace_back(option.short_name);
  }
  std::string text = "      COMPREPLY=($(compgen -W '";
  std::size_t column = text.size();
  // The first word follows the opening quote directly. A line break with its eight blanks
  // separates two words for compgen -W just as a single blank does.
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && column + 1 + words[i].size() > 72) {
      text += "\n        ";
      column = 8;
    } else if (i > 0) {
      text += ' ';
      ++column;
    }
    text += words[i];
    column += words[i].size();
  }
  return text + "' -- \"$cur\"))\n";
}

// The bash helpers for the values of word and systemid.
std::string BashValueHelpers() {
  // The names form one shell string that the script splits at blanks and line breaks, so a name
  // must hold neither. ${XDG_CACHE_HOME-} and ${HOME-} keep an unset variable from being an error
  // under set -u. The quotes in "$start"* make the typed text match literally and not as a
  // pattern.
  return "_toshokan_prefectures=\"\n" + WrappedWords(PrefectureWords(), "  ") +
         R"("

# Appends PREFIX+ID to COMPREPLY for each cached id that begins with START.
# The ids are only ever read as text, never evaluated.
_toshokan_systems() {
  local prefix=$1 start=$2 cache=${XDG_CACHE_HOME-} id rest
  [[ $cache == /* ]] || cache=${HOME-}/.cache
  [[ -f $cache/toshokan/systems && -r $cache/toshokan/systems ]] || return
  while IFS=$'\t' read -r id rest; do
    [[ $id == "$start"* ]] && COMPREPLY+=("$prefix$id")
  done <"$cache/toshokan/systems"
}

)";
}

}  // namespace

std::string ManualOptionsSection() {
  std::string text =
      _("An option is recognised only as a whole argument, exactly as written "
        "here;\n"
        "one with a value takes it after an equals sign, and\n");
  std::vector<std::string> following;
  for (const OptionDefinition& option : OptionTable()) {
    if (option.value_may_follow) following.push_back(".B " + Roff(option.name));
  }
  // Each .B request must begin a line, so every separator ends in a newline. Three options come
  // out as A, then B, then "and" on its own line, then C; a single option is followed by the plain
  // newline only.
  for (std::size_t i = 0; i < following.size(); ++i) {
    text += following[i];
    // TRANSLATORS: roff between the options that take their value as the
    // next argument: after each but the last two, then before the last.
    text += i + 2 < following.size() ? _(",\n") : i + 2 == following.size() ? _("\nand\n") : "\n";
  }
  text +=
      _("also as the next argument\n"
      ".RB ( \"\\-\\-near 3\" \", \" \"\\-\\-isbn\\-file books.csv\" ),\n"
      "which is then not searched for a keyword; the others take a value "
      "only after\n"
      "the equals sign.\n"
      ".B \\-\\-\n"
      "ends the options: every argument after it is a keyword argument, even "
      "one\n"
      "that begins with a hyphen.\n"
      "Any other argument that begins with a hyphen and is no keyword "
      "argument (as\n"
      ".B \\-\\-isbn4334926940\n"
      "is) is refused before any request (exit 1), naming the nearest "
      "option.\n");
  // Two passes put the options that end the run first and the others after them, each group in the
  // table's order.
  for (bool alone : {true, false}) {
    for (const OptionDefinition& option : OptionTable()) {
      if (AnsweredAlone(option) != alone) continue;
      // data() drops the length, so manual has to be null-terminated. It must also end in a
      // newline, or the next .TP would not start a line.
      text += ".TP\n" + ManualTag(option) + "\n" + _(option.manual.data());
    }
  }
  return text;
}

std::string BashCompletion() {
  std::string keywords;
  for (const KeywordDoc& doc : kKeywordDocs) {
    if (!keywords.empty()) keywords += ' ';
    keywords += doc.keyword;
  }
  // The pieces are joined in the order the script runs them. Without bash-completion's helper the
  // split is done by hand: bash breaks --color=al into --color, = and al, so prev is taken from
  // two words back, and when the cursor is right after the sign cur becomes empty. In systemidA,B
  // the text up to the comma goes along as the prefix, because bash replaces the whole word.
  return R"(# bash completion for toshokan: its options, their values, the four
# keywords (each followed directly by its value, so no space after it), the
# 47 prefectures for word, and for systemid the ids the command has seen (its
# cache file, read here; the command is never run).
# Installed as share/bash-completion/completions/toshokan. Made by
# toshokan-docs from the options table: change the table, not this file.

)" + BashValueHelpers() + R"(_toshokan() {
  local cur prev words cword split
  if declare -F _init_completion >/dev/null 2>&1; then
    # bash-completion's helpers: --color=al splits into prev --color and
    # cur al, as readline replaces only what follows the '='.
    _init_completion -s || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    split=false
    if [[ $cur == = && $COMP_CWORD -gt 1 ]]; then
      cur=
      split=true
    elif [[ $prev == = && $COMP_CWORD -gt 2 ]]; then
      prev=${COMP_WORDS[COMP_CWORD - 2]}
      split=true
    fi
  fi

  if [[ $split == true ]]; then
    case $prev in
)" + BashValueCases() +
         R"(    esac
  fi

  case $cur in
    -*)
)" + BashOptionWords() +
         R"(      [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace 2>/dev/null
      ;;
    systemid*)
      # After systemid= readline replaces only what follows the '='.
      local value=${cur#systemid} lead=systemid
      if [[ $value == =* ]]; then
        value=${value#=}
        lead=
      fi
      _toshokan_systems "$lead${value%"${value##*,}"}" "${value##*,}"
      compopt -o nospace 2>/dev/null
      ;;
    word?*)
      local name
      for name in $_toshokan_prefectures; do
        [[ word$name == "$cur"* ]] && COMPREPLY+=("word$name")
      done
      ;;
    *)
      COMPREPLY=($(compgen -W ')" +
         keywords + R"(' -- "$cur"))
      compopt -o nospace 2>/dev/null
      ;;
  esac
}
complete -F _toshokan toshokan
)";
}

std::string ZshCompletion() {
  // #compdef has to be the script's first line, or zsh does not tie the function to the command.
  std::string text =
      "#compdef toshokan\n"
      "# zsh completion for toshokan: its options, their values, the four\n"
      "# keywords (each followed directly by its value, so no space after "
      "it), the\n"
      "# prefectures for word and the cached ids the command has seen for "
      "systemid.\n"
      "# Installed as share/zsh/vendor-completions/_toshokan. Made by\n"
      "# toshokan-docs from the options table: change the table, not this "
      "file.\n\n"
      "local -a keywords\nkeywords=(\n";
  for (const KeywordDoc& doc : kKeywordDocs) {
    // _describe splits an entry at its first colon, so a keyword must not contain one.
    text += "  '" + std::string(doc.keyword) + ":" + std::string(doc.summary) +
            "'\n";
  }
  // The ids are the cache file's lines, each cut at its first tab. compset -P '*,' sets aside the
  // ids already typed, so that only the last one is matched. In 'systemid=#' the # lets the equals
  // sign be missing, so systemidA and systemid=A both work.
  text +=
      ")\n\n"
      "# The ids the command has seen, from its cache file (never by running "
      "it).\n"
      "_toshokan_systemids() {\n"
      "  local cache=${XDG_CACHE_HOME:-}\n"
      "  [[ $cache == /* ]] || cache=$HOME/.cache\n"
      "  local file=$cache/toshokan/systems\n"
      "  [[ -r $file ]] || return 1\n"
      "  local -a ids\n"
      "  ids=(${${(f)\"$(<$file)\"}%%$'\\t'*})\n"
      "  compset -P '*,'\n"
      "  compadd -S '' -a ids\n"
      "}\n\n"
      "_toshokan_prefectures() {\n"
      "  local -a names\n"
      "  names=(\n" +
      WrappedWords(PrefectureWords(), "    ") +
      "\n  )\n"
      "  compadd -a names\n"
      "}\n\n"
      "_toshokan_keywords() {\n"
      "  if compset -P 'systemid=#'; then\n"
      "    _toshokan_systemids\n"
      "  elif compset -P 'word=#'; then\n"
      "    _toshokan_prefectures\n"
      "  else\n"
      "    _describe -t keywords 'keyword argument' keywords -S ''\n"
      "  fi\n"
      "}\n\n"
      "_arguments -s \\\n";
  for (const OptionDefinition& option : OptionTable()) text += ZshLine(option);
  // The * spec takes the plain arguments. Without a backslash at its end, it also closes the
  // _arguments command.
  return text + "  '*:keyword argument:_toshokan_keywords'\n";
}

std::string FishCompletion() {
  std::string text =
      "# fish completion for toshokan: its options, their values, and the "
      "four\n"
      "# keywords. fish adds no space after a word ending in '=', and "
      "toshokan reads\n"
      "# isbn=VALUE as isbnVALUE, so the keywords are offered with one.\n"
      "# Installed as share/fish/vendor_completions.d/toshokan.fish. Made by\n"
      "# toshokan-docs from the options table: change the table, not this "
      "file.\n\n"
      "complete -c toshokan -f\n";
  for (const OptionDefinition& option : OptionTable()) text += FishLine(option);
  for (const KeywordDoc& doc : kKeywordDocs) {
    text += "complete -c toshokan -a '" + std::string(doc.keyword) +
            "=' -d '" + std::string(doc.summary) + "'\n";
  }
  // fish compares an offer with the whole word typed, so each id is printed with systemid= and the
  // ids before it. The greedy ^.*, takes all up to the last comma: after systemid=A,B the lead is
  // "A,".
  text +=
      "\n# The values: the prefectures for word, and for systemid the ids the "
      "command\n"
      "# has seen, from its cache file (read here; the command is never "
      "run).\n"
      "function __toshokan_systemids\n"
      "    set --local cache $XDG_CACHE_HOME\n"
      "    string match -q '/*' -- \"$cache\"; or set cache $HOME/.cache\n"
      "    set --local file $cache/toshokan/systems\n"
      "    test -r $file; or return\n"
      "    set --local typed (commandline -ct | string replace -r "
      "'^systemid=?' '')\n"
      "    set --local lead (string match -r '^.*,' -- $typed)\n"
      "    for id in (string split -f1 \\t < $file)\n"
      "        printf 'systemid=%s%s\\n' \"$lead\" $id\n"
      "    end\n"
      "end\n"
      "complete -c toshokan -n 'string match -q \"systemid*\" -- "
      "(commandline -ct)' -a '(__toshokan_systemids)'\n"
      "complete -c toshokan -n 'string match -q \"word*\" -- "
      "(commandline -ct)' -a '";
  std::vector<std::string> words = PrefectureWords();
  // The names need the keyword in front for the same reason, and it is added before wrapping so
  // that it counts toward the line width.
  for (std::string& word : words) word = "word=" + word;
  return text + WrappedWords(words, "") + "'\n";
}

}  // namespace toshokan
