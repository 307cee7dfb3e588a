#include "app/lookup_diagnosis.h"

#include "app/console_text.h"
#include "platform/wildcard.h"
#include "text/decimal.h"

namespace fenmar {

namespace {

void append(std::string& out, std::string_view text) { out.append(text.data(), text.size()); }

// What is wrong with a directory, said after its name.
void appendDirectoryState(std::string& out, const LookupDiagnosis& diagnosis) {
    switch (diagnosis.failure) {
        case LookupFailure::None:
            append(out, DirectorySearchable);
            break;
        case LookupFailure::NameMissing:
        case LookupFailure::DirectoryMissing:
            append(out, DirectoryMissing);
            break;
        case LookupFailure::NotADirectory:
            append(out, DirectoryNotADirectory);
            break;
        case LookupFailure::AccessDenied:
            append(out, DirectoryAccessDenied);
            break;
        case LookupFailure::BadName:
            append(out, DirectoryBadName);
            break;
        case LookupFailure::OutOfResources:
        case LookupFailure::OtherError:
            append(out, DirectoryUncheckable);
            appendUnsigned(out, diagnosis.systemError);
            out += ')';
            break;
    }
}

}  // namespace

void appendReasonLine(std::string& out, std::string_view fullPath, std::size_t nameStart,
                      const LookupDiagnosis& diagnosis) {
    std::string_view directory = fullPath.substr(0, nameStart);
    std::string_view name = fullPath.substr(nameStart);
    append(out, ReasonPrefix);
    switch (diagnosis.failure) {
        case LookupFailure::None:
            append(out, ReasonThereNow);
            break;
        case LookupFailure::NameMissing:
            if (hasWildcard(name)) {
                append(out, ReasonNoMatchIn);
                append(out, directory);
                append(out, ReasonNoMatchEnd);
                append(out, name);
            } else {
                append(out, ReasonNoFileNamed);
                append(out, name);
                append(out, ReasonNoFileIn);
                append(out, directory);
            }
            break;
        case LookupFailure::BadName:
            append(out, ReasonBadName);
            break;
        case LookupFailure::OutOfResources:
        case LookupFailure::OtherError:
            append(out, ReasonSystemError);
            appendUnsigned(out, diagnosis.systemError);
            break;
        default:
            append(out, directory);
            out += ' ';
            appendDirectoryState(out, diagnosis);
            break;
    }
    out += '\n';
}

void appendRuleReasons(std::string& out, const Freshness& freshness) {
    if (freshness.stale) {
        append(out, ReasonPrefix);
        append(out, ReasonLastChanged);
        appendUnsigned(out, freshness.ageHours);
        append(out, ReasonAgeRule);
        appendUnsigned(out, freshness.ruleHours);
        append(out, ReasonHours);
        out += '\n';
    }
    if (freshness.tooSmall) {
        append(out, ReasonPrefix);
        appendUnsigned(out, freshness.size);
        append(out, ReasonSizeRule);
        appendUnsigned(out, freshness.ruleBytes);
        append(out, ReasonBytes);
        out += '\n';
    }
}

void appendDirectoryLine(std::string& out, std::string_view label, std::string_view directory,
                         const LookupDiagnosis& diagnosis) {
    append(out, label);
    append(out, directory);
    out += ' ';
    appendDirectoryState(out, diagnosis);
    out += '\n';
}

}  // namespace fenmar
