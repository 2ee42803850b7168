// The page of quarnsim serve in headless Chromium, on a shared card of the
// test's own, read and clicked as a person would: what it plots, what its
// controls do to the card as the library sees it and to programs using it,
// and a screenshot kept in the build folder. Every test ends the server with
// SIGTERM while the page is open: exit status 0 and a line that says so.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "browser_session.h"
#include "panel_support.h"
#include "pty_session.h"
#include "served_panel.h"

namespace {

std::string Program(const char* name) { return std::string(QUARN_PROGRAM_DIR) + "/" + name; }

std::vector<double> Numbers(const std::string& text) {
    std::vector<double> numbers;
    std::istringstream words(text);
    for (double number = 0.0; words >> number;) numbers.push_back(number);
    return numbers;
}

// Rising crossings of the mean per second.
// The count of values of each input that trambo's latest whole status line
// shows ("\r  1200 CT:..."), -1 before its first.
long ValuesTramboShows(const std::string& output) {
    const std::size_t line = output.rfind("\r  ");
    if (line == std::string::npos || output.find(" CT:", line) == std::string::npos) return -1;
    return std::strtol(output.c_str() + line + 3, nullptr, 10);
}

// The count on a status line that trambo wrote after this call: what was
// waiting in the terminal is read first, then the line after it.
long ValuesTramboShowsNow(PtySession& trambo) {
    long shown = -1;
    for (int pass = 0; pass < 2; ++pass) {
        const std::size_t from = trambo.Output().size();
        EXPECT_TRUE(trambo.ReadUntil([&] {
            const std::string output = trambo.Output();
            if (output.find("\r  ", from) == std::string::npos) return false;
            shown = ValuesTramboShows(output);
            return shown >= 0;
        }));
    }
    return shown;
}

double MainFrequency(const std::vector<double>& seconds, const std::vector<double>& volts) {
    double mean = 0.0;
    for (const double value : volts) mean += value / static_cast<double>(volts.size());
    std::vector<double> rising;
    for (std::size_t at = 1; at < volts.size(); ++at) {
        if (volts[at - 1] < mean && volts[at] >= mean) rising.push_back(seconds[at]);
    }
    if (rising.size() < 3) return 0.0;
    return static_cast<double>(rising.size() - 1) / (rising.back() - rising.front());
}

// What the page's plots show, as a person reads them: for each plot, a line
// of what is wrong ("" when nothing): a label of its vertical axis cut at
// the left (wider than the room between the plot's left edge and the tick
// marks), or, on a plot against time, a trace whose last point is not at
// the axis's end (0, the newest value). Then the count of the plots checked
// and of their labels. uPlot's own fields tell where it drew: _pos (the
// axis's right edge) and _values (the labels as last drawn).
const char kPlotsAsRead[] = R"((() => {
  const p = quarnsimPanel;
  const timePlots = p.scopePlots.map((u, input) => ['input ' + input, u])
    .concat([['counters', p.countersPlot], ['TTL word', p.ttlPlot]]);
  const measure = document.createElement('canvas').getContext('2d');
  const problems = [];
  let labels = 0;
  const check = (name, u, againstTime) => {
    const axis = u.axes[1];
    measure.font = axis.font[0];
    const room = axis._pos - axis.ticks.size - axis.gap;
    for (const text of axis._values || []) {
      ++labels;
      const width = measure.measureText(String(text)).width / devicePixelRatio;
      if (width > room) problems.push(name + ': "' + text + '" ' + width.toFixed(1) + ' px wide in ' + room + ' px');
    }
    if (!againstTime) return;
    const times = u.data[0];
    if (times.length === 0) problems.push(name + ': nothing plotted');
    else if (Math.abs(times[times.length - 1] - u.scales.x.max) > 1e-9)
      problems.push(name + ': the last point at ' + times[times.length - 1] + ' s, the axis ends at ' + u.scales.x.max);
  };
  for (const [name, u] of timePlots) check(name, u, true);
  check('spectrum', p.spectrumPlot, false);
  return problems.join('; ') + '|' + (timePlots.length + 1) + ' plots, ' + (labels > 0 ? 'labels' : 'no labels');
})())";

// The driver takes a command a line.
std::string OneLine(std::string expression) {
    std::replace(expression.begin(), expression.end(), '\n', ' ');
    return expression;
}

class PanelPage : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        control_ = DeviceControl::Attach(card_.Name(), error);
        ASSERT_NE(control_, nullptr) << error;
        panel_ = std::make_unique<ServedPanel>(card_);
        browser_ = std::make_unique<BrowserSession>();
        RecordProperty("browser", browser_->Version());
    }

    void TearDown() override {
        // A page open, its stream running: the server still ends cleanly.
        EXPECT_EQ(panel_->End(SIGTERM), 0) << panel_->Output();
        EXPECT_NE(panel_->Output().find("\nquarnsim serve: ended by SIGTERM\n"), std::string::npos) << panel_->Output();
    }

    // The page, loaded and showing the card.
    void OpenThePage() {
        ASSERT_EQ(browser_->Open(panel_->Address()), 200);
        browser_->WaitUntil("window.quarnsimPanel && quarnsimPanel.status && quarnsimPanel.frames > 2");
    }

    std::string Element(const std::string& id) { return "document.getElementById('" + id + "')"; }

    // An input's plotted series, both halves from the same frame.
    void PlottedSeries(int input, std::vector<double>& seconds, std::vector<double>& volts) {
        const std::string both =
            browser_->Text("(d => d[0].join(' ') + '|' + d[1].join(' '))(quarnsimPanel.scopePlots[" +
                           std::to_string(input) + "].data)");
        const std::size_t bar = both.find('|');
        seconds = Numbers(both.substr(0, bar));
        volts = Numbers(both.substr(bar + 1));
    }

    void WaitForText(const std::string& id, const std::string& text) {
        browser_->WaitUntil(Element(id) + ".textContent === '" + text + "'");
    }

    TestSharedCard card_;
    std::unique_ptr<DeviceControl> control_;
    std::unique_ptr<ServedPanel> panel_;
    std::unique_ptr<BrowserSession> browser_;
};

TEST_F(PanelPage, LoadsWithTheTokenAndIsRefusedWithoutItAndWithAForeignHost) {
    OpenThePage();
    EXPECT_EQ(browser_->Text(Element("card-title") + ".textContent"),
              "Card 0  QV2-104233  QV2 Multi-IO 16/4 (simuliert)");
    EXPECT_EQ(browser_->Text(Element("connection") + ".textContent"), "live");

    const std::string withoutToken = "http://127.0.0.1:" + std::to_string(panel_->Port()) + "/";
    EXPECT_EQ(browser_->Open(withoutToken), 403);
    EXPECT_EQ(browser_->Text("document.body.innerText.trim()"),
              "open the address that quarnsim serve printed, with its token");
    EXPECT_EQ(browser_->Evaluate("typeof window.quarnsimPanel"), "\"undefined\"");

    // A name that resolves to 127.0.0.1, as one rebound by another site's DNS.
    const std::string foreign =
        "http://quarnsim-rebound.test:" + std::to_string(panel_->Port()) + "/?token=" + panel_->Token();
    EXPECT_EQ(browser_->Open(foreign), 403);
    EXPECT_EQ(browser_->Text("document.body.innerText.trim()"),
              "the Host must be 127.0.0.1:" + std::to_string(panel_->Port()));
}

TEST_F(PanelPage, RunsUnderItsPolicyWithNothingRefusedAndRefusesAScriptPutIntoIt) {
    OpenThePage();
    EXPECT_EQ(browser_->Header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(browser_->Header("X-Content-Type-Options"), "nosniff");
    const std::string policy = browser_->Header("Content-Security-Policy");
    EXPECT_TRUE(std::regex_match(policy, std::regex("default-src 'none'; script-src 'sha256-[A-Za-z0-9+/]{43}=' "
                                                    "'sha256-[A-Za-z0-9+/]{43}='; style-src .*; "
                                                    "connect-src 'self'; .*frame-ancestors 'none'")))
        << policy;
    // Its scripts ran and its stream is live (above), and both style sheets
    // apply: the page's own and uPlot's.
    EXPECT_EQ(browser_->Text("getComputedStyle(document.body).backgroundColor"), "rgb(243, 245, 248)");
    EXPECT_EQ(browser_->Text("getComputedStyle(document.querySelector('.u-over')).position"), "absolute");
    EXPECT_EQ(browser_->Violations(), "[]");

    // A script that is not the page's own does not run.
    EXPECT_EQ(browser_->Text("(() => { const script = document.createElement('script');"
                             " script.textContent = 'window.injected = true'; document.body.append(script);"
                             " return typeof window.injected; })()"),
              "undefined");
    EXPECT_TRUE(Eventually([&] { return browser_->Violations().find("script-src-elem") != std::string::npos; }))
        << browser_->Violations();
}

TEST_F(PanelPage, PlotsInput0AsASineOf48Point8HzAndItsSpectrumPeaksThere) {
    OpenThePage();
    // A whole window of the default second.
    browser_->WaitUntil("quarnsimPanel.scopePlots[0].data[0].length >= 900");
    std::vector<double> seconds, volts;
    PlottedSeries(0, seconds, volts);
    ASSERT_EQ(seconds.size(), volts.size());
    ASSERT_GE(seconds.size(), 900u);
    EXPECT_NEAR(seconds.back() - seconds.front(), 1.0, 0.05);
    EXPECT_NEAR(MainFrequency(seconds, volts), 48.8, 0.5);
    const auto [least, greatest] = std::minmax_element(volts.begin(), volts.end());
    EXPECT_NEAR(*greatest, 2.5, 0.1);
    EXPECT_NEAR(*least, -2.5, 0.1);

    browser_->WaitUntil("quarnsimPanel.spectrum && quarnsimPanel.spectrum.input === 0");
    const std::vector<double> spectrum =
        Numbers(browser_->Text("[quarnsimPanel.spectrum.rate].concat(quarnsimPanel.spectrum.magnitudes).join(' ')"));
    ASSERT_EQ(spectrum.size(), 1u + 513u);
    const double rate = spectrum[0];
    const auto peak = std::max_element(spectrum.begin() + 2, spectrum.end()) - (spectrum.begin() + 1);
    EXPECT_NEAR(static_cast<double>(peak) * rate / 1024.0, 48.8, rate / 1024.0);
    EXPECT_GT(spectrum[static_cast<std::size_t>(peak) + 1], 2.0);
}

TEST_F(PanelPage, WhileTramboMeasuresInput0ShowsTheValuesItReceivesAtItsRate) {
    // Input 0 gives each sample's number as its value: a streamed trace is
    // the run of the measurement's sample numbers, one a millisecond, where
    // the card's own signal would be sampled at 200/s from the clock's count.
    std::string error;
    ASSERT_TRUE(control_->Set("noise 0", 0, error)) << error;
    ASSERT_TRUE(control_->Set("analog 0 index", 0, error)) << error;
    PtySession trambo(Program("trambo"), {{"LC_ALL", "C"}, {"QUARNSIM", card_.SettingsLine()}});
    ASSERT_TRUE(trambo.WaitFor(" CT:"));
    OpenThePage();
    // trambo's terminal is read meanwhile, so that it never waits on a full one.
    ASSERT_TRUE(trambo.ReadUntil(
        [&] { return browser_->Evaluate("quarnsimPanel.scopePlots[0].data[0].length >= 500") == "true"; }));
    std::vector<double> seconds, volts;
    PlottedSeries(0, seconds, volts);
    ASSERT_EQ(seconds.size(), volts.size());
    ASSERT_GE(volts.size(), 500u);
    for (std::size_t at = 1; at < volts.size(); ++at) {
        ASSERT_EQ(volts[at], volts[at - 1] + 1.0) << "sample " << at << " of the plotted series";
        ASSERT_NEAR(seconds[at] - seconds[at - 1], 0.001, 1e-9) << "trambo's 1000 values a second";
    }
    EXPECT_GE(volts.front(), 0.0);
    EXPECT_LT(volts.back(), 600000.0) << "sample numbers of trambo's measurement, not of the clock";

    EndWithEscAndEnter(trambo);
}

TEST_F(PanelPage, TheRecordButtonSavesWhatTramboReceivedAsACsvFileThatNamesItsInputs) {
    // Input 0 the sample numbers, inputs 2 and 3 constants: a row tells which
    // sample it is, and the rows run on without a gap at trambo's rate.
    std::string error;
    for (const char* setting : {"noise 0", "analog 0 index", "analog 2 constant 1.25", "analog 3 constant -2.5"}) {
        ASSERT_TRUE(control_->Set(setting, 0, error)) << error;
    }
    PtySession trambo(Program("trambo"), {{"LC_ALL", "C"}, {"QUARNSIM", card_.SettingsLine()}});
    ASSERT_TRUE(trambo.WaitFor(" CT:"));
    OpenThePage();
    browser_->Click("#record-button");
    WaitForText("record-result", "recording card 0 as csv: stop to save the file");
    EXPECT_EQ(browser_->Text(Element("record-button") + ".textContent"), "Stop and save");
    // A second more of trambo's values, as its status line counts them: the
    // recorder watched from before the page said so, so it has them all.
    const long recordingFrom = ValuesTramboShowsNow(trambo);
    ASSERT_TRUE(trambo.ReadUntil([&] { return ValuesTramboShows(trambo.Output()) >= recordingFrom + 1000; }));
    browser_->Click("#record-button");
    browser_->WaitUntil("quarnsimPanel.recording !== null");
    EXPECT_EQ(browser_->Text("quarnsimPanel.recording.name"), "quarnsim-card0.csv");
    EXPECT_EQ(browser_->Text(Element("record-button") + ".textContent"), "Record");

    std::istringstream csv(browser_->Text("quarnsimPanel.recording.blob.text()"));
    std::string header;
    std::getline(csv, header);
    EXPECT_EQ(header, "input 0 (V),input 1 (V),input 2 (V),input 3 (V)");
    std::vector<std::vector<double>> rows;
    for (std::string line; std::getline(csv, line);) {
        std::replace(line.begin(), line.end(), ',', ' ');
        rows.push_back(Numbers(line));
    }
    ASSERT_GE(rows.size(), 500u) << "most of the second that trambo received while the page recorded";
    for (std::size_t row = 0; row < rows.size(); ++row) {
        ASSERT_EQ(rows[row].size(), 4u) << "row " << row;
        if (row > 0) {
            ASSERT_EQ(rows[row][0], rows[row - 1][0] + 1.0) << "row " << row << ": no sample left out";
        }
        ASSERT_EQ(rows[row][2], 1.25);
        ASSERT_EQ(rows[row][3], -2.5);
    }
    EXPECT_EQ(browser_->Text(Element("record-result") + ".textContent"),
              std::to_string(rows.size() * 4) + " values written to quarnsim-card0.csv: " +
                  std::to_string(rows.size()) + " of each of inputs 0-3 at 1000/s; stopped on the page");

    EndWithEscAndEnter(trambo);
}

TEST_F(PanelPage, AnOutputSetOnThePageShowsOnInput15AndInTheLibrary) {
    OpenThePage();
    browser_->Fill("#output-0", "3.25");
    browser_->Click("#output-set-0");
    WaitForText("output-result", "output 0 at 3.25 V");
    EXPECT_EQ(CardUser(card_, "read 15"), std::vector<std::string>{"0 3.250"});
    EXPECT_EQ(CardUser(card_, "read 15"), std::vector<std::string>{"0 3.250"});
    WaitForText("output-now-0", "3.25 V");
    // Input 15 reads output 0: its trace ends at the voltage.
    browser_->WaitUntil("(v => v.length > 0 && v[v.length - 1] === 3.25)(quarnsimPanel.scopePlots[15].data[1])");

    browser_->Fill("#output-0", "11");
    browser_->Click("#output-set-0");
    WaitForText("output-result", "error 17: Die Spannung liegt ausserhalb des Ausgabebereichs der Karte.");
    EXPECT_EQ(browser_->Text(Element("output-result") + ".className"), "error");
    EXPECT_EQ(CardUser(card_, "read 15"), std::vector<std::string>{"0 3.250"});
}

TEST_F(PanelPage, AClickOnPin3ChangesPin3AsTheLibraryReadsIt) {
    OpenThePage();
    EXPECT_EQ(CardUser(card_, "pin-read 3"), std::vector<std::string>{"0 0"});
    browser_->Click("#pin-3");
    WaitForText("pin-result", "pin 3 high");
    EXPECT_EQ(CardUser(card_, "pin-read 3"), std::vector<std::string>{"0 1"});
    browser_->WaitUntil(Element("pin-3") + ".className === 'high'");
    browser_->Click("#pin-3");
    WaitForText("pin-result", "pin 3 low");
    EXPECT_EQ(CardUser(card_, "pin-read 3"), std::vector<std::string>{"0 0"});
    // Pin 15 is an input only: its lamp takes no click.
    EXPECT_EQ(browser_->Evaluate(Element("pin-15") + ".disabled"), "true");
}

TEST_F(PanelPage, TheTriggerButtonReleasesBradaskUnderManualTrigger) {
    PtySession bradask(Program("bradask"), {{"LC_ALL", "C"}, {"QUARNSIM", card_.SettingsLine() + ";trigger manual"}});
    ASSERT_TRUE(bradask.WaitFor("Serial Number : QV2-104233\r\n"));
    OpenThePage();
    browser_->WaitUntil(Element("measurement") + ".textContent.includes('waiting for the trigger')");
    EXPECT_EQ(bradask.Output().find("/1000000"), std::string::npos) << "no values before the trigger";
    browser_->Click("#trigger-button");
    WaitForText("card-result", "trigger fired");
    ASSERT_TRUE(bradask.WaitFor("\r  8000/1000000     Spannungen: ")) << "values after the event";
    browser_->WaitUntil(Element("measurement") + ".textContent.includes('values delivered')");
    EndWithEscAndEnter(bradask);
}

// The measurement's channels, each kind as the server writes its ranges.
TEST_F(PanelPage, ShowsTheChannelsThatTramboMeasuresAsRanges) {
    PtySession trambo(Program("trambo"), {{"LC_ALL", "C"}, {"QUARNSIM", card_.SettingsLine()}});
    ASSERT_TRUE(trambo.WaitFor(" CT:"));
    OpenThePage();
    browser_->WaitUntil(Element("measurement") + ".textContent.includes('(trambo)')");
    EXPECT_EQ(browser_->Text("document.querySelectorAll('#measurement p')[1].textContent"),
              "analog 0-3 at 1000/s, counter 0 at 1000/s, TTL 0-7");
    EndWithEscAndEnter(trambo);
}

TEST_F(PanelPage, TheUnplugButtonMakesTramboReportTheCardRemoved) {
    PtySession trambo(Program("trambo"), {{"LC_ALL", "C"}, {"QUARNSIM", card_.SettingsLine()}});
    ASSERT_TRUE(trambo.WaitFor(" CT:"));
    OpenThePage();
    browser_->WaitUntil(Element("measurement") + ".textContent.includes('(trambo)')");
    const std::size_t before = trambo.Output().size();
    browser_->Click("#unplug-button");
    WaitForText("card-result", "unplugged");
    ASSERT_TRUE(trambo.WaitFor("Fehlernummer:  21\r\nBeschreibung: Die Karte ist nicht eingesteckt.\r\n", before))
        << trambo.Output();
    WaitForText("plugged", "removed");
    int status = -1000;
    for (int enter = 0; enter < 4 && status == -1000; ++enter) {
        if (!trambo.WaitForSettings(trambo.SettingsAtStart(), 5000)) break;
        trambo.Type("\r");
        status = trambo.WaitForEnd(2000);
    }
    EXPECT_EQ(status == -1000 ? trambo.WaitForEnd() : status, 1);

    browser_->Click("#plug-button");
    WaitForText("plugged", "plugged in");
    EXPECT_EQ(CardUser(card_, "first"), std::vector<std::string>{"0"});
}

TEST_F(PanelPage, AScreenshotOfThePageIsKeptAndIsNotBlank) {
    // The page as the documents show it: trambo measuring, input 0 as it
    // receives it, the other inputs from their signals.
    PtySession trambo(Program("trambo"), {{"LC_ALL", "C"}, {"QUARNSIM", card_.SettingsLine()}});
    ASSERT_TRUE(trambo.WaitFor(" CT:"));
    OpenThePage();
    ASSERT_TRUE(trambo.ReadUntil([&] {
        return browser_->Evaluate("!!quarnsimPanel.spectrum && quarnsimPanel.scopePlots[0].data[0].length >= 900 && " +
                                  Element("measurement") + ".textContent.includes('(trambo)')") == "true";
    }));
    const std::string file = QUARN_SCREENSHOT_DIR "/quarnsim-serve.png";
    const std::string check = browser_->Screenshot(file);
    std::cout << "screenshot: " << file << " " << check << "\n";
    RecordProperty("screenshot", file);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(
        check, found, std::regex(R"("width":(\d+),"height":(\d+),"colours":(\d+),"notWhiteShare":([0-9.e-]+))")))
        << check;
    EXPECT_EQ(std::stoi(found[1]), 1400);
    EXPECT_GT(std::stoi(found[2]), 900) << "the whole page";
    EXPECT_GT(std::stoi(found[3]), 100) << "plots in colour, not a blank page";
    EXPECT_GT(std::stod(found[4]), 0.05);
    // What it shows: every label whole, every trace up to its axis's end.
    EXPECT_EQ(browser_->Text(OneLine(kPlotsAsRead)), "|19 plots, labels");

    // Each input's voltage scale fitted to its values: labels of other widths.
    browser_->Evaluate("(s => { s.value = 'fit'; s.dispatchEvent(new Event('change')); })(" + Element("volts") + ")");
    const int framesBefore = std::stoi(browser_->Evaluate("quarnsimPanel.frames"));
    browser_->WaitUntil("quarnsimPanel.frames > " + std::to_string(framesBefore + 2));
    EXPECT_EQ(browser_->Text(OneLine(kPlotsAsRead)), "|19 plots, labels");

    EndWithEscAndEnter(trambo);
}

}  // namespace
