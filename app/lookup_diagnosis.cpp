#include "app/lookup_diagnosis.h"

#include "app/console_text.h"
#include "platform/wildcard.h"

namespace fenmar {

namespace {

// What is wrong with a directory, said after its name.
void writeDirectoryState(std::ostream& console, const LookupDiagnosis& diagnosis) {
    switch (diagnosis.failure) {
        case LookupFailure::None:
            console << DirectorySearchable;
            break;
        case LookupFailure::NameMissing:
        case LookupFailure::DirectoryMissing:
            console << DirectoryMissing;
            break;
        case LookupFailure::NotADirectory:
            console << DirectoryNotADirectory;
            break;
        case LookupFailure::AccessDenied:
            console << DirectoryAccessDenied;
            break;
        case LookupFailure::BadName:
            console << DirectoryBadName;
            break;
        case LookupFailure::OtherError:
            console << DirectoryUncheckable << diagnosis.systemError << ")";
            break;
    }
}

void writeText(std::ostream& console, std::string_view text) {
    console.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

void explainNotFound(Platform& platform, std::ostream& console, const std::string& fullPath) {
    LookupDiagnosis diagnosis = platform.diagnoseLookup(fullPath);
    // Windows takes '/' as a separator as well as '\'.
    std::size_t cut = platform.separator() == '\\' ? fullPath.find_last_of("\\/") : fullPath.rfind('/');
    std::string_view path(fullPath);
    std::string_view directory = cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);

    writeText(console, ReasonPrefix);
    switch (diagnosis.failure) {
        case LookupFailure::None:
            console << ReasonThereNow;
            break;
        case LookupFailure::NameMissing:
            if (hasWildcard(name)) {
                console << ReasonNoMatchIn;
                writeText(console, directory);
                console << ReasonNoMatchEnd;
                writeText(console, name);
            } else {
                console << ReasonNoFileNamed;
                writeText(console, name);
                console << ReasonNoFileIn;
                writeText(console, directory);
            }
            break;
        case LookupFailure::BadName:
            console << ReasonBadName;
            break;
        case LookupFailure::OtherError:
            console << ReasonSystemError << diagnosis.systemError;
            break;
        default:
            writeText(console, directory);
            console << ' ';
            writeDirectoryState(console, diagnosis);
            break;
    }
    console << '\n';
}

void describeDirectory(Platform& platform, std::ostream& console, std::string_view label,
                       const std::string& directory) {
    LookupDiagnosis diagnosis = platform.probeDirectory(directory);
    writeText(console, label);
    writeText(console, directory);
    console << ' ';
    writeDirectoryState(console, diagnosis);
    console << '\n';
}

}  // namespace fenmar
