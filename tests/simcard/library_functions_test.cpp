// The one list of the library's functions against the two other places that
// name them: the header the programs compile with and the def the DLL and its
// import library are made from. Names, order and argument bytes must agree.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "library_functions.h"
#include "program_runner.h"

namespace {

struct Declared {
    std::string name;
    std::size_t argumentBytes;
    bool operator==(const Declared& other) const { return name == other.name && argumentBytes == other.argumentBytes; }
};

std::ostream& operator<<(std::ostream& stream, const Declared& declared) {
    return stream << declared.name << "@" << declared.argumentBytes;
}

std::vector<Declared> FromTheTable() {
    std::vector<Declared> table;
    for (std::size_t index = 0; index < kLibraryFunctionCount; ++index) {
        const auto function = static_cast<LibraryFunction>(index);
        table.push_back({std::string(FunctionName(function)), ArgumentBytes(function)});
    }
    return table;
}

// Every "QUARNV2_EXPORT <type> QUARNV2_CALL <name>(<parameters>);" of the
// header, its bytes counted as 32-bit stdcall pushes them: 8 for a double,
// 4 for anything else.
std::vector<Declared> FromTheHeader() {
    const std::string text = ReadFile(QUARN_LIBRARY_HEADER);
    const std::regex declaration(R"(QUARNV2_EXPORT\s+[^;]*?QUARNV2_CALL\s+(\w+)\s*\(([^)]*)\)\s*;)");
    std::vector<Declared> declared;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), declaration); match != std::sregex_iterator();
         ++match) {
        const std::string parameters = (*match)[2];
        std::size_t bytes = 0;
        if (std::regex_replace(parameters, std::regex(R"(\s+)"), "") != "void") {
            std::istringstream list(parameters);
            for (std::string parameter; std::getline(list, parameter, ',');) {
                bytes += std::regex_search(parameter, std::regex(R"(^\s*double\s)")) ? 8 : 4;
            }
        }
        declared.push_back({(*match)[1], bytes});
    }
    return declared;
}

// Every "    <name>@<bytes>" line of the def's EXPORTS.
std::vector<Declared> FromTheDef() {
    std::istringstream text(ReadFile(QUARN_LIBRARY_DEF));
    const std::regex exported(R"(^\s+(\w+)@(\d+)\s*$)");
    std::vector<Declared> declared;
    for (std::string line; std::getline(text, line);) {
        std::smatch match;
        if (std::regex_match(line, match, exported)) declared.push_back({match[1], std::stoul(match[2])});
    }
    return declared;
}

TEST(LibraryFunctions, TheHeaderDeclaresExactlyTheTablesFunctions) {
    const std::vector<Declared> header = FromTheHeader();
    ASSERT_EQ(header.size(), kLibraryFunctionCount) << "the parse found " << header.size() << " declarations";
    EXPECT_EQ(header, FromTheTable());
}

TEST(LibraryFunctions, TheDefExportsExactlyTheTablesFunctions) {
    const std::vector<Declared> def = FromTheDef();
    ASSERT_EQ(def.size(), kLibraryFunctionCount) << "the parse found " << def.size() << " exports";
    EXPECT_EQ(def, FromTheTable());
}

TEST(LibraryFunctions, ScenarioNamesFindTheirFunction) {
    for (std::size_t index = 0; index < kLibraryFunctionCount; ++index) {
        const auto function = static_cast<LibraryFunction>(index);
        LibraryFunction found = LibraryFunction::GetFirstDevice;
        ASSERT_TRUE(FunctionByName(FunctionName(function), found));
        EXPECT_EQ(found, function);
    }
    LibraryFunction found = LibraryFunction::GetFirstDevice;
    EXPECT_FALSE(FunctionByName("AD_ReadData@28", found));
}

}  // namespace
