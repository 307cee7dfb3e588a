// The Windows program and names beyond the ANSI code page: a list saved as
// UTF-8 (as Notepad saves it, with or without a byte order mark) finds
// "März.csv" and "Δelta_*.log", under a PATH= directory of such a name
// too; a list in the code page finds its names as before; a folder named on
// the command line in characters outside the code page is found; and the
// console, the report and the new list hold the list's own bytes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace fenmar::testing {
namespace {

const std::string Program = FENMAR_BINARY;

std::wstring fromUtf8(const std::string& bytes) {
    std::wstring wide(bytes.size(), L'\0');
    int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0],
                                       static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return wide;
}

std::wstring fromCodePage(const std::string& bytes) {
    std::wstring wide(bytes.size(), L'\0');
    int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), &wide[0],
                                       static_cast<int>(wide.size()));
    wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return wide;
}

// "ä" in the ANSI code page, or empty where the code page has no "ä".
std::string codePageUmlaut() {
    char bytes[8];
    BOOL defaulted = FALSE;
    int length = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"\u00e4", 1, bytes, sizeof bytes, nullptr,
                                       &defaulted);
    return length > 0 && !defaulted ? std::string(bytes, static_cast<std::size_t>(length)) : std::string();
}

// Console text of the program: each CR LF a line break.
std::string fromText(const std::string& raw) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

// Quotes one argument for the C runtime's parser: backslashes before the
// closing quote doubled.
std::wstring quotedArgument(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

class UnicodeNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        feeds = dir.str() + "\\feeds";
        ASSERT_TRUE(::CreateDirectoryA(feeds.c_str(), nullptr));
    }

    // A file under the scratch directory named in UTF-8, with its folders.
    void put(const std::string& utf8Name, const std::string& bytes) {
        std::wstring path = fromCodePage(dir.str()) + L"\\" + fromUtf8(utf8Name);
        for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
            ::CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
        }
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << utf8Name;
        DWORD written = 0;
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        ::CloseHandle(file);
    }

    // Runs the program (`program`, the build's own when empty) in the
    // scratch directory with `arguments`, a UTF-16 command line after
    // argument zero.
    ProcessResult runWide(const std::wstring& arguments, std::wstring program = std::wstring()) {
        ProcessResult result;
        if (program.empty()) {
            char full[MAX_PATH];
            DWORD length = ::GetFullPathNameA(Program.c_str(), sizeof full, full, nullptr);
            program = fromCodePage(std::string(full, length));
        }
        std::wstring line = quotedArgument(program) + (arguments.empty() ? L"" : L" " + arguments);
        std::string outputName = dir.str() + "\\..\\" + dir.path().filename().string() + ".out";
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE output = ::CreateFileA(outputName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) return result;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nullptr;
        startup.hStdOutput = output;
        startup.hStdError = output;
        PROCESS_INFORMATION process{};
        std::wstring workingDirectory = fromCodePage(dir.str());
        BOOL started = ::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                        workingDirectory.c_str(), &startup, &process);
        ::CloseHandle(output);
        if (started) {
            ::WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            ::GetExitCodeProcess(process.hProcess, &code);
            result.exitCode = static_cast<int>(code);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
        std::ifstream in(outputName, std::ios::binary);
        result.output = fromText(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        in.close();
        ::DeleteFileA(outputName.c_str());
        return result;
    }

    // Every line of `text` that holds `part`, counted.
    static std::size_t count(const std::string& text, const std::string& part) {
        std::size_t found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
        return found;
    }

    ScratchDir dir;
    std::string feeds;
};

const std::string Maerz = "M\xC3\xA4rz.csv";              // März.csv in UTF-8
const std::string Delta = "\xCE\x94" "elta_*.log";        // Δelta_*.log
const std::string Uebergabe = "\xC3\x9C" "bergabe";       // Übergabe
const std::string Groesse = "Gr\xC3\xB6\xC3\x9F" "e.txt";  // Größe.txt

TEST_F(UnicodeNamesTest, Utf8ListFindsNamesBeyondTheCodePage) {
    put("feeds\\" + Maerz, "12345");
    put("feeds\\\xCE\x94" "elta_01.log", "1234567");
    put("feeds\\" + Uebergabe + "\\inner.txt", "123");
    put("feeds\\" + Uebergabe + "\\" + Groesse, "12");
    for (std::string bom : {std::string(), std::string("\xEF\xBB\xBF")}) {
        SCOPED_TRACE(bom.empty() ? "without a byte order mark" : "with a byte order mark");
        const std::string list = bom + Maerz + "\r\n" + Delta + "\r\nPATH=" + feeds + "\\" + Uebergabe +
                                 "\r\ninner.txt\r\n" + Groesse + "\r\n";
        dir.write("fenmar.cfg", list);
        ProcessResult result = runProgram(Program, {feeds}, dir.str());
        EXPECT_EQ(result.exitCode, 0) << result.output;
        for (const std::string& path : {feeds + "\\" + Maerz, feeds + "\\" + Delta,
                                        feeds + "\\" + Uebergabe + "\\inner.txt",
                                        feeds + "\\" + Uebergabe + "\\" + Groesse}) {
            EXPECT_EQ(count(result.output, "Looking for " + path + "... FOUND.\n"), 1u) << path << "\n"
                                                                                      << result.output;
        }
        // The new list and the report hold the names as the list has them.
        const std::string newList = dir.read("fenmar.cfg");
        EXPECT_EQ(newList.compare(0, bom.size(), bom), 0);
        std::size_t entries = newList.find("\r\n") + 2;  // after the stamp line
        EXPECT_EQ(newList.substr(entries), Maerz + " 0 5\r\n" + Delta + " 0 7\r\nPATH=" + feeds + "\\" + Uebergabe +
                                               "\r\ninner.txt 0 3\r\n" + Groesse + " 0 2\r\n");
        const std::string report = dir.read("fmreport.txt");
        for (const std::string& name : {Maerz + " ", Delta + " ", Groesse + " "}) {
            EXPECT_EQ(count(report, "\r\n" + name), 1u) << name << "\n" << report;
        }
    }
}

TEST_F(UnicodeNamesTest, CodePageListStillFindsItsFile) {
    const std::string umlaut = codePageUmlaut();
    if (umlaut.empty()) GTEST_SKIP() << "the ANSI code page has no \"a\" with umlaut";
    put("feeds\\" + Maerz, "12345");
    const std::string name = "M" + umlaut + "rz.csv";
    dir.write("fenmar.cfg", name + "\r\n");
    ProcessResult result = runProgram(Program, {feeds}, dir.str());
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(count(result.output, "Looking for " + feeds + "\\" + name + "... FOUND.\n"), 1u) << result.output;
    const std::string newList = dir.read("fenmar.cfg");
    EXPECT_EQ(newList.substr(newList.find("\r\n") + 2), name + " 0 5\r\n");
    EXPECT_EQ(count(dir.read("fmreport.txt"), "\r\n" + name + " "), 1u) << dir.read("fmreport.txt");
}

// A folder outside the code page arrives as UTF-8 (never with a '?' that
// would be a wildcard); one inside it as the code page's bytes, as before.
TEST_F(UnicodeNamesTest, FolderArgumentBeyondTheCodePageIsFound) {
    struct Case {
        std::string folder;  // in UTF-8
        bool inCodePage;
    };
    const std::string umlaut = codePageUmlaut();
    std::vector<Case> cases = {{"\xCE\x94" "elta feeds", false}, {"\xE2\x98\x85", false}};
    if (!umlaut.empty()) cases.push_back({Uebergabe + " feeds", true});
    dir.write("fenmar.cfg", "a.txt\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        put(c.folder + "\\a.txt", "1234");
        std::wstring folder = fromCodePage(dir.str()) + L"\\" + fromUtf8(c.folder);
        ProcessResult result = runWide(quotedArgument(folder));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // The console shows the folder in the bytes it was taken as.
        std::string shown = dir.str() + "\\" + c.folder;
        if (c.inCodePage) {
            char bytes[MAX_PATH];
            int length = ::WideCharToMultiByte(CP_ACP, 0, folder.c_str(), static_cast<int>(folder.size()), bytes,
                                               sizeof bytes, nullptr, nullptr);
            shown.assign(bytes, static_cast<std::size_t>(length));
        }
        EXPECT_EQ(count(result.output, "Looking for " + shown + "\\a.txt... FOUND.\n"), 1u) << result.output;
        EXPECT_EQ(count(result.output, "?"), 0u) << result.output;
    }
}

// Without a folder argument the names are looked up beside the program,
// whose own path (argument zero) is read from the wide command line too.
TEST_F(UnicodeNamesTest, ProgramInAFolderBeyondTheCodePageLooksBesideItself) {
    const std::string folder = "\xCE\x94" "elta tools";  // Δelta tools
    put(folder + "\\a.txt", "1234");
    char full[MAX_PATH];
    DWORD length = ::GetFullPathNameA(Program.c_str(), sizeof full, full, nullptr);
    std::wstring copy = fromCodePage(dir.str()) + L"\\" + fromUtf8(folder) + L"\\fenmar.exe";
    ASSERT_TRUE(::CopyFileW(fromCodePage(std::string(full, length)).c_str(), copy.c_str(), FALSE));
    dir.write("fenmar.cfg", "a.txt\r\n");
    ProcessResult result = runWide(L"", copy);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(count(result.output, "Looking for " + dir.str() + "\\" + folder + "\\a.txt... FOUND.\n"), 1u)
        << result.output;
}

// The arguments come from the program's own split of the wide command
// line: for every command line the same as the C runtime's split of the
// narrow one, quotes, backslashes before them and argument zero included.
TEST_F(UnicodeNamesTest, CommandLineIsSplitAsTheCRuntimeSplitsIt) {
    const std::wstring lines[] = {
        L"x",
        L"x \"a\"\"b\"",
        L"x \"a\"\"b c\" d",
        L"x a\\\\\\\"b",
        L"x a\\\\b\\",
        L"x \"D:\\feeds\\\"  ",
        L"x \"D:\\feeds\\\\\"",
        L"x \"\"",
        L"x \"a b\"c\" d\"",
        L"x a\"\"b",
        L"x \"\"\"\"",
        L"x  a\tb  ",
        L"\"x\"y z",
        L"x\"y z\"w v",
    };
    char full[MAX_PATH];
    DWORD length = ::GetFullPathNameA(FENMAR_SPLIT_CHECK, sizeof full, full, nullptr);
    std::wstring program = fromCodePage(std::string(full, length));
    for (const std::wstring& line : lines) {
        std::wstring text = line;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(::CreateProcessW(program.c_str(), &text[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &process));
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 1;
        ::GetExitCodeProcess(process.hProcess, &code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        EXPECT_EQ(code, 0u) << std::string(line.begin(), line.end());
    }
}

// The dry run finds such names, probes such a PATH= directory, and counts
// a name's length in the characters the system keeps: 200 two-byte
// characters are 400 bytes but fit in a name, 300 do not.
TEST_F(UnicodeNamesTest, DryRunFindsAndMeasuresUtf8Names) {
    put("feeds\\" + Maerz, "12345");
    put("feeds\\" + Uebergabe + "\\" + Groesse, "12");
    std::string fits;
    for (int i = 0; i < 200; ++i) fits += "\xC3\xA4";
    std::string tooLong;
    for (int i = 0; i < 300; ++i) tooLong += "\xC3\xA4";
    const std::string list = Maerz + "\r\n" + fits + "\r\n" + tooLong + "\r\nPATH=" + feeds + "\\" + Uebergabe +
                             "\r\n" + Groesse + "\r\n";
    dir.write("fenmar.cfg", list);
    ProcessResult result = runProgram(Program, {"--dry-run", feeds}, dir.str());
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(count(result.output, "Looking for " + feeds + "\\" + Maerz + "... FOUND.\n"), 1u) << result.output;
    EXPECT_EQ(count(result.output, "Looking for " + feeds + "\\" + Uebergabe + "\\" + Groesse + "... FOUND.\n"), 1u)
        << result.output;
    EXPECT_EQ(count(result.output, "    PATH= directory " + feeds + "\\" + Uebergabe +
                                       "\\ exists and can be searched\n"),
              1u)
        << result.output;
    EXPECT_EQ(count(result.output, "the name has a part of 300 characters"), 1u) << result.output;
    EXPECT_EQ(count(result.output, "the name has a part of "), 1u) << result.output;
    // The dry run leaves the list as it was.
    EXPECT_EQ(dir.read("fenmar.cfg"), list);
}

}  // namespace
}  // namespace fenmar::testing
