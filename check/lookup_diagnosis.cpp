#include "check/lookup_diagnosis.h"

#include "platform/wildcard.h"

namespace fenmar {

namespace {

// What is wrong with a directory, said after its name.
void writeDirectoryState(std::ostream& console, const LookupDiagnosis& diagnosis) {
    switch (diagnosis.failure) {
        case LookupFailure::None:
            console << "exists and can be searched";
            break;
        case LookupFailure::NameMissing:
        case LookupFailure::DirectoryMissing:
            console << "does not exist";
            break;
        case LookupFailure::NotADirectory:
            console << "is not a directory";
            break;
        case LookupFailure::AccessDenied:
            console << "may not be searched (access denied)";
            break;
        case LookupFailure::BadName:
            console << "is a name the system does not take (too long, or a byte it refuses)";
            break;
        case LookupFailure::OtherError:
            console << "cannot be checked (system error " << diagnosis.systemError << ")";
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
            console << "none, it is there now";
            break;
        case LookupFailure::NameMissing:
            if (hasWildcard(name)) {
                console << "no file in ";
                writeText(console, directory);
                console << " matches ";
                writeText(console, name);
            } else {
                console << "no file named ";
                writeText(console, name);
                console << " in ";
                writeText(console, directory);
            }
            break;
        case LookupFailure::BadName:
            console << "the system does not take this name (too long, or a byte it refuses)";
            break;
        case LookupFailure::OtherError:
            console << "the lookup failed with system error " << diagnosis.systemError;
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
