#include "check/report_line.h"

#include "watchlist/decimal.h"

namespace fenmar {

namespace {
constexpr std::string_view Blanks = "                              ";  // NameColumnWidth of them
static_assert(Blanks.size() == NameColumnWidth, "enough blanks for the widest column");

void appendNameColumn(std::string& out, std::string_view name) {
    out.append(name.data(), name.size());
    std::string_view padding = spacePadding(name.size(), NameColumnWidth);
    out.append(padding.data(), padding.size());
}
}  // namespace

std::string_view spacePadding(std::size_t from, std::size_t to) {
    if (from >= to) return {};
    std::size_t count = to - from;
    return Blanks.substr(0, count < Blanks.size() ? count : Blanks.size());
}

int decimalDigitCount(std::uint32_t n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

void appendReportHeader(std::string& out, std::string_view date, std::string_view time) {
    out.append("MRV Fenmar Report for ");
    out.append(date.data(), date.size());
    out.append(" at ");
    out.append(time.data(), time.size());
    out.append("\n\n");
}

void appendFoundLine(std::string& out, std::string_view name, std::uint32_t size, std::int64_t change) {
    appendNameColumn(out, name);
    out.append(" \tFilesize = ");
    appendUnsigned(out, size);
    std::string_view padding = spacePadding(static_cast<std::size_t>(decimalDigitCount(size)), SizeColumnWidth);
    out.append(padding.data(), padding.size());
    out.append(" \tChange = ");
    appendSigned(out, change);
    out.push_back('\n');
}

void appendMissingLine(std::string& out, std::string_view name, std::int32_t counter) {
    appendNameColumn(out, name);
    out.append(" \t***LOGS MISSING ");
    std::uint64_t magnitude = static_cast<std::uint64_t>(counter);
    if (counter < 0) {
        out.append("AT LEAST ");
        magnitude = 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(counter));
    }
    appendUnsigned(out, magnitude);
    out.append(" day(s)***\n");
}

void appendNewEntryMissingLine(std::string& out, std::string_view name) {
    appendNameColumn(out, name);
    out.append(" \t***LOGS MISSING AT LEAST 1 day(s)***\n");
}

}  // namespace fenmar
