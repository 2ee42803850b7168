// The reference's tables of settings name the keywords of the card's table
// of settings, each in its section: the card's settings, or the scenario's.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "setting_table.h"

namespace {

using Keywords = std::set<std::string>;

// The first cell of a table row, up to its first unescaped '|'.
std::string FirstCell(const std::string& row) {
    std::size_t end = 1;
    while (end < row.size() && !(row[end] == '|' && row[end - 1] != '\\')) ++end;
    return row.substr(1, end - 1);
}

// The keyword of every setting that the table rows under the heading write
// in back quotes (a row may give several, "`trigger after <s>` / `trigger
// never`"), up to the next heading.
Keywords DocumentedKeywords(const std::string& document, const std::string& heading) {
    Keywords keywords;
    std::istringstream lines(document);
    bool inSection = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind('#', 0) == 0) inSection = line == heading;
        if (!inSection || line.rfind("| `", 0) != 0) continue;
        const std::string cell = FirstCell(line);
        for (std::size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open + 1)) {
            const std::size_t close = cell.find('`', open + 1);
            const std::string setting = cell.substr(open + 1, close - open - 1);
            keywords.insert(setting.substr(0, setting.find(' ')));
            if (close == std::string::npos) break;
            open = close;
        }
    }
    return keywords;
}

Keywords TableKeywords(bool scenario) {
    Keywords keywords;
    for (const SettingEntry& entry : SettingTable()) {
        if ((entry.kind == SettingKind::Scenario) == scenario) keywords.insert(std::string(entry.keyword));
    }
    return keywords;
}

TEST(SettingsReference, FindsTheKeywordsOfEveryRowOfItsSectionAlone) {
    const std::string document =
        "### The card's settings\n"
        "\n"
        "| setting | meaning | values |\n"
        "|---|---|---|\n"
        "| `card <id>` | a card | |\n"
        "| `pin <pin> fixed\\|switchable` | a pin \\| more | |\n"
        "| `trigger after <s>` / `trigger never` / `clock real` | when | |\n"
        "Text with `noise` in it.\n"
        "### Scenario settings\n"
        "| `fail <function>` | a failure | |\n";
    EXPECT_EQ(DocumentedKeywords(document, "### The card's settings"), (Keywords{"card", "pin", "trigger", "clock"}));
    EXPECT_EQ(DocumentedKeywords(document, "### Scenario settings"), (Keywords{"fail"}));
    EXPECT_EQ(DocumentedKeywords(document, "### Settings"), Keywords{});
}

TEST(SettingsReference, NamesEveryKeywordOfTheSettingTableInItsSectionAndNoOther) {
    std::ifstream file(QUARN_SIMULATED_CARD_REFERENCE);
    ASSERT_TRUE(file) << QUARN_SIMULATED_CARD_REFERENCE;
    std::stringstream document;
    document << file.rdbuf();
    const Keywords cardSettings = DocumentedKeywords(document.str(), "### The card's settings");
    const Keywords scenarioSettings = DocumentedKeywords(document.str(), "### Scenario settings");
    ASSERT_FALSE(cardSettings.empty()) << "no table of the card's settings in " << QUARN_SIMULATED_CARD_REFERENCE;
    ASSERT_FALSE(scenarioSettings.empty()) << "no table of the scenario settings in " << QUARN_SIMULATED_CARD_REFERENCE;
    EXPECT_EQ(cardSettings, TableKeywords(false));
    EXPECT_EQ(scenarioSettings, TableKeywords(true));
}

}  // namespace
