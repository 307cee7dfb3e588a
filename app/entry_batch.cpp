#include "app/entry_batch.h"

#include "app/console_text.h"
#include "check/entry_outcome.h"
#include "check/name_template.h"
#include "check/report_line.h"
#include "watchlist/list_line.h"

namespace fenmar {

namespace {
// Room kept in the buffers, so that the steady state allocates nothing.
constexpr std::size_t ReservedText = 8 * 1024;  // the lines and the new list; twice that for the others
constexpr std::size_t ReservedName = 256;

// Appends `text` with each "\n" in it stored as CR LF, as the list and the
// report store their line breaks.
void appendWithCrLf(std::string& out, std::string_view text) {
    while (!text.empty()) {
        std::size_t feed = text.find('\n');
        if (feed == std::string_view::npos) {
            out.append(text.data(), text.size());
            return;
        }
        out.append(text.data(), feed);
        out.append("\r\n", 2);
        text.remove_prefix(feed + 1);
    }
}
}  // namespace

EntryBatch::EntryBatch() {
    text_.reserve(ReservedText);
    ends_.reserve(MostLines);
    prefix_.reserve(ReservedName);
    path_.reserve(ReservedName);
    entry_.name.reserve(ReservedName);
    expanded_.reserve(ReservedName);
    fullPath_.reserve(2 * ReservedName);
    scratch_.reserve(2 * ReservedName);
    console_.reserve(2 * ReservedText);
    newList_.reserve(ReservedText);
    report_.reserve(2 * ReservedText);
}

void EntryBatch::begin(const std::string& prefix, const std::string& date, const DayValues& days,
                       char separator) {
    text_.clear();
    ends_.clear();
    prefix_.assign(prefix);
    date_ = &date;
    days_ = days;
    separator_ = separator;
}

void EntryBatch::add(std::string_view line) {
    text_.append(line.data(), line.size());
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
}

std::string_view EntryBatch::line(std::size_t index) const {
    std::size_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_).substr(begin, ends_[index] - begin);
}

void EntryBatch::run(Platform& platform) {
    console_.clear();
    newList_.clear();
    report_.clear();
    someFileMissing_ = false;
    entries_ = 0;
    error_ = nullptr;
    try {
        runLines(platform);
    } catch (...) {
        error_ = std::current_exception();
    }
}

void EntryBatch::runLines(Platform& platform) {
    // Names are looked up relative to the prefix's directory, which each
    // batch opens for itself: lookups relative to one descriptor that
    // every worker shares contend for it in the kernel.
    SearchDirectory own = platform.openSearchDirectory(prefix_);
    const SearchDirectory* directory = own.open() ? &own : nullptr;
    for (std::size_t i = 0; i < ends_.size(); ++i) {
        std::string_view text = line(i);
        ListLine classified = classifyLine(text, separator_, false, path_, entry_);
        if (classified.kind != LineKind::FileEntry) {
            newList_.append(text.data(), text.size());
            newList_.append("\r\n", 2);
            continue;
        }
        ++entries_;
        expandNameTemplate(entry_.name, *date_, expanded_);
        buildFullPath(prefix_, expanded_, fullPath_);
        LookupResult result;
        if (directory != nullptr) {
            result = platform.findFirstFileUnder(*directory, fullPath_, prefix_.size());
        } else {
            result = platform.findFirstFile(fullPath_);
        }
        console_ += LookingFor;
        console_ += fullPath_;
        console_ += LookingForEnd;
        console_ += result.found() ? ConsoleFound : ConsoleNotFound;

        EntryOutcome outcome = decideEntry(entry_, classified.shape, result.found(), result.size(), days_);
        appendEntryLine(newList_, entry_.name, outcome.counter, outcome.withSize, outcome.recordedSize);
        newList_.append("\r\n", 2);
        scratch_.clear();
        appendReportLine(scratch_, expanded_, outcome);
        appendWithCrLf(report_, scratch_);
        if (!outcome.found) someFileMissing_ = true;
    }
}

}  // namespace fenmar
