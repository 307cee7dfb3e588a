// Every text the program writes to the console, in one place: the banner
// and the screens, the progress of a run, its failure messages, and the
// lines only a dry run prints. The report's texts are the report's own
// (check/report_line.h).
#ifndef FENMAR_APP_CONSOLE_TEXT_H
#define FENMAR_APP_CONSOLE_TEXT_H

#include <string_view>

#ifndef FENMAR_VERSION
#error "FENMAR_VERSION is set from the project's version in CMakeLists.txt"
#endif

namespace fenmar {

// The banner before every screen and every run, and the version.
inline constexpr const char* Banner = "\nFenmar v" FENMAR_VERSION " - by the Fenmar developers\n\n";
inline constexpr const char* VersionLine = "fenmar " FENMAR_VERSION "\n";
// The program and its version, as the JSON report names them.
constexpr std::string_view ProgramName = "fenmar " FENMAR_VERSION;

// The screens, each text after the banner.
inline constexpr const char* UsageTexts[] = {
    "Usage: fenmar [/? | /h | -help | -history | -getdate | <filespath>]\n\n",
    "  /?\t\tDisplay program usage.\n",
    "  /h or -help\tShow program description and help make configuration file.\n",
    "  -history\tShow Changelog.\n",
    "  -getdate\tReturn today's date in mm-dd-yyyy.\n\n",
    "  <filespath>\tPath to monitored files' location.\n",
    "\t\tEx:\t fenmar d:\\logs\\\n",
    "\t\t\t fenmar \\\\myserver\\sharename\\\n",
    "\t\t*Note: Path changing is supported. See Configuration\n",
    "\t\t       section in Help.\n\n",
};

inline constexpr const char* HelpTexts[] = {
    "Description:\nFenmar monitors the existence and size changes of files or filenames with\n",
    "embedded date strings. A report file (fmreport.txt) is generated upon each\nsuccessful run.\n\n",
    "Configuration:\nThe fenmar.cfg file tells the program what files to monitor. Create this\n",
    "configuration file in the same location as the main program file (Fenmar.exe). \n",
    "A file specification line starts with the filename. A filename specification \n",
    "may, optionally, contain up to one (1) '#' symbol to represent the current \n",
    "day's date string (mm-dd-yyyy). A path-change line specifies the path to be \n",
    "applied to subsequent file specification lines. To remove a path-change \n",
    "or a file from being monitored simply delete its entire line entry in the \nfenmar.cfg file. The following lines are sample entries in a ",
    "Fenmar \nconfiguration file.\n\n",
    "\t;Comment lines start with a leading semicolon character.\n",
    "\t;The following specifies a static filename.\n",
    "\tfileABCD.dat\n\n",
    "\t;A path change applies to file specification lines after it, until\n",
    "\t;another path change entry is encountered.\n",
    "\tPATH=\"\\\\myserver\\folder\\sharename\"\n\n",
    "\t;The following are filename templates.\n",
    "\tsomefile_#.zip\n",
    "\tMRV_#-memos.txt\n\n",
};

inline constexpr const char* HistoryTexts[] = {
    "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n",
    "-                    History                    -\n",
    "=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n\n",
    "v1.0\n\n",
    "+ Added -getdate switch for convenience.\n",
    "+ Report file is more email friendly.\n\n",
    "v1.0b\n\n",
    "+ Comment lines (denoted by leading \";\" character) allowed in the config file.\n",
    "+ Specifying the monitored directory at the commandline is now optional.\n",
    "+ Path change allowed in config file. At program runtime, the\n",
    "  monitored directory defaults to the directory where the program is\n",
    "  located or to the path passed in from the commandline. A path change\n",
    "  affects subsequent file specification entries on the list until a new\n",
    "  path specification entry is found.\n\n",
    "v0.96\n\n",
    "+ Improvement in files existence tracking.\n",
    "+ Return codes {0=no monitored files missing; 1=monitored file(s) missing;\n",
    "  2=path too long or too short; 3=cannot create temp files;\n",
    "  4=configurationfile not found; 5=not able to update config file;\n",
    "  6=not able to update report file}\n\n",
    "v0.83\n\n",
    "+ Monitored directory can be passed in as a required parameter.\n",
    "+ Program can be ran multiple times in the same day.\n\n",
};

// A run's progress: the date and time lines, and one line per file entry,
// "Looking for " full path "... " and then the outcome.
constexpr std::string_view ConsoleDatePrefix = "current date is ";
constexpr std::string_view ConsoleTimePrefix = "current time is ";
constexpr std::string_view LookingFor = "Looking for ";
constexpr std::string_view LookingForEnd = "... ";
constexpr std::string_view ConsoleFound = "FOUND.\n";
constexpr std::string_view ConsoleNotFound = "NOT FOUND.\n";
// (A found file that a rule finds wanting ends with the rule's own word:
// watchlist/rule_line.h.)
// Before a refused path-change line as read, and then a line break.
constexpr std::string_view InvalidPathLine =
    "Default Path will be used. Invalid Path specification entry encountered:\n*** ";

// Failure messages, each shown at once.
constexpr std::string_view PathLengthMessage = "ERROR: Specified path too long or too short.\n";
constexpr std::string_view DirectoryInUseMessage = "ERROR: Another Fenmar run is using this directory.\n";
constexpr std::string_view TempFilesMessage =
    "ERROR: Cannot create temp files. Please check read/write permissions on current directory.\n";
constexpr std::string_view ConfigNotFoundMessage =
    "ERROR: Fenmar configuration file not found. Please read documentation.\n";
constexpr std::string_view ConfigNotFoundHint = "       Run the program with the /? or -help switches.\n\n";
constexpr std::string_view ConfigNotUpdatedMessage = "ERROR: Not able to update config file (.cfg).\n";

// The one line on standard error of a run that ends with 2 to 6, after
// everything else: "fenmar: FILE in DIRECTORY: WHY", "fenmar: DIRECTORY:
// WHY" or, for a command line that runs nothing, "fenmar: WHY". WHY is the
// system's words for what failed, or one of these for what was found.
inline constexpr const char* FailureLinePrefix = "fenmar: ";
inline constexpr const char* UsageReason = "usage";
inline constexpr const char* PathLengthReason = "usage: the directory is too long or too short";
inline constexpr const char* InUseReason = "in use by another run";
inline constexpr const char* ChangedReason = "changed while it was read";
inline constexpr const char* ReplacedReason = "replaced by another program";
inline constexpr const char* OutOfMemoryReason = "out of memory";
constexpr std::string_view ReportNotUpdatedMessage = "ERROR: Not able to update report file.\n";
constexpr std::string_view DryRunReadMessage = "ERROR: Fenmar configuration file could not be read to its end.\n";
// After a report that could not be kept whole; the place and the reason follow.
constexpr std::string_view DryRunCutShortNote = "NOTE: report cut short: ";

// What only a dry run prints, each on a line of its own, indented by four
// blanks so that it is never taken for a progress or a report line.
constexpr std::string_view BaseDirectoryLabel = "    base directory ";
constexpr std::string_view PathDirectoryLabel = "    PATH= directory ";
constexpr std::string_view ReasonPrefix = "    reason: ";
// What is said of a directory after its name.
constexpr std::string_view DirectorySearchable = "exists and can be searched";
constexpr std::string_view DirectoryMissing = "does not exist";
constexpr std::string_view DirectoryNotADirectory = "is not a directory";
constexpr std::string_view DirectoryAccessDenied = "may not be searched (access denied)";
constexpr std::string_view DirectoryBadName = "is a name the system does not take (too long, or a byte it refuses)";
constexpr std::string_view DirectoryUncheckable = "cannot be checked (system error ";  // the number, then ")"
// The reasons after a NOT FOUND that are no directory's state.
constexpr std::string_view ReasonThereNow = "none, it is there now";
constexpr std::string_view ReasonNoMatchIn = "no file in ";        // the directory, then
constexpr std::string_view ReasonNoMatchEnd = " matches ";         // the pattern
constexpr std::string_view ReasonNoFileNamed = "no file named ";  // the name, then
constexpr std::string_view ReasonNoFileIn = " in ";               // the directory
constexpr std::string_view ReasonBadName = "the system does not take this name (too long, or a byte it refuses)";
constexpr std::string_view ReasonSystemError = "the lookup failed with system error ";  // the number
// (The reasons after a STALE or TOO SMALL are the rules' own:
// watchlist/rule_line.h.)

// A finding, after the console lines of a line of the list that will not
// do what it seems to say: "    line ", the line's number, ": ", then what.
constexpr std::string_view FindingPrefix = "    line ";
constexpr std::string_view FindingAfterNumber = ": ";
// A file entry whose second word is no number: the word, then the name.
constexpr std::string_view FindingNotANumber = "\" is not a number, so only \"";
constexpr std::string_view FindingOnlyTheName =
    "\" is looked up and the rest of the line is dropped from the list (write ? for a blank in a name)";
// A file entry with words after the third: the fourth word.
constexpr std::string_view FindingAfterThird =
    "\" and what follows it are dropped from the list (an entry holds at most a name, a counter and a size)";
// An accepted path-change line that ends in blanks or tabs: them, a tab
// shown as \t.
constexpr std::string_view FindingTrailingBlanks = "the path ends in blanks or tabs (\"";
constexpr std::string_view FindingTrailingEnd = "\"), which are part of the directory";
// A refused path-change line: short or long, then the lengths taken.
constexpr std::string_view FindingPathRefused = "PATH= line refused: its path is too ";
constexpr std::string_view FindingPathTooShort = "short";
constexpr std::string_view FindingPathTooLong = "long";
constexpr std::string_view FindingPathLengths = " (a path of 2 to ";  // the longest, then
constexpr std::string_view FindingPathLengthsEnd = " characters is taken)";
// A name with a part longer than the system takes: its length, the limit.
constexpr std::string_view FindingMalformedRule = "\"";  // the line, then
constexpr std::string_view FindingMalformedRuleEnd =
    "\" is no rule, only a comment (a rule stands in the first column, as ;MAXAGE=26h, ;MAXAGE=7d or "
    ";MINSIZE=1k, and nothing follows its value)";
// A file entry that looks meant as a path-change line or as a comment:
// the line, then what it is.
constexpr std::string_view FindingLookAlike = "\"";
constexpr std::string_view FindingPathLikeEnd =
    "\" is looked up as a file name, no path-change line (that is PATH= in the first column)";
constexpr std::string_view FindingHashNameEnd =
    "\" is looked up as a file name that begins with today's date, no comment (a comment starts with ;)";
constexpr std::string_view FindingLongName = "the name has a part of ";
constexpr std::string_view FindingLongNameLimit = " characters, more than the ";
constexpr std::string_view FindingLongNameEnd = " a file name may have";

// The dry run's last line, its verdict: "Dry run: ", the counts, each a
// number and a word (one and more of it), "; a run now would end with
// exit code ", the code, " (", why, ")." and a line break.
constexpr std::string_view VerdictStart = "Dry run: ";
constexpr std::string_view VerdictEntry = " entry";
constexpr std::string_view VerdictEntries = " entries";
constexpr std::string_view VerdictNotFound = " not found";
// (then each rule's count, only where there are some, in its own words:
// watchlist/rule_line.h)
constexpr std::string_view VerdictProblem = " problem in the list";
constexpr std::string_view VerdictProblems = " problems in the list";
constexpr std::string_view VerdictRunNow = "; a run now would end with exit code ";
// Why a run now would end so, in the parenthesis after the code.
constexpr std::string_view ForecastNoneMissing = "no file missing";
constexpr std::string_view ForecastSomeMissing = "some file missing";
constexpr std::string_view ForecastStaleOrSmall = "some file stale or too small";
constexpr std::string_view ForecastInUse = "another run is using this directory";
constexpr std::string_view ForecastNoRights = "cannot create files here";
constexpr std::string_view ForecastNoList = "fenmar.cfg cannot be opened";
constexpr std::string_view ForecastListUnread = "fenmar.cfg cannot be read to its end";
// After the name of a file of the run that stands in the way.
constexpr std::string_view ForecastIsADirectory = " is a directory";
constexpr std::string_view ForecastIsReadOnly = " is read-only";
constexpr std::string_view ForecastMayNotReplace = " may not be replaced";

}  // namespace fenmar

#endif
