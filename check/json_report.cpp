#include "check/json_report.h"

#include "clock/utc_time.h"
#include "text/json_text.h"

namespace fenmar {

namespace {

// A time as a JSON string; negative ticks (before 1601) are 1601.
void putTime(JsonObject& object, std::string_view key, std::int64_t ticks) {
    std::string& out = object.value(key);
    out += '"';
    appendUtcTime(out, ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
    out += '"';
}

std::uint64_t magnitudeOf(std::int32_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                     : static_cast<std::uint64_t>(value);
}

}  // namespace

void appendJsonRun(std::string& out, const JsonRun& run) {
    JsonObject object(out, "run", run.platform);
    object.number("version", JsonReportVersion);
    object.text("program", run.program);
    object.text("date", run.date);
    object.text("time", run.time);
    if (run.stampTicks) putTime(object, "stamp", static_cast<std::int64_t>(*run.stampTicks));
    object.text("stamp_text", run.stampText);
    object.text("base", run.base);
    object.close();
}

void appendJsonEntry(std::string& out, const JsonEntry& entry) {
    const EntryOutcome& outcome = entry.outcome;
    JsonObject object(out, "entry", entry.platform);
    object.number("line", entry.line, JsonObject::Always);
    object.text("name", entry.name);
    object.text("path", entry.path, JsonObject::Always);
    object.flag("found", outcome.found);
    if (outcome.found) {
        object.number("size", outcome.recordedSize);
        object.signedNumber("change", outcome.change.shrank, outcome.change.magnitude);
        putTime(object, "last_write", entry.result.lastWrite);
    } else if (outcome.report == ReportKind::NewEntryMissing) {
        object.number("missing_days", 1);
        object.flag("at_least", true);
    } else {
        object.number("missing_days", magnitudeOf(outcome.counter));
        object.flag("at_least", outcome.counter < 0);
    }
    object.signedNumber("counter", outcome.counter < 0, magnitudeOf(outcome.counter));
    const Rules& rules = entry.rules;
    const Freshness& freshness = entry.freshness;
    // The rules in force (also a rule of 0), what they looked at, and
    // which fired.
    for (const RuleRow& row : RuleRows) {
        if (rules.has(row.key)) object.number(row.jsonRule, rules.of(row.key), JsonObject::Always);
    }
    if (rules.any() && outcome.found) {
        object.number("checked_size", freshness.size);
        putTime(object, "checked_last_write", entry.result.newestWrite);
    }
    for (const RuleRow& row : RuleRows) {
        const RuleFinding& finding = freshness.of(row.key);
        object.flag(row.jsonFired, finding.fired);
        if (finding.fired && !row.jsonMeasured.empty()) object.number(row.jsonMeasured, finding.measured);
    }
    object.close();
}

void appendJsonSummary(std::string& out, const JsonCounts& counts, int exitCode) {
    JsonObject object(out, "summary");
    object.number("entries", counts.entries);
    object.number("found", counts.entries - counts.notFound);
    object.number("missing", counts.notFound);
    for (const RuleRow& row : RuleRows) object.number(row.jsonFired, counts.fired[indexOf(row.key)]);
    object.number("exit_code", static_cast<std::uint64_t>(exitCode));
    object.close();
}

void appendJsonFinding(std::string& out, std::size_t line, std::string_view text, const Platform* platform) {
    JsonObject object(out, "finding", platform);
    object.number("line", line);
    object.text("text", text);
    object.close();
}

void appendJsonVerdict(std::string& out, const JsonCounts& counts, std::uint64_t problems, int exitCode,
                       std::string_view reason, const Platform* platform) {
    JsonObject object(out, "verdict", platform);
    object.number("entries", counts.entries);
    object.number("not_found", counts.notFound);
    for (const RuleRow& row : RuleRows) object.number(row.jsonFired, counts.fired[indexOf(row.key)]);
    object.number("problems", problems);
    object.number("exit_code", static_cast<std::uint64_t>(exitCode));
    object.text("reason", reason);
    object.close();
}

}  // namespace fenmar
