/*
 * Turns a device status into lines of text, card by card: heading and state, the running
 * measurement if there is one, then inputs, counters, pins and outputs. Each helper appends to one
 * shared list, so the order of the calls is the order on the screen. Cells and traces are padded
 * to fixed widths so that what follows them lines up, and StatusLines cuts every line to the
 * panel's width at the end. Widths are counted in characters, not bytes, because traces may hold
 * block characters of several bytes.
 */
#include "status_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "channel_ranges.h"
#include "number_text.h"

namespace {

constexpr int kInputColumns = 3;
// An indent of 2 and three columns of 26 make exactly the 80 of kPanelColumns; a change of either
// constant must keep to that.
constexpr std::size_t kInputColumnWidth = 26;
// A trace shows at least this swing, so that the card's noise on a steady
// input stays a flat line.
constexpr double kSmallestTraceSpan = 0.05;

std::string Volts(double value) { return NumberText(value) + " V"; }

std::string PerSecond(double rate) { return NumberText(rate) + "/s"; }

// Cuts a line to the width, marking the cut with '~'.
std::string Fitted(const std::string& line, std::size_t width) {
    if (ScreenColumns(line) <= width) return line;
    std::string cut;
    std::size_t columns = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        const auto byte = static_cast<unsigned char>(line[at]);
        // Only a byte that starts a character counts, so the cut never splits one; the last column
        // is kept for the '~'.
        if ((byte & 0xc0) != 0x80) {
            if (columns + 1 == width) break;
            ++columns;
        }
        cut += line[at];
    }
    return cut + "~";
}

std::string Padded(const std::string& text, std::size_t width) {
    std::string padded = Fitted(text, width);
    // The padding goes by screen columns, since a block character has three bytes but takes one
    // column. The min keeps the unsigned difference from wrapping if the text is wider than the
    // width.
    padded.append(width - std::min(width, ScreenColumns(padded)), ' ');
    return padded;
}

std::string InputText(const CardStatus& card, int input) {
    const AnalogSignal& signal = card.inputs[input];
    std::string text = SignalText(signal);
    // The channel is checked against the range before it serves as an index; outside it, the
    // signal's text stands without a voltage.
    if (signal.kind == AnalogSignalKind::AnalogOutput && signal.outputChannel >= 0 &&
        signal.outputChannel < kAnalogOutputCount) {
        text += " (" + Volts(card.outputVolts[signal.outputChannel]) + ")";
    }
    // Mode 0 goes unmentioned, which keeps the cell short.
    if (card.inputModes[input] != 0) text += " mode " + std::to_string(card.inputModes[input]);
    char number[8];
    std::snprintf(number, sizeof number, "%2d ", input);
    return number + text;
}

// Draws one character per value, in eight steps scaled to the trace's own swing around its middle.
// A trace from 1 V to 3 V puts 1 V at step 0, 2 V at step 4 (3.5 rounded up) and 3 V at step 7. A
// steady trace stays near the middle steps, because the span never goes below kSmallestTraceSpan,
// which also rules out a division by zero.
std::string TraceRow(const std::vector<double>& trace, bool blockCharacters) {
    static const char* const kBlocks[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                                          "\u2585", "\u2586", "\u2587", "\u2588"};
    static const char kAscii[] = "_.-~=*#@";
    if (trace.empty()) return std::string();
    const auto [lowest, highest] = std::minmax_element(trace.begin(), trace.end());
    const double middle = (*lowest + *highest) / 2;
    const double span = std::max(*highest - *lowest, kSmallestTraceSpan);
    std::string row;
    for (const double volts : trace) {
        const double level = (volts - (middle - span / 2)) / span;  // 0 to 1
        // Rounding may carry the level a hair outside 0 to 1, so the clamp keeps the index within
        // the eight characters.
        const int step = std::clamp(static_cast<int>(std::lround(level * 7)), 0, 7);
        row += blockCharacters ? kBlocks[step] : std::string(1, kAscii[step]);
    }
    return row;
}

void AddMeasurement(const CardStatus& card, const StatusViewOptions& options, std::vector<std::string>& lines) {
    const MeasurementStatus& measurement = card.measurement;
    lines.push_back("  measuring: process " + std::to_string(measurement.processId) + " (" + measurement.program + ")");
    std::vector<std::string> channels;
    if (!measurement.analogChannels.empty()) {
        channels.push_back("analog " + ChannelRangesText(measurement.analogChannels) + " at " +
                           PerSecond(measurement.analogRate));
    }
    if (!measurement.counterChannels.empty()) {
        channels.push_back("counter " + ChannelRangesText(measurement.counterChannels) + " at " +
                           PerSecond(measurement.counterRate));
    }
    if (!measurement.ttlLines.empty()) channels.push_back("TTL " + ChannelRangesText(measurement.ttlLines));
    // One line when they fit, else a line each.
    std::string joined = "   ";
    // The first kind adds one space to the three already there, which gives the same indent of
    // four as the separate lines below; later kinds follow a comma.
    for (const std::string& kind : channels) joined += (joined.size() > 3 ? ", " : " ") + kind;
    if (ScreenColumns(joined) <= kPanelColumns) {
        if (!channels.empty()) lines.push_back(joined);
    } else {
        for (const std::string& kind : channels) lines.push_back("    " + kind);
    }
    if (measurement.waitingForTrigger) lines.emplace_back("    waiting for the trigger");
    lines.push_back("    " + std::to_string(measurement.valuesDelivered) + " values delivered, " +
                    std::to_string(measurement.overruns) + (measurement.overruns == 1 ? " overrun" : " overruns"));
    // Without traces, the measurement ends with its counts.
    if (options.traces == nullptr) return;
    for (const int input : measurement.analogChannels) {
        const std::vector<double>& trace = options.traces->Of(card.cardId, input);
        char head[16];
        std::snprintf(head, sizeof head, "    %2d ", input);
        char latest[24];
        // The sign is always printed and the number takes at least eight places, so the volts stay
        // in line under each other. latestVolts is indexed by the input's number, not by its place
        // in analogChannels.
        std::snprintf(latest, sizeof latest, " %+8.3f V", measurement.latestVolts[input]);
        lines.push_back(head + Padded(TraceRow(trace, options.blockCharacters), LiveTraces::kLength) + latest);
    }
}

void AddCard(const CardStatus& card, const StatusViewOptions& options, std::vector<std::string>& lines) {
    lines.push_back("Card " + std::to_string(card.cardId) + "  " + card.serialNumber + "  " + card.name);
    std::string state = std::string(card.plugged ? "  plugged in" : "  unplugged") + ", trigger " + TriggerText(card);
    if (!card.measurement.running) state += ", no measurement";
    lines.push_back(state);
    if (card.measurement.running) AddMeasurement(card, options, lines);

    // Rounded up, so that a last, partly filled column still has its rows: 16 inputs would need
    // (16 + 2) / 3 = 6.
    constexpr int kInputRows = (kAnalogInputCount + kInputColumns - 1) / kInputColumns;
    for (int row = 0; row < kInputRows; ++row) {
        std::string line = "  ";
        for (int column = 0; column < kInputColumns; ++column) {
            // Numbers run down the columns. With 16 inputs in 6 rows, row 0 shows 0, 6 and 12,
            // while row 4 shows 4 and 10 and stops, as 16 is past the end.
            const int input = column * kInputRows + row;
            if (input >= kAnalogInputCount) break;
            const std::string text = InputText(card, input);
            // The last column is not padded, and its excess is left to the final cut in
            // StatusLines.
            line += column + 1 < kInputColumns ? Padded(text, kInputColumnWidth) : text;
        }
        // A row that stopped early ends in the padding of its last cell, which is trimmed here.
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }

    std::string counters = "  counters";
    for (int counter = 0; counter < kCounterCount; ++counter) {
        counters += "  " + std::to_string(counter) + ": " + NumberText(card.counterFrequencies[counter]) + " Hz";
    }
    lines.push_back(counters + "; noise " + Volts(card.noiseVolts));

    std::string pins = "  pins 0-15 ";
    std::vector<int> fixed;
    for (int pin = 0; pin < kTtlLineCount; ++pin) {
        // A space before every fourth pin makes groups such as "HHHH LLLL".
        if (pin % 4 == 0) pins += ' ';
        pins += card.pinHigh[pin] ? 'H' : 'L';
        if (card.pinFixed[pin]) fixed.push_back(pin);
    }
    if (!fixed.empty()) pins += "  (input only: " + ChannelRangesText(fixed) + ")";
    lines.push_back(pins);

    std::string outputs = "  outputs";
    for (int output = 0; output < kAnalogOutputCount; ++output) {
        outputs += "  " + std::to_string(output) + ": " + Volts(card.outputVolts[output]);
    }
    lines.push_back(outputs);
}

}  // namespace

std::vector<std::string> StatusLines(const DeviceStatus& status, std::int32_t cardId,
                                     const StatusViewOptions& options) {
    std::vector<std::string> lines;
    for (const CardStatus& card : status.cards) {
        // An id that matches no card is not an error here: it simply adds no lines.
        if (cardId != kAllCards && card.cardId != cardId) continue;
        if (!lines.empty()) lines.emplace_back();
        AddCard(card, options, lines);
    }
    // Concerns the whole device, so it is added whichever card was asked for.
    if (status.processesBeyondTable > 0) {
        // The attach table is full: these processes are not in it.
        const int beyond = status.processesBeyondTable;
        lines.push_back(std::to_string(status.processesInTable) + " processes attached, " + std::to_string(beyond) +
                        " more beyond the attach table (" + std::to_string(status.tableSlots) + " slots)");
    }
    for (std::string& line : lines) line = Fitted(line, kPanelColumns);
    return lines;
}

std::size_t ScreenColumns(const std::string& line) {
    return static_cast<std::size_t>(std::count_if(
        line.begin(), line.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xc0) != 0x80; }));
}
