// spelrin on a real pseudo-terminal against the realistic simulated card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "pty_session.h"

namespace {

const char kClearScreenStart[] =
    "\x1b"
    "7";  // the blanking keeps the cursor where it is
const char kCursorHome[] = "\x1b[1;1H";

// The rows written after the screen was cleared for the block with this
// total, up to the next clearing.
std::vector<std::string> RowsOfBlock(const std::string& output, unsigned total) {
    const std::string start = std::string(kCursorHome) + std::to_string(total) + "/100000     Voltage: ";
    const std::size_t at = output.find(start);
    if (at == std::string::npos) return {};
    const std::size_t end = output.find(kClearScreenStart, at);
    const std::string drawn =
        output.substr(at + std::string(kCursorHome).size(), end - at - std::string(kCursorHome).size());
    std::vector<std::string> rows;
    for (std::size_t from = 0, lineEnd; (lineEnd = drawn.find("\r\n", from)) != std::string::npos; from = lineEnd + 2) {
        rows.push_back(drawn.substr(from, lineEnd - from));
    }
    return rows;
}

TEST(SpelrinOnATerminal, RedrawsASteadyScreenWithTheSpectrumPeakOfInputZero) {
    PtySession session(std::string(QUARN_PROGRAM_DIR) + "/spelrin", {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}});
    ASSERT_TRUE(session.WaitFor("Serial Number : QV2-104233\r\n"));
    ASSERT_TRUE(session.WaitFor(std::string(kCursorHome) + "2000/100000     Voltage: "));
    session.Type("\x1b");
    ASSERT_TRUE(session.WaitFor("Sie haben <ESC> gedrueckt.\r\n\r\n\r\nFertig. (Bitte <Enter> druecken...)\r\n"));
    ASSERT_TRUE(session.WaitForSettings(session.SettingsAtStart())) << "the Enter wait reads a line";
    session.Type("\r");
    EXPECT_EQ(session.WaitForEnd(), 0);
    EXPECT_TRUE(SameTerminalSettings(session.CurrentSettings(), session.SettingsAtStart()));

    const std::string output = session.Output();
    // Every block clears the 24 rows and draws from the top-left corner; 21
    // rows within 80 columns never make the 24-row terminal scroll.
    EXPECT_NE(output.find(std::string(kClearScreenStart) + "\x1b[1;1H\x1b[80X\x1b[2;1H\x1b[80X"), std::string::npos);
    const std::vector<std::string> rows = RowsOfBlock(output, 1600);
    ASSERT_EQ(rows.size(), 21u) << output;
    EXPECT_EQ(rows[0].find("Spectrum (first 20 Points):"), rows[0].size() - 27) << rows[0];
    for (const std::string& row : rows) EXPECT_LT(row.size(), 80u) << row;

    // Input 0's 2.5 V sine of 48.8 Hz at 5000 values per second: a peak of
    // 2.5 at position 10 (the tenth row below the status line).
    std::vector<double> spectrum;
    for (std::size_t row = 1; row < rows.size(); ++row) spectrum.push_back(std::strtod(rows[row].c_str(), nullptr));
    const auto peak = std::max_element(spectrum.begin(), spectrum.end());
    EXPECT_EQ(peak - spectrum.begin() + 1, 10);
    EXPECT_NEAR(*peak, 2.5, 0.01);
    for (const double value : spectrum) {
        if (value != *peak) {
            EXPECT_LT(value, 0.01);
        }
    }
}

}  // namespace
