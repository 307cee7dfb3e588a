// The Win32 implementation of Platform.
//
// Names and paths are 8-bit text. The files of the run and every path read
// in the system's code page go through the "A" flavour of the Win32
// functions. A watched file's path, a dry run's probe and a name's length
// whose bytes, or one of whose parts (PathEncoding), are read as UTF-8 go
// through the "W" flavour, converted part by part and joined, with no
// long-path prefix: the same limits of length and the same handling of "/"
// and "." apply as to the "A" call. Files are opened as raw handles
// without any CRT text translation: the line rules are applied by the
// program itself, the same on every platform.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>

#include <fcntl.h>
#include <io.h>

#include <time.h>

#include <climits>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/civil_time.h"
#include "platform/file_time.h"
#include "platform/platform.h"
#include "platform/run_mutex.h"
#include "platform/utf8.h"

namespace fenmar {
namespace {

// The largest count handed to one ReadFile or WriteFile call.
constexpr DWORD LargestTransfer = 1u << 30;

DWORD transferSize(std::size_t size) {
    return size < LargestTransfer ? static_cast<DWORD>(size) : LargestTransfer;
}

// Writes all `size` bytes; a write that takes none is a write error.
bool writeAll(HANDLE file, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD put = 0;
        if (!::WriteFile(file, data, transferSize(size), &put, nullptr) || put == 0) return false;
        data += put;
        size -= put;
    }
    return true;
}

// Every file is opened without denying other processes reading, writing or
// deleting it while the run holds it open; but a file the run writes, which
// no other process may delete or rename while the run writes it.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD ShareAllButDelete = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The code page in which the "A" functions read names.
UINT fileApiCodePage() { return ::AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

// A path as the system takes it: in the code page for the "A" functions,
// or, when a part of it is read as UTF-8, in UTF-16 for the "W" functions.
struct SystemPath {
    bool wide = false;
    std::string narrow;
    std::wstring utf16;
};

// Appends `bytes`, read in the code page, to `out` as UTF-16.
void appendFromCodePage(std::string_view bytes, std::wstring& out) {
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return;
    UINT codePage = fileApiCodePage();
    int size = static_cast<int>(bytes.size());
    int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return;
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(length));
    ::MultiByteToWideChar(codePage, 0, bytes.data(), size, &out[at], length);
}

void appendPart(std::string_view bytes, NameEncoding encoding, std::wstring& out) {
    if (encoding == NameEncoding::Utf8) {
        appendUtf16(bytes, out);
    } else {
        appendFromCodePage(bytes, out);
    }
}

// `path` made ready for the system as `encoding` says; each part converted
// by its own rule.
void makeSystemPath(std::string_view path, PathEncoding encoding, SystemPath& out) {
    std::size_t cut = encoding.prefixLength < path.size() ? encoding.prefixLength : path.size();
    std::string_view prefix = path.substr(0, cut);
    std::string_view name = path.substr(cut);
    out.wide = (!prefix.empty() && encoding.prefix == NameEncoding::Utf8) ||
               (!name.empty() && encoding.name == NameEncoding::Utf8);
    out.narrow.clear();
    out.utf16.clear();
    if (!out.wide) {
        out.narrow.assign(path.data(), path.size());
        return;
    }
    appendPart(prefix, encoding.prefix, out.utf16);
    appendPart(name, encoding.name, out.utf16);
}

// The "A" and "W" functions under one name, for the code that serves both.
HANDLE findFirst(const char* path, WIN32_FIND_DATAA* data) { return ::FindFirstFileA(path, data); }
HANDLE findFirst(const wchar_t* path, WIN32_FIND_DATAW* data) { return ::FindFirstFileW(path, data); }
BOOL findNext(HANDLE search, WIN32_FIND_DATAA* data) { return ::FindNextFileA(search, data); }
BOOL findNext(HANDLE search, WIN32_FIND_DATAW* data) { return ::FindNextFileW(search, data); }
DWORD attributesOf(const char* path) { return ::GetFileAttributesA(path); }
DWORD attributesOf(const wchar_t* path) { return ::GetFileAttributesW(path); }
template <typename Char>
struct FindData;
template <>
struct FindData<char> {
    using Type = WIN32_FIND_DATAA;
};
template <>
struct FindData<wchar_t> {
    using Type = WIN32_FIND_DATAW;
};

// Files that another program holds open for a moment.
//
// A virus scanner, a backup agent, an indexer or an editor often opens a
// file without sharing it, just long enough to read it. Opening the list,
// renaming over it or over the report, deleting a file and moving a stale
// name aside then fail with ERROR_SHARING_VIOLATION or ERROR_LOCK_VIOLATION,
// and a rename over a held file with ERROR_ACCESS_DENIED, although a moment
// later they would succeed. Those calls go through retryWhileBusy: `call`
// makes the system call once and answers whether it succeeded; after a
// failure with one of these three errors it is made again after a pause
// that starts at 10 ms and doubles, until the pauses come to 2 s in all
// (the last one cut short to make up exactly 2 s), and only then does the
// failure stand. Any other error stands at once, so a missing file costs
// no time. The pauses are counted, not measured: a call that itself takes
// long does not shorten them. The last failure's GetLastError is left as
// the call set it, for callers that look at it.
//
// An access that is denied for good (a directory where a file is expected,
// a file the user may not touch) thus waits the 2 s before it fails, as a
// held file does: the two cannot be told apart beforehand.
constexpr DWORD FirstBusyPause = 10;    // milliseconds
constexpr DWORD LongestBusyWait = 2000;  // milliseconds, all pauses together

bool isBusyError(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED;
}

template <typename Call>
bool retryWhileBusy(Call call) {
    DWORD pause = FirstBusyPause;
    DWORD waited = 0;
    for (;;) {
        if (call()) return true;
        DWORD error = ::GetLastError();
        if (!isBusyError(error) || waited >= LongestBusyWait) return false;
        if (pause > LongestBusyWait - waited) pause = LongestBusyWait - waited;
        ::Sleep(pause);
        waited += pause;
        pause *= 2;
    }
}

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

class Win32InputFile final : public InputFile {
public:
    explicit Win32InputFile(HANDLE file) : file_(file) {}
    ~Win32InputFile() override { ::CloseHandle(file_); }
    long read(char* buffer, std::size_t size) override {
        DWORD got = 0;
        if (!::ReadFile(file_, buffer, transferSize(size), &got, nullptr)) return -1;
        return static_cast<long>(got);
    }
    bool state(FileState& state) override {
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(file_, &info)) return false;
        state.identity = identityOf(info);
        state.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        state.lastWrite = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
            info.ftLastWriteTime.dwLowDateTime);
        return true;
    }
    // The run's lock on Windows is the named mutex alone.
    DirectoryLock lockForRun() override { return DirectoryLock::Unavailable; }

private:
    HANDLE file_;
};

class Win32OutputFile final : public OutputFile {
public:
    explicit Win32OutputFile(HANDLE file) : file_(file) {
        BY_HANDLE_FILE_INFORMATION info;
        known_ = ::GetFileInformationByHandle(file, &info) != 0;
        if (known_) identity_ = identityOf(info);
    }
    ~Win32OutputFile() override {
        if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    }
    bool write(const char* data, std::size_t size) override { return writeAll(file_, data, size); }
    bool sync() override { return ::FlushFileBuffers(file_) != 0; }
    bool close() override {
        HANDLE file = file_;
        file_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(file) != 0;
    }
    bool identity(FileIdentity& identity) const override {
        identity = identity_;
        return known_;
    }
    DirectoryLock lockForRun() override { return DirectoryLock::Unavailable; }

private:
    HANDLE file_;
    bool known_ = false;
    FileIdentity identity_;
};

// A scratch file: deleted by the system when its handle is closed.
class Win32ScratchFile final : public ScratchFile {
public:
    explicit Win32ScratchFile(HANDLE file) : file_(file) {}
    ~Win32ScratchFile() override { ::CloseHandle(file_); }
    bool write(const char* data, std::size_t size) override {
        LARGE_INTEGER end;
        end.QuadPart = 0;
        return ::SetFilePointerEx(file_, end, nullptr, FILE_END) && writeAll(file_, data, size);
    }
    long readAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(file_, buffer, transferSize(size), &got, &at)) {
            return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
        }
        return static_cast<long>(got);
    }

private:
    HANDLE file_;
};

// Clears the way for a new file at `name`: a file or a link standing there
// is first renamed to a unique name and then deleted. Deleting it in place
// is not enough: while another handle to it is open the name would stay
// taken, delete-pending, and the new file could not be created. False when
// a directory stands at the name or it cannot be moved aside.
bool removeStaleName(const char* name) {
    DWORD attributes = ::GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    bool directoryLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !directoryLink) return false;
    static unsigned moved = 0;
    std::string aside = std::string(name) + "." + std::to_string(::GetCurrentProcessId()) + "-" +
                        std::to_string(++moved) + ".old";
    if (!retryWhileBusy([&] { return ::MoveFileExA(name, aside.c_str(), 0) != 0; })) {
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ::RemoveDirectoryA(aside.c_str());  // a link to a directory: only the link goes
    } else if (!::DeleteFileA(aside.c_str())) {
        ::SetFileAttributesA(aside.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(aside.c_str());
    }
    return true;
}

// The working directory as the system resolves it (drive letter or share,
// links followed), in one letter case: the same for every way of naming it.
bool workingDirectoryIdentity(std::string& identity) {
    HANDLE directory = ::CreateFileA(".", FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    char buffer[MAX_PATH];
    DWORD length = ::GetFinalPathNameByHandleA(directory, buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    std::string path;
    if (length >= sizeof buffer) {
        path.resize(length);
        length = ::GetFinalPathNameByHandleA(directory, &path[0], length, FILE_NAME_NORMALIZED);
        path.resize(length < path.size() ? length : 0);
    } else {
        path.assign(buffer, length);
    }
    ::CloseHandle(directory);
    if (path.empty()) return false;
    identity.resize(path.size());
    int mapped = ::LCMapStringA(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.data(), static_cast<int>(path.size()),
                                &identity[0], static_cast<int>(identity.size()));
    if (mapped != static_cast<int>(path.size())) identity = path;
    return true;
}

// Why the run's mutex could not be created or opened.
MutexOpening openingFailure(DWORD error) {
    if (error == ERROR_ACCESS_DENIED) return MutexOpening::AccessDenied;
    if (error == ERROR_FILE_NOT_FOUND) return MutexOpening::NotFound;
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY || error == ERROR_NO_SYSTEM_RESOURCES ||
        error == ERROR_TOO_MANY_OPEN_FILES) {
        return MutexOpening::OutOfResources;
    }
    return MutexOpening::Failed;
}

// A name for the run lock of a directory. An object name may not hold a
// backslash and is limited in length, so the directory's identity is
// hashed (64-bit FNV-1a).
std::string runLockName(const std::string& identity) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (char c : identity) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    static const char Digits[] = "0123456789abcdef";
    std::string name = "Global\\fenmar-run-";
    for (int shift = 60; shift >= 0; shift -= 4) name += Digits[(hash >> shift) & 0xF];
    return name;
}

// Whether the access control list of `name` grants this process the
// rights `wanted` (FILE_ADD_FILE, DELETE and the like), read without
// opening the file for anything; true where the list cannot be read or
// checked, since only the attempt could tell.
bool aclGrants(const char* name, DWORD wanted) {
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::GetFileSecurityA(name, parts, nullptr, 0, &size);
    if (size == 0) return true;
    std::vector<char> descriptor(size);
    if (!::GetFileSecurityA(name, parts, descriptor.data(), size, &size)) return true;
    HANDLE token = nullptr;
    if (!::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token) &&
        !::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) {
        return true;
    }
    HANDLE impersonation = nullptr;
    bool duplicated = ::DuplicateToken(token, SecurityImpersonation, &impersonation) != 0;
    ::CloseHandle(token);
    if (!duplicated) return true;
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD access = wanted;
    ::MapGenericMask(&access, &mapping);
    alignas(PRIVILEGE_SET) char privileges[256];
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    bool checked = ::AccessCheck(descriptor.data(), impersonation, access, &mapping,
                                 reinterpret_cast<PPRIVILEGE_SET>(privileges), &privilegesSize, &granted,
                                 &allowed) != 0;
    ::CloseHandle(impersonation);
    return !checked || allowed != FALSE;
}

LookupDiagnosis fromLastError(DWORD error) {
    LookupDiagnosis diagnosis;
    diagnosis.systemError = error;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_NO_MORE_FILES:
            diagnosis.failure = LookupFailure::NameMissing;
            break;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_INVALID_DRIVE:
            diagnosis.failure = LookupFailure::DirectoryMissing;
            break;
        case ERROR_DIRECTORY:
            diagnosis.failure = LookupFailure::NotADirectory;
            break;
        case ERROR_ACCESS_DENIED:
            diagnosis.failure = LookupFailure::AccessDenied;
            break;
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BAD_PATHNAME:
            diagnosis.failure = LookupFailure::BadName;
            break;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_NO_SYSTEM_RESOURCES:
            diagnosis.failure = LookupFailure::OutOfResources;
            break;
        default:
            diagnosis.failure = LookupFailure::OtherError;
            break;
    }
    return diagnosis;
}

template <typename Char>
bool isSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

template <typename Text>
std::size_t lastSeparator(const Text& text) {
    for (std::size_t at = text.size(); at > 0; --at) {
        if (isSeparator(text[at - 1])) return at - 1;
    }
    return Text::npos;
}

// Windows answers "path not found" both for a directory that is missing and
// for a path that runs through a file (some versions "invalid name" for the
// latter). The nearest part of the path that exists tells them apart: a
// file there means the latter; the directory itself there means neither.
template <typename Text>
LookupFailure nearestExistingPart(const Text& directory, LookupFailure otherwise) {
    Text part = directory;
    while (!part.empty() && isSeparator(part.back())) part.pop_back();
    bool itself = true;
    while (!part.empty()) {
        DWORD attributes = attributesOf(part.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return LookupFailure::NotADirectory;
            return itself ? otherwise : LookupFailure::DirectoryMissing;
        }
        std::size_t cut = lastSeparator(part);
        if (cut == Text::npos) break;
        part.erase(cut);
        while (!part.empty() && isSeparator(part.back())) part.pop_back();
        itself = false;
    }
    return otherwise;
}

std::int64_t ticksOf(const FILETIME& time) {
    return writeTicksFromFileTime(time.dwHighDateTime, time.dwLowDateTime);
}

// FindFirstFile of `path`: found, with the size and time of the first
// match, or why not; with `newest`, FindNextFile through every match for
// the newest (among equal times the first in the search's order).
template <typename Char>
LookupResult findAt(const Char* path, bool newest) {
    LookupResult result;
    typename FindData<Char>::Type data;
    HANDLE search = findFirst(path, &data);
    if (search == INVALID_HANDLE_VALUE) {
        result.why = fromLastError(::GetLastError());
        // The directory could be searched (a dry run asks that first): a
        // path that is not found there names nothing in it.
        if (result.why.failure == LookupFailure::DirectoryMissing) result.why.failure = LookupFailure::NameMissing;
        return result;
    }
    result.found = true;
    result.size = FileSize{data.nFileSizeHigh, data.nFileSizeLow};
    result.lastWrite = ticksOf(data.ftLastWriteTime);
    result.newestSize = result.size;
    result.newestWrite = result.lastWrite;
    while (newest && findNext(search, &data)) {
        std::int64_t written = ticksOf(data.ftLastWriteTime);
        if (written > result.newestWrite) {
            result.newestWrite = written;
            result.newestSize = FileSize{data.nFileSizeHigh, data.nFileSizeLow};
        }
    }
    ::FindClose(search);
    return result;
}

LookupResult find(std::string_view path, PathEncoding encoding, bool newest) {
    // The system takes a path up to its first NUL; a name holding one must
    // not find the file named by the bytes before it.
    if (path.find('\0') != std::string_view::npos) {
        LookupResult result;
        result.why.failure = LookupFailure::BadName;
        return result;
    }
    // A path of this thread's, kept for its room.
    thread_local SystemPath systemPath;
    makeSystemPath(path, encoding, systemPath);
    return systemPath.wide ? findAt(systemPath.utf16.c_str(), newest) : findAt(systemPath.narrow.c_str(), newest);
}

// Whether the directory of `pattern` (itself ending in "*") can be
// searched, and if not why.
template <typename Text>
LookupDiagnosis probeWith(const Text& directory, const Text& pattern) {
    typename FindData<typename Text::value_type>::Type data;
    HANDLE search = findFirst(pattern.c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        ::FindClose(search);
        return {};
    }
    DWORD error = ::GetLastError();
    // An empty directory (a drive's root has no "." entry) is fine.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES) return {};
    LookupDiagnosis diagnosis = fromLastError(error);
    if (diagnosis.failure == LookupFailure::NameMissing) diagnosis.failure = LookupFailure::DirectoryMissing;
    if (diagnosis.failure != LookupFailure::AccessDenied) {
        diagnosis.failure = nearestExistingPart(directory, diagnosis.failure);
    }
    return diagnosis;
}

// Whether `name` names a directory; a trailing separator is dropped, but
// for a root ("c:\\", "\\").
template <typename Text>
bool isDirectoryAt(Text name) {
    using Char = typename Text::value_type;
    while (name.size() > 1 && isSeparator(name.back()) && name[name.size() - 2] != Char(':')) name.pop_back();
    DWORD attributes = attributesOf(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void takeArgument(const std::u16string& argument, ProgramArguments& arguments);

class Win32Platform final : public Platform {
public:
    char separator() const override { return '\\'; }
    const char* fallbackBaseDirectory() const override { return "c:\\"; }

    std::unique_ptr<InputFile> openForReading(const char* name) override {
        HANDLE file = INVALID_HANDLE_VALUE;
        if (!retryWhileBusy([&] {
                file = ::CreateFileA(name, GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
                return file != INVALID_HANDLE_VALUE;
            })) {
            return nullptr;
        }
        // Without backup semantics a directory does not open at all; the
        // check keeps that so whatever the file system does. Only a file on
        // disk is read, never a pipe or a device.
        BY_HANDLE_FILE_INFORMATION info;
        if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            ::CloseHandle(file);
            return nullptr;
        }
        return std::make_unique<Win32InputFile>(file);
    }

    std::unique_ptr<OutputFile> openForWriting(const char* name) override {
        if (!removeStaleName(name)) return nullptr;
        HANDLE file = ::CreateFileA(name, GENERIC_WRITE, ShareAllButDelete, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return nullptr;
        return std::make_unique<Win32OutputFile>(file);
    }

    bool identify(const char* name, FileIdentity& identity) override {
        // No right to the file's contents is needed, and a directory opens
        // too (it is simply another file).
        HANDLE file = ::CreateFileA(name, FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        BY_HANDLE_FILE_INFORMATION info;
        bool known = ::GetFileInformationByHandle(file, &info) != 0;
        ::CloseHandle(file);
        if (known) identity = identityOf(info);
        return known;
    }

    bool isDirectory(const char* path, NameEncoding encoding) override {
        SystemPath name;
        makeSystemPath(path, PathEncoding{0, encoding, encoding}, name);
        return name.wide ? isDirectoryAt(name.utf16) : isDirectoryAt(name.narrow);
    }

    PlacementCheck checkPlacement(const char* name, Placement how) override {
        if (!aclGrants(".", FILE_ADD_FILE)) return PlacementCheck::NoRightsHere;
        DWORD attributes = ::GetFileAttributesA(name);
        if (attributes == INVALID_FILE_ATTRIBUTES) return PlacementCheck::Possible;
        // A link to a directory is moved aside like a file (removeStaleName);
        // nothing is renamed over a directory, nor over a read-only file.
        bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if (directory && (how == Placement::Replace || !link)) return PlacementCheck::DirectoryThere;
        if (how == Placement::Replace && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            return PlacementCheck::ReadOnlyThere;
        }
        // Moving a name away takes the right to delete it, or to delete
        // the directory's children.
        if (!aclGrants(name, DELETE) && !aclGrants(".", FILE_DELETE_CHILD)) return PlacementCheck::NotPermitted;
        return PlacementCheck::Possible;
    }

    // The run's mutex exists while a run holds it; opening it takes no
    // ownership, so no run is ever refused for this look.
    RunLockState peekRunLock(const char*) override {
        if (lock_ != nullptr) return RunLockState::Free;
        std::string identity;
        if (!workingDirectoryIdentity(identity)) return RunLockState::Unknown;
        HANDLE mutex = ::OpenMutexA(SYNCHRONIZE, FALSE, runLockName(identity).c_str());
        if (mutex != nullptr) ::CloseHandle(mutex);
        return runLockSeen(mutex != nullptr ? MutexOpening::Opened : openingFailure(::GetLastError()));
    }

    std::size_t longestName() const override { return 255; }

    // In the characters of the wide names the system keeps, from UTF-8 or
    // from the code page that the "A" functions take.
    std::size_t nameLength(std::string_view name, NameEncoding encoding) const override {
        if (encoding == NameEncoding::Utf8) return utf16Length(name);
        if (name.empty() || name.size() > static_cast<std::size_t>(INT_MAX)) return name.size();
        int wide = ::MultiByteToWideChar(fileApiCodePage(), 0, name.data(), static_cast<int>(name.size()),
                                         nullptr, 0);
        return wide > 0 && static_cast<std::size_t>(wide) <= name.size() ? static_cast<std::size_t>(wide)
                                                                          : name.size();
    }

    // Write-through: the move is on the disk when the call returns, so no
    // later step is needed to make it durable.
    bool renameReplacing(const char* from, const char* to) override {
        return retryWhileBusy(
            [&] { return ::MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0; });
    }

    void deleteFile(const char* name) override {
        retryWhileBusy([&] { return ::DeleteFileA(name) != 0; });
    }

    // Read wide and given as an argument is taken: in the code page where
    // it has every character, otherwise as UTF-8, so that no "?" stands in.
    std::string workingDirectoryName() override {
        std::wstring name(32768, L'\0');
        DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(name.size()), &name[0]);
        if (length == 0 || length >= name.size()) return std::string();
        ProgramArguments taken;
        takeArgument(std::u16string(name.begin(), name.begin() + length), taken);
        return taken.texts.empty() ? std::string() : taken.texts.front();
    }

    bool codePageToUtf8(std::string_view bytes, std::string& utf8) const override {
        std::wstring wide;
        appendFromCodePage(bytes, wide);
        if (wide.empty() && !bytes.empty()) return false;
        utf8.clear();
        appendUtf8(std::u16string(wide.begin(), wide.end()), utf8);
        return true;
    }

    // Standard output in binary mode: LF stays LF.
    void consoleBytesAsWritten() override {
        std::fflush(stdout);
        _setmode(_fileno(stdout), _O_BINARY);
    }

    // The thread's last error, as the system words it.
    std::string lastFailure() override {
        DWORD error = ::GetLastError();
        if (error == 0) return std::string();
        char* text = nullptr;
        DWORD length = ::FormatMessageA(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
        std::string words = length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(error);
        if (text != nullptr) ::LocalFree(text);
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ')) words.pop_back();
        return words;
    }

    // A named mutex (platform/run_mutex.h): the system abandons it when the
    // process ends, however it ends, and the next run then takes it as usual.
    DirectoryLock lockWorkingDirectory() override {
        if (lock_ != nullptr) return DirectoryLock::Taken;
        std::string identity;
        if (!workingDirectoryIdentity(identity)) return DirectoryLock::Unavailable;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA(RunMutexSecurity, SDDL_REVISION_1, &descriptor,
                                                                    nullptr)) {
            return runLockFrom(openingFailure(::GetLastError()), MutexWait::Failed);
        }
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        HANDLE mutex = ::CreateMutexExA(&attributes, runLockName(identity).c_str(), 0, SYNCHRONIZE);
        DWORD error = ::GetLastError();
        ::LocalFree(descriptor);
        if (mutex == nullptr) return runLockFrom(openingFailure(error), MutexWait::Failed);
        DWORD waited = ::WaitForSingleObject(mutex, 0);
        MutexWait wait = waited == WAIT_OBJECT_0   ? MutexWait::Signaled
                         : waited == WAIT_ABANDONED ? MutexWait::Abandoned
                         : waited == WAIT_TIMEOUT   ? MutexWait::TimedOut
                                                    : MutexWait::Failed;
        DirectoryLock lock = runLockFrom(MutexOpening::Opened, wait);
        if (lock == DirectoryLock::Taken) {
            lock_ = mutex;
        } else {
            ::CloseHandle(mutex);
        }
        return lock;
    }

    // Each rename was written through (renameReplacing).
    bool syncRenames(const char*) override { return true; }

    // The system's search does the matching (on a share, the server): each
    // path is one FindFirstFileA, closed again at once.
    void lookUp(std::string_view, Lookup* lookups, std::size_t count,
                std::chrono::steady_clock::time_point) override {
        for (std::size_t i = 0; i < count; ++i) {
            lookups[i].result = find(lookups[i].path, lookups[i].encoding, lookups[i].newest);
        }
    }

    std::unique_ptr<ScratchFile> openScratchFile() override {
        char directory[MAX_PATH + 1];
        DWORD length = ::GetTempPathA(sizeof directory, directory);
        if (length == 0 || length > MAX_PATH) return nullptr;
        char name[MAX_PATH];
        if (::GetTempFileNameA(directory, "fmr", 0, name) == 0) return nullptr;
        // Made anew over the empty file that named it; deleted when the
        // handle is closed, however the process ends.
        HANDLE file = ::CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = ::GetLastError();  // for lastFailure
            ::DeleteFileA(name);
            ::SetLastError(error);
            return nullptr;
        }
        return std::make_unique<Win32ScratchFile>(file);
    }

    std::string scratchDirectory() override {
        char directory[MAX_PATH + 1];
        DWORD length = ::GetTempPathA(sizeof directory, directory);
        if (length == 0 || length > MAX_PATH) return "TMP";
        if (length > 3 && directory[length - 1] == '\\') --length;
        return std::string(directory, length);
    }

    unsigned usableProcessors() override {
        DWORD_PTR process = 0;
        DWORD_PTR system = 0;
        unsigned count = 0;
        if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
            for (; process != 0; process &= process - 1) ++count;
        }
        if (count == 0) {
            SYSTEM_INFO info;
            ::GetSystemInfo(&info);
            count = info.dwNumberOfProcessors;
        }
        return count > 0 ? count : 1u;
    }

    LookupDiagnosis probeDirectory(const std::string& directory, PathEncoding encoding) override {
        if (directory.find('\0') != std::string::npos) return {LookupFailure::BadName, 0};
        // Listing the directory is what a search in it takes.
        SystemPath path;
        makeSystemPath(directory, encoding, path);
        if (path.wide) {
            std::wstring pattern = path.utf16;
            if (pattern.empty() || !isSeparator(pattern.back())) pattern += L'\\';
            pattern += L'*';
            return probeWith(path.utf16, pattern);
        }
        std::string pattern = path.narrow;
        if (pattern.empty() || !isSeparator(pattern.back())) pattern += '\\';
        pattern += '*';
        return probeWith(path.narrow, pattern);
    }

    std::optional<std::uint64_t> systemTimeTicks() override {
        SYSTEMTIME now;
        ::GetSystemTime(&now);
        FILETIME stamp;
        if (!::SystemTimeToFileTime(&now, &stamp)) return std::nullopt;
        std::uint64_t ticks = (static_cast<std::uint64_t>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime;
        if (ticks > LargestFileTimeTicks) return std::nullopt;
        return ticks;
    }

    CalendarReading readCalendar() override {
        CalendarReading reading;
        __time64_t now = ::_time64(nullptr);
        struct tm parts;
        if (::_gmtime64_s(&parts, &now) == 0) reading.utc = civilFromTm(parts);
        if (::_localtime64_s(&parts, &now) == 0) {
            reading.local = civilFromTm(parts);
            reading.localKnown = true;
        }
        return reading;
    }

    ~Win32Platform() override {
        if (lock_ != nullptr) ::CloseHandle(lock_);
    }

private:
    HANDLE lock_ = nullptr;
};

}  // namespace

// A handle of the run is never one of the standard handles, and a console
// write to a closed pipe simply fails: there is nothing to prepare.
bool prepareProcess() { return true; }

namespace {

// `argument` as bytes of the code page of the "A" functions when every
// character of it has its own there (no best-fit stand-in, no default
// character), otherwise as UTF-8.
void takeArgument(const std::u16string& argument, ProgramArguments& arguments) {
    std::wstring wide(argument.begin(), argument.end());
    std::string bytes;
    BOOL defaulted = FALSE;
    int size = static_cast<int>(wide.size());
    int length = size == 0 ? 0
                           : ::WideCharToMultiByte(fileApiCodePage(), WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                                   nullptr, 0, nullptr, &defaulted);
    if (size == 0 || (length > 0 && !defaulted)) {
        bytes.resize(static_cast<std::size_t>(length));
        defaulted = FALSE;
        if (size == 0 || (::WideCharToMultiByte(fileApiCodePage(), WC_NO_BEST_FIT_CHARS, wide.data(), size,
                                                &bytes[0], length, nullptr, &defaulted) == length &&
                          !defaulted)) {
            arguments.texts.push_back(bytes);
            arguments.encodings.push_back(NameEncoding::CodePage);
            return;
        }
    }
    bytes.clear();
    appendUtf8(argument, bytes);
    arguments.texts.push_back(bytes);
    arguments.encodings.push_back(NameEncoding::Utf8);
}

}  // namespace

// From the wide command line: the C runtime's own argv holds a '?' for
// every character outside the code page.
ProgramArguments readProgramArguments(int argc, char** argv) {
    ProgramArguments arguments;
    const wchar_t* line = ::GetCommandLineW();
    if (line == nullptr) {
        for (int i = 0; i < argc; ++i) {
            arguments.texts.emplace_back(argv[i]);
            arguments.encodings.push_back(NameEncoding::CodePage);
        }
        return arguments;
    }
    std::wstring_view wide(line);
    std::u16string text(wide.begin(), wide.end());
    for (const std::u16string& argument : splitCommandLine(text)) takeArgument(argument, arguments);
    return arguments;
}

std::unique_ptr<Platform> makeSystemPlatform() { return std::make_unique<Win32Platform>(); }

}  // namespace fenmar
