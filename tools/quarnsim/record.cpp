/*
 * Runs a recorder by polling until it ends, and wraps that loop in a command that a signal can
 * stop. The command settles the card, the format and the file, opens the card's stream, and hands
 * the loop the recorder with a lookup for the card's state. The loop passes those states and the
 * passing time on to the recorder, and reports state changes through a callback. The signal
 * handler and the loop share just one atomic flag, and the outcome is printed from the recorder's
 * summary after the loop.
 */
#include "record.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include "number_text.h"

namespace {

// A look at the card's state (a measurement's start or end) this often.
constexpr auto kFollowEvery = std::chrono::milliseconds(100);

}  // namespace

void RunRecorder(MeasurementRecorder& recorder, const std::function<bool(CardStatus&)>& cardNow,
                 const std::atomic<bool>& stop, const std::string& stoppedWhy,
                 const std::function<void(const MeasurementRecorder::Summary&)>& shown) {
    // Set one period back, so that the first pass looks at the card at once.
    auto lastLook = std::chrono::steady_clock::now() - kFollowEvery;
    MeasurementRecorder::State shownState = recorder.Now().state;
    shown(recorder.Now());
    while (!recorder.Done()) {
        // The break still reaches the last shown() below, so a stopped recording reports its end
        // too.
        if (stop.load()) {
            recorder.Stop(stoppedWhy);
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastLook >= kFollowEvery) {
            lastLook = now;
            CardStatus card;
            if (cardNow(card)) {
                recorder.Follow(card);
            } else {
                recorder.Stop("the card is gone");
            }
        }
        // Follow() or Stop() above may have ended the recorder, so Done() is asked again before
        // values are taken.
        if (!recorder.Done()) recorder.Take();
        const MeasurementRecorder::Summary summary = recorder.Now();
        if (summary.state != shownState) {
            shownState = summary.state;
            // The end is left to the call after the loop; told here as well, it would be reported
            // twice.
            if (!recorder.Done()) shown(summary);
        }
        // The recorder sets the pace, so looks at the card come no closer than kFollowEvery but
        // may lie further apart.
        if (!recorder.Done()) std::this_thread::sleep_for(std::chrono::duration<double>(recorder.TakeEverySeconds()));
    }
    shown(recorder.Now());
}

std::string RecordOutcomeLine(const MeasurementRecorder::Summary& summary) {
    if (summary.state == MeasurementRecorder::State::Failed) return summary.outcome;
    if (summary.inputs.empty()) return "nothing written, no measurement started: " + summary.outcome;
    return std::to_string(summary.Values()) + " values written to " + summary.file + ": " +
           std::to_string(summary.rows) + " of " + InputsText(summary.inputs) + " at " +
           NumberText(summary.ratePerSecond) + "/s; " + summary.outcome;
}

namespace {

std::atomic<bool> stopRequested{false};

// Only sets a flag, since little else is permitted in a signal handler; the loop does the real
// stopping on its own thread.
void RequestStop(int) { stopRequested = true; }

}  // namespace

int RecordCommand(DeviceControl& control, std::int32_t cardId, const std::string& path, RecordFormat format,
                  double seconds) {
    const DeviceStatus status = control.Status();
    // With no card listed, id 0 goes on to ReadStream.
    if (cardId == kAllCards) cardId = status.cards.empty() ? 0 : status.cards.front().cardId;
    std::string error;
    if (format != RecordFormat::Csv && !WritesSoundFiles()) {
        error = "this quarnsim writes CSV only (built without libsndfile): record to a .csv file";
    } else {
        // Tried before the wait for a measurement, so a bad path is reported at once. The result
        // is read from the error text: if it is not empty, no stream is opened.
        RecordFile::CheckWritable(path, error);
    }
    std::unique_ptr<CardStreamReader> reader = error.empty() ? control.ReadStream(cardId) : nullptr;
    if (reader == nullptr) {
        std::fprintf(stderr, "quarnsim: %s\n", error.c_str());
        return 1;
    }
    MeasurementRecorder recorder(std::move(reader), path, format, seconds);
    // Cleared before the handlers are set: a stop left from an earlier run must not end this one,
    // and a signal that comes after them must not be wiped out.
    stopRequested = false;
    const auto interrupt = std::signal(SIGINT, RequestStop);
    const auto terminate = std::signal(SIGTERM, RequestStop);
    const std::string card = "card " + std::to_string(cardId);
    // Asks for a fresh status on each call; false, when the id is no longer listed, makes
    // RunRecorder stop the recorder.
    const auto cardNow = [&](CardStatus& found) {
        for (const CardStatus& each : control.Status().cards) {
            if (each.cardId == cardId) {
                found = each;
                return true;
            }
        }
        return false;
    };
    // Other states print nothing here, as the outcome follows once the handlers are restored. The
    // flush brings each line out at once even into a pipe.
    RunRecorder(recorder, cardNow, stopRequested, "stopped", [&](const MeasurementRecorder::Summary& summary) {
        if (summary.state == MeasurementRecorder::State::Waiting) {
            std::printf("quarnsim record: waiting for a measurement on %s; Ctrl-C ends\n", card.c_str());
        } else if (summary.state == MeasurementRecorder::State::Recording) {
            std::printf("quarnsim record: %s at %s/s of process %u (%s) on %s into %s; Ctrl-C ends\n",
                        InputsText(summary.inputs).c_str(), NumberText(summary.ratePerSecond).c_str(),
                        summary.processId, summary.program.c_str(), card.c_str(), summary.file.c_str());
        }
        std::fflush(stdout);
    });
    std::signal(SIGINT, interrupt);
    std::signal(SIGTERM, terminate);
    const MeasurementRecorder::Summary summary = recorder.Now();
    if (summary.state == MeasurementRecorder::State::Failed) {
        std::fprintf(stderr, "quarnsim: %s\n", summary.outcome.c_str());
        return 1;
    }
    std::printf("quarnsim record: %s\n", RecordOutcomeLine(summary).c_str());
    std::fflush(stdout);
    return 0;
}
