/*
 * Holds the constant table that the command line is parsed with and the help is written from, and
 * hands it out through OptionTable(). A row joins the form of an option's value (kind, range,
 * choices, bare value) to a small function that stores the checked value in RunOptions.
 * TakeRunOptions finds the row by name, has ReadValue check the text, marks the row's index as
 * given and then calls its setter, so a setter sees only values that passed. Conflicts are looked
 * at once, after the last argument, which makes them independent of the order typed. A row's
 * position counts: it is the index of its given flag, the order of the help and the order in which
 * conflicts are reported.
 */
#include <string_view>

#include "base/messages.h"
#include "cli/options.h"

// The rows of the options table. A new option is one row here (and, when it
// sets something new, a field of RunOptions); --help, the manual page's
// OPTIONS, the completions and the suggestions for a mistyped option follow.

namespace toshokan {
namespace {

// ReadValue looks the typed word up here and hands on its index, not the word, so the order is
// part of the contract with the setter of --color: never is found at index 2 and arrives as choice
// 2. The comparison is exact, so Always or an empty value (--color=) is a usage error whose
// message lists these words. The bare value of --color goes through the same lookup and must
// therefore stay one of them.
constexpr std::string_view kColorWhen[] = {"auto", "always", "never"};

// An entry that does not begin with '-' names a keyword, not an option: WasGiven looks for it in
// the collected arguments by asking KeywordClaiming which keyword each one fills. So --near=3
// systemid=Tokyo_Setagaya is refused, while --near=3 word=systemid passes, because word has
// priority and claims that argument. Arguments after a bare -- are searched as well. The clash of
// --near with --all-systems is kept in the table of the latter, so it has no entry here.
constexpr OptionConflict kNearConflicts[] = {
    {"systemid",
     N_("--near chooses the library systems from the libraries near the point; "
     "give it without a systemid argument")},
};
// One direction is enough. RefuseConflicts runs when every argument has been read and goes by the
// given flags, so --json --brief and --brief --json both end in this message, and a mirrored entry
// on the --json row would add nothing. An entry that begins with '-' must spell the name of a row
// exactly: WasGiven answers false when FindOption knows no such option, so a misspelt name here
// would switch the conflict off without any error.
constexpr OptionConflict kBriefConflicts[] = {
    {"--json",
     N_("--brief and --json are two forms of the same answer; give one of them")},
};
// The first entry that matches is the one reported, because RefuseConflicts throws at once:
// --systems --brief --watch names --watch, which stands before --brief here, whatever the order
// typed. Rows are walked in table order too, so --brief --json --systems gets the message of the
// --brief row, which comes earlier. --near and --json have no entry since both work with
// --systems: the first narrows the list to the nearest libraries' systems, the second changes its
// form.
constexpr OptionConflict kSystemsConflicts[] = {
    {"--isbn-file", N_("--systems checks no book; give it without --isbn-file")},
    {"--all-systems",
     N_("--systems checks no book; give it without --all-systems")},
    {"--watch", N_("--systems checks no book; give it without --watch")},
    {"--brief", N_("--systems prints its own list; give it without --brief")},
    {"--plan", N_("--systems checks no book; give it without --plan")},
};

// Both entries carry the same text, which names both ways of choosing systems, so the user learns
// of both from one error. They are looked up differently: systemid among the keyword arguments,
// --near among the given flags. With --near=3 --all-systems the --near row finds no systemid and
// passes, then this table refuses the pair. With a systemid argument added, the --near row comes
// first and its own message is shown instead. Only options typed on the command line set a given
// flag.
constexpr OptionConflict kAllSystemsConflicts[] = {
    {"systemid",
     N_("--all-systems checks every library system of the prefecture; give it "
     "without a systemid argument or --near")},
    {"--near",
     N_("--all-systems checks every library system of the prefecture; give it "
     "without a systemid argument or --near")},
};

// Help, wrong_value and conflict messages reach the translation lookup through data(), so they
// must be whole, null-terminated literals. wrong_value is a predicate put after the option's name:
// --watch=5 gives "--watch takes the minutes between checks, from 10 to 1440, as --watch=MINUTES".
// A bare value is parsed and range-checked like a typed one, so it must lie within min and max.
// Rows with value_may_follow take the next argument whatever it begins with, which is how
// --isbn-file - reaches stdin. --color and --watch leave it out, since their bare form would
// otherwise swallow the argument after it.
constexpr OptionDefinition kOptions[] = {
    {.name = "--near",
     .value = OptionValue::kRequired,
     .type = ValueType::kCount,
     .value_name = "N",
     .min = kNearMin,
     .max = kNearMax,
     .value_may_follow = true,
     .wrong_value = N_("needs the number of nearest libraries"),
     .set = [](RunOptions& o, const TakenValue& v) { o.near = v.count; },
     .conflicts = kNearConflicts,
     .help = N_("check the systems of the N libraries nearest the point\n"
             "(1 to 20), not with systemid"),
     .summary = "check the systems of the N libraries nearest the point",
     .value_summary = "number of libraries (1 to 20)",
     .manual = N_(R"roff(Check the systems of the
.I N
libraries nearest the point (1 to 20) instead of the default systems:
the distinct system identifiers of the nearest libraries of the
.I geo0.xml
answer, nearest first.
It cannot be combined with a
.B systemid
argument (exit 1, before any request).
The home setting
.B near
stands in for it when the command line gives none of
.BR systemid ,
.B \-\-near
and
.BR \-\-all\-systems ,
and no home
.B systemid
is set.
A point with no usable library nearby is an error (exit 2) after
.I geo0.xml
and
.I geo0.txt
are stored.
)roff")},
    {.name = "--json",
     .set = [](RunOptions& o, const TakenValue&) { o.json = true; },
     .help = N_("print the result as one JSON document (UTF-8)"),
     .summary = "print the result as one JSON document",
     .manual = N_(R"roff(Print one JSON document (UTF\-8, ending in a line feed) to standard output
instead of the lines of the run: the version, the point, the search word,
the number of libraries of the prefecture, the nearest libraries (100 at
most) with their distance in kilometres, and per book and system the
service's status (for example
.BR OK " or " Error ),
the reservation address and every library's lending status, what it means
and, where the library lists name it, its full name and distance.
The requests, the files and the exit status stay the same; a failed run
prints nothing to standard output.
A large document is written as it is made.
.B "JSON DOCUMENT"
below describes every field.
)roff")},
    {.name = "--brief",
     .set = [](RunOptions& o, const TakenValue&) { o.brief = true; },
     .conflicts = kBriefConflicts,
     .help = N_("per book, where it can be borrowed now, nearest first;\n"
             "not with --json"),
     .summary = "per book, where it can be borrowed now",
     .manual = N_(R"roff(Print, per book, where it can be borrowed now (nearest first), the other
statuses counted, and the reservation addresses, instead of the lines of the
run; the requests, the files and the exit status stay the same.
A book's block is
.RS
.IP \(bu 2
its ISBN and
.BI "available at " A " of " T " libraries" \fR,
.IP \(bu 2
a line of the libraries that lend it now,
.IB "name " ( "system" ", " D " km)" \fR:
nearest first where the answer to the point places the library (by system
id and library key), then the others in the answer's order,
.IP \(bu 2
the other status words counted, in the order of
.B "STATUS WORDS"
below,
.IP \(bu 2
.B Error
and the systems the service could not check, and
.IP \(bu 2
.BI "reserve: " address
for each system that gave a reservation address.
.RE
.IP
A book no library lends now gets one line instead of the first three:
.BI "not available now: " word " at " N ", " ...\fR.
Where a reading list names the book, its title stands after the ISBN, two
spaces apart, cut to 40 columns with
.B \*[tk-ellipsis]
(a character of East Asian Width W or F takes two).
With
.BR \-\-near ,
the libraries are those of the nearest systems.
.IP
With more than one book the blocks end with one screen: an empty line,
.BI "" N " of " M " books can be borrowed now:"
(without the colon when none can), and a line for each book that can:
its ISBN, its title where known, its nearest library as the block names it,
and
.BI "and " K " more"
when others lend it too.
On a terminal the columns line up by display width (the title cut as in its
block) and each line is cut to the terminal's width with
.BR \*[tk-ellipsis] ;
redirected, nothing is cut and the columns are parted by two spaces.
Not with
.BR \-\-json .
)roff")},
    {.name = "--systems",
     .set = [](RunOptions& o, const TakenValue&) { o.systems = true; },
     .conflicts = kSystemsConflicts,
     .help = N_("list the library systems of the prefecture (with\n"
             "--near: of the nearest libraries) and their ids"),
     .summary = "list the library systems and their ids",
     .manual = N_(R"roff(List the library systems of the prefecture with their identifiers, from the
prefecture request alone
.RI ( pref0.xml
and
.I pref0.txt
are stored, no other file): one line per system, sorted by identifier,
.BI "Tokyo_Setagaya  " name "  " N " libraries" \fR.
With
.BR \-\-near= \fIN\fR,
the systems of the
.I N
nearest libraries, nearest first with the distance of their nearest
library, from the geocode request alone
.RI ( geo0.xml
and
.IR geo0.txt ).
With
.BR \-\-json ,
one document instead (see
.BR "JSON DOCUMENT" ).
A search word the service knows no prefecture by (its answer lists no
library) is an error (exit 2) that names the prefecture of a place a system
seen before holds, or else says that
.B word
takes a prefecture's name.
On a terminal its columns line up by display width, and a line is cut to the
terminal's width.
Not with
.BR \-\-brief ,
.BR \-\-isbn\-file ,
.BR \-\-all\-systems ,
.B \-\-watch
or
.BR \-\-plan .
)roff")},
    {.name = "--color",
     .value = OptionValue::kOptional,
     .type = ValueType::kChoice,
     .value_name = "WHEN",
     .choices = kColorWhen,
     .bare = "always",  // as other commands read a bare --color
     .set =
         [](RunOptions& o, const TakenValue& v) {
           // In the order of kColorWhen.
           constexpr ColorChoice kChoices[] = {
               ColorChoice::kAuto, ColorChoice::kAlways, ColorChoice::kNever};
           // The index needs no check here: ReadValue sets it only after finding the word in
           // kColorWhen and throws otherwise. That holds as long as both arrays have the same
           // length; a fourth word there without a fourth entry here would read past the end. A
           // bare --color is looked up as always, which is index 1 and gives kAlways. Each
           // occurrence overwrites the one before, so --color=never --color ends as kAlways.
           o.color = kChoices[v.choice];
         },
     .help = N_("colour the status words: auto (on a terminal, unless\n"
             "NO_COLOR is set), always or never; bare: always"),
     .summary = "colour the status words",
     .value_summary = "when",
     .manual = N_(R"roff(Colour the status words of the summary and of
.BR \-\-brief :
.B auto
(the default: only when standard output is a terminal, and not when
.B NO_COLOR
holds any text or
.B TERM
is
.BR dumb ),
.B always
(redirected output too)
or
.BR never ;
a bare
.B \-\-color
means
.BR always .
Green is lendable now, yellow on loan or reserved, cyan in the library only
or being prepared, dim not held or closed, red
.BR Error .
Without colour every byte is as it was.
On Windows the console's virtual\-terminal processing is switched on for
this; a console that refuses it gets no colour.
)roff")},
    {.name = "--isbn-file",
     .value = OptionValue::kRequired,
     .type = ValueType::kFile,
     .value_name = "FILE",
     .value_may_follow = true,
     .wrong_value = N_("needs a file name, or - for stdin"),
     .set =
         [](RunOptions& o, const TakenValue& v) {
           // The text is a view into the argument, either what follows the first '=' or the whole
           // next argument, so the string made here gives the options their own copy.
           // --isbn-file=a=b.txt is cut after the 11 characters of the name and yields a=b.txt.
           // ReadValue has already refused an empty name, but nothing is opened at this point, and
           // - is stored as it stands. A second --isbn-file replaces the first. The option is
           // matched before the keyword search and never joins the arguments, so the isbn in its
           // name is not taken for a keyword.
           o.isbn_file = std::string(v.text);
         },
     .help = N_("also check the ISBNs of a reading list (one a line, or\n"
             "a CSV export with an ISBN column; - for stdin): up to\n"
             "1000 books, in as few checks as fit, polled together"),
     .summary = "also check the ISBNs of a reading list",
     .value_summary = "reading list (- for stdin)",
     .manual = N_(R"roff(Also check the ISBNs of a reading list
.RI ( FILE ,
or
.B \-
for standard input): one ISBN a line, or a CSV export with an ISBN column;
up to 1,000 books, split into checks that fit.
The form is told by the content: a header line naming a column
.BR ISBN ", " ISBN13 " or " ISBN\-13
(in any case) makes it CSV, comma or tab separated, with quoted fields (a
quoted field may hold line ends; a quote never closed ends with its line,
and that line gets a warning); the
first such column with a value in a line is taken, and values like
.B =\(dq9784334926946\(dq
are cleaned.
Otherwise each line is one ISBN, hyphens and spaces dropped; blank lines and
lines starting with
.B #
are skipped.
The text may be UTF\-8 or Shift_JIS; lines may end in LF, CR LF or a CR
alone.
A list may name its books: a CSV column
.BR Title ,
.B \*[tk-taitoru]
or
.B \*[tk-shomei]
gives the title and
.BR Author ,
.BR Authors ,
.B \*[tk-chosha]
or
.B \*[tk-choshamei]
the author (any case); in a list of lines the title begins at the first tab
or comma, or at the first space followed by anything but a digit, a hyphen,
a space or
.B X
(so
.B "978 4 10 101001 4"
stays one ISBN).
A title is shown with control characters as
.B ?
and at most 200 characters long.
A CSV whose header names a title or author column but no ISBN column is
refused (exit 1).
A value that is not a 10\- or 13\-digit ISBN is named on standard error with
its line (and, in a CSV, its title) and skipped.
A book is checked once, where it first appears (an ISBN\-10 and its
ISBN\-13 are one book); the books of an
.B isbn
argument come first.
More than 1,000 books, more than 4 MiB or no usable ISBN is refused before
any request (exit 1); a list that cannot be read is exit 3.
Not with
.BR \-\-systems .
.IP
The books are split, in order, into as few checks as fit the 255\-character
field with the system list; check
.I K
stores
.IR isbnK.xml " and " isbnK.txt .
After each poll interval every check still running is asked once, one
request after the other.
A failed check ends the run, naming its file; the checks completed before
it keep their new files.
The summary prints each check's block in order;
.B \-\-json
puts every book in
.BR check.books ,
the first check's session in
.BR check.session ,
the polls of all checks in
.BR check.polls ,
and each check's file, session and polls in
.BR check.checks .
After a run that stored every check of the list, the files
.I isbnK.xml
and
.I isbnK.txt
of checks beyond this run's are removed from the directory the files go
to, so that no answer of an earlier, longer list stands beside this one's;
a run that failed removes nothing.
)roff")},
    {.name = "--all-systems",
     .set = [](RunOptions& o, const TakenValue&) { o.all_systems = true; },
     .conflicts = kAllSystemsConflicts,
     .help = N_("check the books in every system of the prefecture\n"
             "(word), in as many checks as fit; not with systemid\n"
             "or --near"),
     .summary = "check the books in every system of the prefecture",
     .manual = N_(R"roff(Check the books in every library system the prefecture answer
.RI ( pref0.xml ,
chosen by
.BR word )
lists, in that answer's order: the systems are packed greedily into as
many checks as the 255\-character field needs (leaving the books room for
all of them, or for half the field when they are many), then each group's
books, in order, into as few checks as fit with it, numbered group by group
.RI ( isbn0.xml ", " isbn1.xml ", ...)"
and polled together as a reading list's are, one poll per running check
after each interval.
With
.BR \-\-brief ,
the answer says where in the prefecture each book can be borrowed now.
A word whose answer lists no library is an error (exit 2).
Not with
.B systemid
or
.B \-\-near
(exit 1).
)roff")},
    {.name = "--watch",
     .value = OptionValue::kOptional,
     .type = ValueType::kCount,
     .value_name = "MINUTES",
     .min = kWatchMinutesMin,
     .max = kWatchMinutesMax,
     .bare = "60",  // kWatchMinutesDefault
     .wrong_value = N_("takes the minutes between checks"),
     .set = [](RunOptions& o, const TakenValue& v) { o.watch_minutes = v.count; },
     .help = N_("check again every MINUTES (10 to 1440, default 60)\n"
             "until a book can be borrowed, then exit 0; a line for\n"
             "each change (--json: a document each round)"),
     .summary = "check again every MINUTES until a book can be borrowed",
     .value_summary = "minutes (10 to 1440)",
     .manual = N_(R"roff(Check again every
.I MINUTES
(10 to 1440, default 60) until a book can be borrowed, then exit 0.
Each round is a whole new check, polled to its end, that replaces
.I isbn0.xml
and
.IR isbn0.txt ;
the prefecture and geocode requests are made once, in the first round (and
again in the next round only while they have failed).
The run ends, after the summary (or the
.B \-\-brief
lines) of that round, as soon as some book is
.B \*[tk-kashidashi-ka]
in some checked system.
Each round prints its
.B continue:
and
.B ur_num:
lines as usual; from the second round on it also prints a line for every
change since the last round answered, with the local time:
.RS
.PP
.EX
2026\-12\-24 18:00  4334926940  \*[tk-chuuou] (Chiba_Kisarazu): \*[tk-kashidashi-chuu] \*[tk-arrow] \*[tk-kashidashi-ka]
.EE
.PP
A book the reading list names has its title after the ISBN, two spaces
apart.
A library that came or went shows
.B \-
on the side it is missing from; a system the service could not ask keeps
its earlier statuses, and one a round does not list at all is forgotten
(back in a later round, it counts as asked for the first time); a round
without a change prints nothing.
.RE
.IP
With
.BR \-\-json ,
each round prints its document on one line instead (JSON Lines), the last
one for the round that found the book.
While waiting, a terminal's standard error shows
.BR "watching: round 3, next check 17:40"
(the round to come and its time); when the book is found and standard
output is a terminal, the bell rings once.
A round that fails with a service or network fault (what ends a run with
exit status 2) is one line on standard error with the time and the reason,
and the next round comes at the usual time; three failed rounds in a row end
the run with exit status 2.
Any other error ends it at once, and Ctrl\-C or a signal ends it as it ends
any run.
.B TOSHOKAN_WATCH_INTERVAL_S
sets the wait in seconds instead.
)roff")},
    {.name = "--plan",
     .set = [](RunOptions& o, const TakenValue&) { o.plan = true; },
     .help = N_("after the answer, the fewest libraries that between\n"
             "them lend the most of the books lendable now"),
     .summary = "the fewest libraries that lend the most of the books",
     .manual = N_(R"roff(After the run's output, the fewest libraries that between them lend the
most of the books that can be borrowed now, chosen greedily: first the
library that lends the most of them (ties go to the nearest, one the answer
to the point places before one it does not, then by system id and library
key), then the one that lends the most of the rest, until every lendable
book is covered.
One line a stop, its books in list order, each named by its title where the
list gives one, else by its ISBN; then how many books no library lends now:
.RS
.PP
.EX
1. \*[tk-kyoudou] (Tokyo_Setagaya, 1.7 km): 5 books: Kokoro, 9784101010014, ...
2. \*[tk-umegaoka] (Tokyo_Setagaya, 2.4 km): 2 more: ...
not lendable now: 12 books
.EE
.PP
A library without a distance shows
.BI ( SYSTEMID )\fR;
with no book lendable the plan is
.BR "nothing on the list can be borrowed now" .
.RE
.IP
With
.BR \-\-json ,
the document gains
.B plan
instead (see
.BR "JSON DOCUMENT" );
with
.BR \-\-watch ,
the plan comes once, with the last round's output.
Not with
.BR \-\-systems .
)roff")},
    {.name = "--dir",
     .value = OptionValue::kRequired,
     .type = ValueType::kFile,
     .value_name = "DIR",
     .value_may_follow = true,
     .wrong_value = N_("needs a folder"),
     .set = [](RunOptions& o, const TakenValue& v) { o.dir = std::string(v.text); },
     .help = N_("put every file of the run in the folder DIR (which\n"
             "must exist) instead of the current folder"),
     .summary = "put every file of the run in the folder DIR",
     .value_summary = "folder",
     .manual = N_(R"roff(Put every file of the run (the six, the
.I isbnK
files of a reading list and every temporary file) in the directory
.I DIR
instead of the current one; the summary and
.B \-\-brief
read them from there.
.I DIR
must exist and be a directory, else the run ends before any request with
exit status 3, naming it.
)roff")},
    // Answered before any other option is taken (run/run_queries.cc).
    {.name = "--help",
     .short_name = "-h",
     .help = N_("print this help"),
     .summary = "print the help",
     .manual = N_(R"roff(Print a short help to standard output and exit 0.
Nothing is sent and no file is touched.
)roff")},
    {.name = "--version",
     .help = N_("print the version"),
     .summary = "print the version",
     .manual = N_(R"roff(Print the version and exit 0.
Nothing is sent and no file is touched.
)roff")},
};

}  // namespace

// The view points at the one constant array, so it stays valid for the whole run and begins at the
// same address on every call. The parser depends on that: FindOption returns a pointer to a row,
// and subtracting OptionTable().data() turns it into the index of the given flag, so --near sets
// flag 0 and --brief flag 2. Returning a fresh copy of the rows would leave those pointers
// dangling and the subtraction meaningless. The array is a compile-time constant, so there is no
// setup to run before the first call.
std::span<const OptionDefinition> OptionTable() { return kOptions; }

}  // namespace toshokan
