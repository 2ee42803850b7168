// The Windows builds as a loader sees them: what the programs import from
// quarnv2dll.dll, what the simulated card's DLL exports, which other DLLs
// they need, and what the package holds. Read with the MinGW objdump, as a
// Windows loader reads them, for both builds.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One build under test, the parameter of both suites below. The name also ends the package
// folder's name and appears in the test names.
struct WindowsBuild {
    std::string name;  // win32 or win64
    std::string directory;
    std::string objdump;
    std::string fileFormat;  // as objdump names it
};

// Empty words are dropped: "a,,b" gives a and b, and an empty text gives no word at all.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> words;
    std::istringstream stream(text);
    for (std::string word; std::getline(stream, word, separator);) {
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

// A build whose directory is defined as an empty string is left out, so the suites run only for
// the builds that were configured.
std::vector<WindowsBuild> Builds() {
    std::vector<WindowsBuild> builds;
    if (*QUARN_WIN32_BUILD != '\0') builds.push_back({"win32", QUARN_WIN32_BUILD, QUARN_OBJDUMP_WIN32, "pei-i386"});
    if (*QUARN_WIN64_BUILD != '\0') builds.push_back({"win64", QUARN_WIN64_BUILD, QUARN_OBJDUMP_WIN64, "pei-x86-64"});
    return builds;
}

std::vector<std::string> Programs() { return Split(QUARN_PROGRAMS, ','); }

// Runs the command through the shell and returns all it wrote. Standard error is merged in, so
// that the exception for a nonzero exit carries the tool's own message; the exception fails the
// test that called.
std::string Output(const std::string& command) {
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char chunk[65536];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, count);
    if (pclose(pipe) != 0) throw std::runtime_error(command + " failed:\n" + output);
    return output;
}

std::string Lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The import table of `objdump -p`: for each DLL (in lower case) the names
// imported from it.
std::map<std::string, std::set<std::string>> Imports(const WindowsBuild& build, const std::string& file) {
    // The dump is read line by line, with dll as the state: empty outside a DLL's list, else the
    // DLL whose names follow. "DLL Name: KERNEL32.dll" opens the list of kernel32.dll, and a line
    // with a hex address, a decimal hint and a name adds that name to it.
    std::map<std::string, std::set<std::string>> imports;
    std::istringstream dump(Output(build.objdump + " -p '" + file + "'"));
    const std::regex dllLine("^\\tDLL Name: (\\S+)$");
    const std::regex nameLine("^\\t[0-9a-f]+\\t +[0-9]+  (\\S+)$");
    std::string dll;
    for (std::string line; std::getline(dump, line);) {
        std::smatch match;
        if (std::regex_match(line, match, dllLine)) {
            dll = Lower(match[1]);
            // The bare lookup creates the entry, so a DLL whose name lines all fail to match stays
            // in the map with an empty set and is reported below.
            imports[dll];
        } else if (line.empty()) {
            // A blank line ends the DLL's list; without this, similar lines of later tables could
            // be counted as its imports.
            dll.clear();
        } else if (!dll.empty() && std::regex_match(line, match, nameLine)) {
            imports[dll].insert(match[1]);
        }
    }
    // Every Windows program and DLL imports something: a parse that found
    // nothing has missed the table, and would let the checks pass on nothing.
    if (imports.empty()) ADD_FAILURE() << "no import table found in " << file;
    for (const auto& [name, functions] : imports) {
        if (functions.empty()) ADD_FAILURE() << "no function found imported from " << name << " in " << file;
    }
    return imports;
}

// The export names of `objdump -p`.
std::set<std::string> Exports(const WindowsBuild& build, const std::string& file) {
    std::set<std::string> exports;
    std::istringstream dump(Output(build.objdump + " -p '" + file + "'"));
    bool inNameTable = false;
    for (std::string line; std::getline(dump, line);) {
        // rfind from position 0 tests whether the line starts with the heading. The heading itself
        // is not stored; names are taken from the line after it up to the next blank line.
        if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
            inNameTable = true;
        } else if (inNameTable && line.empty()) {
            inNameTable = false;
        } else if (inNameTable) {
            // The name is the last word, whatever columns stand before it: "[   0] Name" gives
            // Name. A line without a blank is taken whole, as npos + 1 is 0.
            exports.insert(line.substr(line.find_last_of(" \t") + 1));
        }
    }
    if (exports.empty()) ADD_FAILURE() << "no export found in " << file;
    return exports;
}

// The functions that quarnv2dll.h declares.
std::set<std::string> HeaderFunctions() {
    std::ifstream header(QUARN_LIBRARY_HEADER);
    std::stringstream text;
    text << header.rdbuf();
    // The text needs a name of its own: the regex iterators point into it and would dangle on a
    // temporary.
    const std::string declarations = text.str();
    // A declaration is recognised by the calling convention macro right before the name and a
    // parenthesis after it. A function declared without the macro is not found here, and would
    // then show up as an extra export.
    const std::regex declaration("QUARNV2_CALL\\s+(\\w+)\\s*\\(");
    std::set<std::string> functions;
    for (auto at = std::sregex_iterator(declarations.begin(), declarations.end(), declaration);
         at != std::sregex_iterator(); ++at) {
        functions.insert((*at)[1]);
    }
    if (functions.empty()) ADD_FAILURE() << "no function found in " << QUARN_LIBRARY_HEADER;
    return functions;
}

// The library functions that the Linux build of a program binds at load
// time: what the program calls, found independently of any Windows tool.
std::set<std::string> FunctionsTheLinuxProgramCalls(const std::string& program) {
    const std::set<std::string> library = HeaderFunctions();
    std::set<std::string> called;
    // An undefined symbol is listed as "U name", so the name is what follows the last space.
    // Symbols of other libraries are in the list too; only those that the header declares are
    // kept.
    std::istringstream symbols(Output("nm -D --undefined-only '" QUARN_LINUX_PROGRAM_DIR "/" + program + "'"));
    for (std::string line; std::getline(symbols, line);) {
        const std::string name = line.substr(line.find_last_of(' ') + 1);
        if (library.count(name) > 0) called.insert(name);
    }
    if (called.empty()) ADD_FAILURE() << "no library function found among what " << program << " binds";
    return called;
}

// A set is sorted, so equal sets give equal text, and a failed comparison prints both lists in
// full: {"b", "a"} becomes "a b".
std::string Joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

// DLLs that every Windows has; nothing of the compiler's runtime may be among
// what the programs and the simulated card need.
const std::set<std::string> kSystemDlls = {"kernel32.dll", "msvcrt.dll"};

class WindowsLibrary : public testing::TestWithParam<WindowsBuild> {};

// Comparing the whole sets catches both directions: a declared function that is not exported, and
// an export that the header does not declare. A decorated name such as F@12 fails too, as it
// differs from the plain F.
TEST_P(WindowsLibrary, ExportsEveryFunctionOfTheHeaderUnderItsPlainNameAndNothingElse) {
    const std::string dll = GetParam().directory + "/bin/quarnv2dll.dll";
    EXPECT_EQ(Joined(Exports(GetParam(), dll)), Joined(HeaderFunctions()));
}

TEST_P(WindowsLibrary, NeedsOnlySystemDlls) {
    for (const auto& [dll, names] : Imports(GetParam(), GetParam().directory + "/bin/quarnv2dll.dll")) {
        // Imports gives the DLL names in lower case, as kSystemDlls has them, so KERNEL32.dll in
        // the file matches.
        EXPECT_EQ(kSystemDlls.count(dll), 1u) << dll;
    }
}

TEST_P(WindowsLibrary, PackageHoldsTheProgramsTheLibraryTheHeaderTheDefAndTheNote) {
    const std::string folder = GetParam().directory + "/package/quarnv2-examples-" + GetParam().name;
    std::set<std::string> expected = {"quarnv2dll.dll", "README.txt", "quarnv2dll.h", "quarnv2dll.def"};
    for (const std::string& program : Programs()) expected.insert(program + ".exe");
    expected.insert("quarnsim.exe");  // the front panel
    std::set<std::string> found;
    // A folder that cannot be opened leaves found empty, so the comparison below fails and names
    // the folder.
    if (DIR* directory = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(directory)) {
            // This skips "." and "..", and with them any other name that starts with a dot.
            if (entry->d_name[0] != '.') found.insert(entry->d_name);
        }
        closedir(directory);
    }
    EXPECT_EQ(Joined(found), Joined(expected)) << folder;

    // Opened as binary so that no newline translation can hide the "\r\n" looked for below.
    std::ifstream note(folder + "/README.txt", std::ios::binary);
    std::stringstream text;
    text << note.rdbuf();
    EXPECT_NE(text.str().find("replace quarnv2dll.dll in this folder"), std::string::npos);
    EXPECT_NE(text.str().find("dlltool --kill-at -d quarnv2dll.def -l libquarnv2dll.dll.a"), std::string::npos);
    EXPECT_NE(text.str().find(std::string("lib /def:quarnv2dll.def /machine:") +
                              (GetParam().name == "win32" ? "x86" : "x64")),
              std::string::npos);
    EXPECT_NE(text.str().find("\r\n"), std::string::npos) << "lines end as Notepad expects them";
    EXPECT_TRUE(std::ifstream(folder + ".zip").good()) << folder << ".zip";
}

// The examples for one's own programs (examples/*.c).
std::vector<std::string> Examples() {
    std::vector<std::string> examples;
    if (DIR* directory = opendir(QUARN_EXAMPLES_DIR)) {
        while (const dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            // The size check rules out a file named just ".c". "scan.c" is taken, while "scan.cpp"
            // is not, as its last two characters are "pp".
            if (name.size() > 2 && name.compare(name.size() - 2, 2, ".c") == 0) examples.push_back(name);
        }
        closedir(directory);
    }
    if (examples.empty()) ADD_FAILURE() << "no example found in " << QUARN_EXAMPLES_DIR;
    // readdir promises no order; sorting makes the examples build in the same order on each run.
    std::sort(examples.begin(), examples.end());
    return examples;
}

// The library functions that a C source calls.
std::set<std::string> FunctionsTheSourceCalls(const std::string& source) {
    std::ifstream file(source);
    std::stringstream text;
    text << file.rdbuf();
    const std::string code = text.str();
    std::set<std::string> called;
    for (const std::string& name : HeaderFunctions()) {
        // The word boundary keeps a name from matching the tail of a longer one, and the
        // parenthesis keeps it from matching the start: Open is found neither in ReOpen( nor in
        // OpenEx(.
        if (std::regex_search(code, std::regex("\\b" + name + "\\s*\\("))) called.insert(name);
    }
    if (called.empty()) ADD_FAILURE() << "no library function found in " << source;
    return called;
}

// Follows the note as a reader would: make the import library from the packaged .def file, then
// build each example against it. Each program must import exactly the functions that its source
// calls, under their plain names.
TEST_P(WindowsLibrary, TheNotesRecipeBuildsEachExampleThatThenImportsThePlainNames) {
    const std::string package = GetParam().directory + "/package/quarnv2-examples-" + GetParam().name;
    const std::string work = GetParam().directory + "/own-program";
    // The MinGW-w64 tools beside that objdump, as the note's commands name them.
    const std::string tools = GetParam().objdump.substr(0, GetParam().objdump.size() - std::string("objdump").size());
    // The folder is emptied first, so that nothing left from an earlier run can make a step
    // succeed. The && chain stops at the first failure, which Output turns into an exception.
    Output("rm -rf '" + work + "' && mkdir -p '" + work + "' && cd '" + work + "' && cp '" + package +
           "/quarnv2dll.def' '" + package + "/quarnv2dll.h' . && " + tools +
           "dlltool --kill-at -d quarnv2dll.def -l libquarnv2dll.dll.a");
    for (const std::string& example : Examples()) {
        const std::string source = std::string(QUARN_EXAMPLES_DIR) + "/" + example;
        const std::string program = example.substr(0, example.size() - 2) + ".exe";
        // The recipe, and as code people copy: standard C without a warning.
        Output("cd '" + work + "' && " + tools + "gcc -std=c11 -Wall -Wextra -Wpedantic -Werror -o " + program + " '" +
               source + "' -I. libquarnv2dll.dll.a");
        const auto imports = Imports(GetParam(), work + "/" + program);
        // An assertion rather than an expectation: at() on the next line would throw without this
        // entry.
        ASSERT_EQ(imports.count("quarnv2dll.dll"), 1u) << example;
        EXPECT_EQ(Joined(imports.at("quarnv2dll.dll")), Joined(FunctionsTheSourceCalls(source))) << example;
    }
}

// The front panel drives the card's shared area itself, without the library:
// a console program that needs nothing but Windows' own DLLs.
TEST_P(WindowsLibrary, PanelIsAConsoleProgramThatNeedsOnlySystemDlls) {
    const std::string panel = GetParam().directory + "/bin/quarnsim.exe";
    const std::string dump = Output(GetParam().objdump + " -p '" + panel + "'");
    // The newline makes the format match to its end, so a longer format name that merely begins
    // the same does not pass.
    EXPECT_NE(dump.find("file format " + GetParam().fileFormat + "\n"), std::string::npos) << dump.substr(0, 200);
    // Subsystem 3 is the Windows console; a program built for the graphical subsystem would show
    // another number here.
    EXPECT_TRUE(std::regex_search(dump, std::regex("\nSubsystem\\s+00000003\\s+\\(Windows CUI\\)")));
    const auto imports = Imports(GetParam(), panel);
    EXPECT_FALSE(imports.empty());
    for (const auto& [dll, names] : imports) EXPECT_EQ(kSystemDlls.count(dll), 1u) << dll;
}

// The last argument names each test after its build, as in NeedsOnlySystemDlls/win32. GoogleTest
// accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Builds, WindowsLibrary, testing::ValuesIn(Builds()),
                         [](const testing::TestParamInfo<WindowsBuild>& param) { return param.param.name; });

// The parameter is a pair of a build and a program's name without ".exe".
class WindowsProgram : public testing::TestWithParam<std::tuple<WindowsBuild, std::string>> {};

TEST_P(WindowsProgram, ImportsThePlainNamesOfWhatItCallsFromTheLibrary) {
    const auto& [build, program] = GetParam();
    const auto imports = Imports(build, build.directory + "/bin/" + program + ".exe");
    ASSERT_EQ(imports.count("quarnv2dll.dll"), 1u) << "linked at load time to quarnv2dll.dll";
    const std::set<std::string>& imported = imports.at("quarnv2dll.dll");
    EXPECT_EQ(Joined(imported), Joined(FunctionsTheLinuxProgramCalls(program)))
        << "the same functions as on Linux, none of them decorated (F@12)";

    // Windows refuses to start a program when a function it imports is missing from the DLL, so
    // each imported name is looked up among the real exports as well.
    const std::set<std::string> exported = Exports(build, build.directory + "/bin/quarnv2dll.dll");
    for (const std::string& name : imported) EXPECT_EQ(exported.count(name), 1u) << name << " is not exported";
}

TEST_P(WindowsProgram, IsAConsoleProgramOfItsArchitecture) {
    const auto& [build, program] = GetParam();
    const std::string dump = Output(build.objdump + " -p '" + build.directory + "/bin/" + program + ".exe'");
    EXPECT_NE(dump.find("file format " + build.fileFormat + "\n"), std::string::npos) << dump.substr(0, 200);
    EXPECT_TRUE(std::regex_search(dump, std::regex("\nSubsystem\\s+00000003\\s+\\(Windows CUI\\)")));
}

TEST_P(WindowsProgram, NeedsNoDllButTheSystemsAndTheLibrary) {
    const auto& [build, program] = GetParam();
    for (const auto& [dll, names] : Imports(build, build.directory + "/bin/" + program + ".exe")) {
        // Unlike the panel, these programs may also need quarnv2dll.dll; that they do need it is
        // checked by the import test above.
        EXPECT_TRUE(kSystemDlls.count(dll) == 1 || dll == "quarnv2dll.dll") << dll;
    }
}

// Combine pairs each build with each program: two builds and three programs make six runs of each
// test. The names join both, as in win64_scan, so a program's name must also keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Programs, WindowsProgram,
                         testing::Combine(testing::ValuesIn(Builds()), testing::ValuesIn(Programs())),
                         [](const testing::TestParamInfo<std::tuple<WindowsBuild, std::string>>& param) {
                             return std::get<0>(param.param).name + "_" + std::get<1>(param.param);
                         });

}  // namespace
