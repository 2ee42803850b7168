// quarnsim watch in tmux, as a person sees it: it shows the card, redraws
// while a program measures and after a set, ends on q, ESC or a signal, and
// leaves the terminal as it was: the same settings (stty -g before and
// after), the cursor shown, the normal screen back.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "panel_support.h"
#include "tmux_command.h"

namespace {

// A shell in a tmux pane that notes the terminal's settings, runs the watch,
// notes its exit status and the settings again, and then waits, so that the
// pane (and its terminal) stays for the test to look at.
class WatchInTmux {
public:
    WatchInTmux(const TestSharedCard& card, const std::string& arguments, int rows = 30) {
        static int sessions = 0;
        socket_ = "quarnpanel-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        files_ = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/") + socket_;
        unsetenv("TMUX");
        std::string quarnsim;
        for (const std::string& word : ProgramCommand(std::string(QUARN_PROGRAM_DIR) + "/quarnsim")) {
            quarnsim += ShellQuoted(word) + " ";
        }
        const std::string script = "stty -g >" + files_ + ".before; env QUARNSIM=" + ShellQuoted(card.SettingsLine()) +
                                   " LC_ALL=C.UTF-8 " + quarnsim + arguments + "; status=$?; stty -g >" + files_ +
                                   ".after; echo $status >" + files_ + ".status; exec cat";
        Tmux("new-session -d -s main -x 80 -y " + std::to_string(rows) + " " +
             ShellQuoted("sh -c " + ShellQuoted(script)));
    }
    ~WatchInTmux() {
        try {
            Tmux("kill-server");
        } catch (...) {
        }
        for (const char* file : {".before", ".status", ".after"}) std::remove((files_ + file).c_str());
    }

    std::string Screen() const { return Tmux("capture-pane -p -t main"); }
    void SendKeys(const std::string& keys) { Tmux("send-keys -t main " + keys); }
    std::string PaneState() const { return Tmux("display-message -p -t main '#{cursor_flag} #{alternate_on}'"); }
    std::string WatchPid() const {
        const std::string shell = Tmux("display-message -p -t main '#{pane_pid}'");
        std::FILE* pipe = popen(("pgrep -P " + shell).c_str(), "r");
        char line[32] = {};
        if (std::fgets(line, sizeof line, pipe) == nullptr) line[0] = '\0';
        pclose(pipe);
        return std::string(line).substr(0, std::string(line).find('\n'));
    }
    // The watch's exit status once it has ended; "" until then.
    std::string Status() const { return ReadFile(files_ + ".status"); }
    std::string SettingsBefore() const { return ReadFile(files_ + ".before"); }
    std::string SettingsAfter() const { return ReadFile(files_ + ".after"); }

private:
    std::string Tmux(const std::string& arguments) const { return RunTmux(socket_, arguments); }

    std::string socket_;
    std::string files_;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(PanelWatch, ShowsRedrawsAndEndsOnQWithTheTerminalAsBefore) {
    TestSharedCard card;
    WatchInTmux watch(card, "watch");
    ASSERT_TRUE(Eventually([&] { return Contains(watch.Screen(), "Card 1  QV2-104287"); })) << watch.Screen();
    const std::string first = watch.Screen();
    EXPECT_TRUE(Contains(first, "quarnsim watch: shared card " + card.Name() + "   q: quit\n")) << first;
    EXPECT_TRUE(Contains(first, "Card 0  QV2-104233  QV2 Multi-IO 16/4 (simuliert)\n"));
    EXPECT_EQ(watch.PaneState(), "0 1\n") << "the cursor hidden, on a screen of its own";

    // A set shows at the next redraw.
    ASSERT_EQ(Quarnsim(card, {"set", "analog 5 constant 2.75"}).exitStatus, 0);
    ASSERT_TRUE(Eventually([&] { return Contains(watch.Screen(), " 5 constant 2.75 V"); })) << watch.Screen();

    // A measurement's live values and traces move from redraw to redraw.
    HeldMeasurement owner(card);
    ASSERT_TRUE(Eventually([&] { return Contains(watch.Screen(), "(card_user)"); }));
    watch.SendKeys("Up");  // a cursor key is not ESC
    watch.SendKeys("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(watch.Status(), "") << "only q, ESC and Ctrl-C end the watch";

    watch.SendKeys("q");
    ASSERT_TRUE(Eventually([&] { return !watch.Status().empty(); })) << watch.Screen();
    EXPECT_EQ(watch.Status(), "0\n");
    EXPECT_FALSE(watch.SettingsBefore().empty());
    EXPECT_EQ(watch.SettingsAfter(), watch.SettingsBefore());
    EXPECT_EQ(watch.PaneState(), "1 0\n") << "the cursor shown, the normal screen back";
}

// At 80x24 with a measurement on card 0, card 1 no longer fits whole: the
// watch says how much of it is left out rather than cutting it off unseen.
TEST(PanelWatch, SaysWhatOfASecondCardDoesNotFitAn80By24Terminal) {
    TestSharedCard card;
    const HeldMeasurement streamer(card, "stream");
    WatchInTmux watch(card, "watch", 24);
    std::string screen;
    ASSERT_TRUE(Eventually([&] {
        screen = watch.Screen();
        return Contains(screen, "(card_user)") && Contains(screen, " lines not shown\n");
    })) << watch.Screen();
    EXPECT_TRUE(std::regex_search(screen, std::regex("\ncard 1: [0-9]+ lines not shown\n"))) << screen;
    EXPECT_TRUE(Contains(screen, "Card 1  QV2-104287")) << "what fits of card 1 is shown";
    watch.SendKeys("q");
    ASSERT_TRUE(Eventually([&] { return !watch.Status().empty(); }));
    EXPECT_EQ(watch.Status(), "0\n");
}

TEST(PanelWatch, TheTraceOfAStreamedInputMoves) {
    TestSharedCard card;
    WatchInTmux watch(card, "watch 0");
    ASSERT_TRUE(Eventually([&] { return Contains(watch.Screen(), "Card 0  QV2-104233"); }));
    const HeldMeasurement streamer(card, "stream");  // the owner publishes its latest volts
    std::string earlier;
    ASSERT_TRUE(Eventually([&] {
        const std::string screen = watch.Screen();
        const std::size_t trace = screen.find("\n     0 \xe2\x96");  // a block character (U+2581 to U+2588)
        const bool moved = trace != std::string::npos && !earlier.empty() && screen != earlier;
        if (trace != std::string::npos) earlier = screen;
        return moved;
    })) << watch.Screen();
    watch.SendKeys("Escape");
    ASSERT_TRUE(Eventually([&] { return !watch.Status().empty(); }));
    EXPECT_EQ(watch.Status(), "0\n");
    EXPECT_EQ(watch.SettingsAfter(), watch.SettingsBefore());
}

// The levels (0 to 7) of input 0's trace on the screen, one per block
// character (U+2581 to U+2588, three bytes each); empty when it has none.
std::vector<int> TraceLevels(const std::string& screen) {
    std::vector<int> levels;
    const std::size_t line = screen.find("\n     0 \xe2\x96");
    if (line == std::string::npos) return levels;
    for (std::size_t at = line + 8; at + 2 < screen.size() && screen.compare(at, 2, "\xe2\x96") == 0; at += 3) {
        levels.push_back(static_cast<unsigned char>(screen[at + 2]) - 0x81);
    }
    return levels;
}

// A 7.8 Hz sine on input 0 at 1000 values a second: a trace of the values
// received spans a redraw's 0.2 s, one and a half cycles drawn smoothly,
// where one value per redraw (five a second) would alias it into jumps.
TEST(PanelWatch, AStreamedInputsTraceShowsTheValuesTheProgramReceivedNotOnePerRedraw) {
    TestSharedCard card;
    for (const char* setting : {"noise 0", "analog 0 sine 7.8 2"}) {
        ASSERT_EQ(Quarnsim(card, {"set", setting}).exitStatus, 0) << setting;
    }
    WatchInTmux watch(card, "watch 0");
    ASSERT_TRUE(Eventually([&] { return Contains(watch.Screen(), "Card 0  QV2-104233"); }));
    const HeldMeasurement streamer(card, "stream");
    std::vector<int> levels;
    ASSERT_TRUE(Eventually([&] {
        levels = TraceLevels(watch.Screen());
        return levels.size() == 48;
    })) << watch.Screen();
    int turns = 0, direction = 0;
    for (std::size_t at = 1; at < levels.size(); ++at) {
        const int step = levels[at] - levels[at - 1];
        EXPECT_LE(std::abs(step), 1) << "column " << at << " of " << watch.Screen();
        if (step != 0 && direction != 0 && (step > 0) != (direction > 0)) ++turns;
        if (step != 0) direction = step;
    }
    EXPECT_GE(turns, 2) << "a crest and a trough: " << watch.Screen();
    EXPECT_LE(turns, 3) << watch.Screen();
    watch.SendKeys("q");
    ASSERT_TRUE(Eventually([&] { return !watch.Status().empty(); }));
    EXPECT_EQ(watch.Status(), "0\n");
}

// q ends it, and Q as well (Caps Lock on), and ESC: each with the terminal
// as it was.
TEST(PanelWatch, EndsOnEachOfItsKeysWithTheTerminalAsBefore) {
    for (const char* key : {"q", "Q", "Escape"}) {
        TestSharedCard card;
        WatchInTmux watch(card, "watch");
        ASSERT_TRUE(Eventually([&] { return Contains(watch.Screen(), "Card 1  QV2-104287"); })) << key;
        watch.SendKeys(key);
        ASSERT_TRUE(Eventually([&] { return !watch.Status().empty(); })) << key << "\n" << watch.Screen();
        EXPECT_EQ(watch.Status(), "0\n") << key;
        EXPECT_EQ(watch.SettingsAfter(), watch.SettingsBefore()) << key;
        EXPECT_EQ(watch.PaneState(), "1 0\n") << key;
    }
}

TEST(PanelWatch, EndsAtTheEndOfInputWithTheTerminalAsBefore) {
    TestSharedCard card;
    WatchInTmux watch(card, "watch");
    ASSERT_TRUE(Eventually([&] { return Contains(watch.Screen(), "Card 1  QV2-104287"); }));
    watch.SendKeys("C-d");  // the end of input on a terminal
    ASSERT_TRUE(Eventually([&] { return !watch.Status().empty(); }));
    EXPECT_EQ(watch.Status(), "0\n");
    EXPECT_EQ(watch.SettingsAfter(), watch.SettingsBefore());
    EXPECT_EQ(watch.PaneState(), "1 0\n");
}

TEST(PanelWatch, EndsOnSignalsWithTheTerminalAsBefore) {
    const struct {
        int signalNumber;
        const char* status;
    } kSignals[] = {{SIGINT, "130\n"}, {SIGTERM, "143\n"}, {SIGHUP, "129\n"}};
    for (const auto& ending : kSignals) {
        TestSharedCard card;
        WatchInTmux watch(card, "watch");
        ASSERT_TRUE(Eventually([&] { return Contains(watch.Screen(), "Card 1  QV2-104287"); }));
        const std::string pid = watch.WatchPid();
        ASSERT_FALSE(pid.empty());
        kill(std::stoi(pid), ending.signalNumber);
        ASSERT_TRUE(Eventually([&] { return !watch.Status().empty(); })) << ending.signalNumber;
        EXPECT_EQ(watch.Status(), ending.status);
        EXPECT_EQ(watch.SettingsAfter(), watch.SettingsBefore()) << ending.signalNumber;
        EXPECT_EQ(watch.PaneState(), "1 0\n") << ending.signalNumber;
    }
}

}  // namespace
