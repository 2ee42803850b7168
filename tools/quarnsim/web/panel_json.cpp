/*
 * Writes the page's messages by appending text to one string, with no JSON library between. Text
 * goes through JsonString, which adds its own quotes. Readings go through one of two writers:
 * Number keeps six significant digits for values that may be tiny, AppendFixed a fixed number of
 * decimals for scope points. Both write null for a value that is not finite, so one bad reading
 * does not stop the document from parsing.
 */
#include "panel_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "channel_ranges.h"
#include "number_text.h"

namespace {

// Fixed decimals, trailing zeros dropped; null for what JSON cannot hold.
void AppendFixed(std::string& out, double value, int decimals) {
    // std::to_chars would write nan or inf here, and neither is a JSON number.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char text[64];
    // Fixed notation writes out every digit, so a value such as 1e80 does not fit in 64
    // characters; it then becomes null instead of a number cut short. The decimal point is a dot
    // in any locale.
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    if (written.ec != std::errc()) {
        out += "null";
        return;
    }
    const char* end = written.ptr;
    // Only digits after a point may go: without this check 100 at no decimals would shrink to 1.
    // With four decimals 2.5000 becomes 2.5, and 3.0000 loses its zeros and then its point, which
    // also stops the loop.
    if (decimals > 0) {
        while (end[-1] == '0') --end;
        if (end[-1] == '.') --end;
    }
    const std::string_view number(text, static_cast<std::size_t>(end - text));
    // A value of -0.00001 at four decimals is written as -0.0000 and trimmed to -0, which goes out
    // as 0.
    out += number == "-0" ? "0" : number;
}

// Six significant digits, for values that may be far below a volt; null
// for what JSON cannot hold.
std::string Number(double value) { return std::isfinite(value) ? NumberText(value) : "null"; }

void AppendChannels(std::string& out, const std::vector<int>& channels) {
    out += '[';
    for (std::size_t at = 0; at < channels.size(); ++at) {
        if (at > 0) out += ',';
        out += std::to_string(channels[at]);
    }
    out += ']';
}

const char* KindName(ScopeTrace::Kind kind) {
    switch (kind) {
        case ScopeTrace::Kind::Counter: return "counter";
        case ScopeTrace::Kind::TtlWord: return "ttl";
        case ScopeTrace::Kind::Analog: break;
    }
    return "analog";
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char character : text) {
        // Where char is signed, a byte of 0x80 or more would compare as below 0x20 and be escaped;
        // as unsigned it passes through unchanged, which keeps UTF-8 text whole.
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            quoted += '\\';
            quoted += character;
        } else if (byte < 0x20) {
            // Room for the six characters of an escape and the closing zero.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += character;
        }
    }
    return quoted + "\"";
}

std::string StatusJson(const DeviceStatus& status, std::int32_t cardId) {
    std::string out = "{\"area\":" + JsonString(status.areaName) + ",\"cards\":[";
    // Found while the list is written, so one pass serves both; it stays null when no card has the
    // id asked for, and the answer then ends with a null card.
    const CardStatus* shown = nullptr;
    for (const CardStatus& card : status.cards) {
        if (card.cardId == cardId) shown = &card;
        // The list's own bracket tells the first card from the rest: after a card the text ends in
        // a brace.
        if (out.back() != '[') out += ',';
        out += "{\"id\":" + std::to_string(card.cardId) + ",\"serial\":" + JsonString(card.serialNumber) + "}";
    }
    out += "],\"card\":";
    if (shown == nullptr) return out + "null}";
    const CardStatus& card = *shown;
    out += "{\"id\":" + std::to_string(card.cardId) + ",\"serial\":" + JsonString(card.serialNumber) +
           ",\"name\":" + JsonString(card.name) + ",\"plugged\":" + (card.plugged ? "true" : "false") +
           ",\"trigger\":" + JsonString(TriggerText(card));
    const MeasurementStatus& measurement = card.measurement;
    out += ",\"measurement\":";
    if (measurement.running) {
        out += "{\"process\":" + std::to_string(measurement.processId) +
               ",\"program\":" + JsonString(measurement.program) + ",\"analogRate\":" + Number(measurement.analogRate) +
               ",\"counterRate\":" + Number(measurement.counterRate) + ",\"analog\":";
        AppendChannels(out, measurement.analogChannels);
        out += ",\"counters\":";
        AppendChannels(out, measurement.counterChannels);
        out += ",\"ttl\":";
        AppendChannels(out, measurement.ttlLines);
        // Written by the one writer of channel ranges: the page has none of its own.
        out += ",\"ranges\":{\"analog\":" + JsonString(ChannelRangesText(measurement.analogChannels)) +
               ",\"counters\":" + JsonString(ChannelRangesText(measurement.counterChannels)) +
               ",\"ttl\":" + JsonString(ChannelRangesText(measurement.ttlLines)) + "}";
        out += ",\"waitingForTrigger\":" + std::string(measurement.waitingForTrigger ? "true" : "false") +
               ",\"delivered\":" + std::to_string(measurement.valuesDelivered) +
               ",\"overruns\":" + std::to_string(measurement.overruns) + "}";
    } else {
        out += "null";
    }
    out += ",\"inputs\":[";
    for (int input = 0; input < kAnalogInputCount; ++input) {
        if (input > 0) out += ',';
        out += "{\"signal\":" + JsonString(SignalText(card.inputs[input])) +
               ",\"setting\":" + JsonString(SignalSettingWords(card.inputs[input])) +
               ",\"mode\":" + std::to_string(card.inputModes[input]) + "}";
    }
    out += "],\"noise\":" + Number(card.noiseVolts) + ",\"counters\":[";
    for (int counter = 0; counter < kCounterCount; ++counter) {
        if (counter > 0) out += ',';
        out += Number(card.counterFrequencies[counter]);
    }
    out += "],\"pins\":[";
    for (int pin = 0; pin < kTtlLineCount; ++pin) {
        if (pin > 0) out += ',';
        out += "{\"high\":" + std::string(card.pinHigh[pin] ? "true" : "false") +
               ",\"fixed\":" + (card.pinFixed[pin] ? "true" : "false") + "}";
    }
    out += "],\"outputs\":[";
    for (int output = 0; output < kAnalogOutputCount; ++output) {
        if (output > 0) out += ',';
        out += Number(card.outputVolts[output]);
    }
    return out + "]}}";
}

std::string TracesJson(const std::vector<ScopeTrace>& traces) {
    std::string out = "[";
    for (const ScopeTrace& trace : traces) {
        if (out.size() > 1) out += ',';
        out += "{\"kind\":\"" + std::string(KindName(trace.kind)) + "\",\"channel\":" + std::to_string(trace.channel) +
               ",\"first\":" + std::to_string(trace.firstPoint) + ",\"step\":";
        // Exact, as the first point's time is its number times the step.
        char step[32];
        // Without a precision to_chars writes the shortest text that reads back as the same
        // double. At point 1000000 a step rounded to six digits could be off by up to five points.
        const auto written = std::to_chars(step, step + sizeof step, trace.secondsPerPoint);
        out.append(step, written.ptr);
        out += ",\"restart\":" + std::string(trace.restart ? "true" : "false") + ",\"values\":[";
        // Analog volts go to 0.1 mV; counter readings and TTL words are written as whole numbers.
        const int decimals = trace.kind == ScopeTrace::Kind::Analog ? 4 : 0;
        for (std::size_t at = 0; at < trace.values.size(); ++at) {
            if (at > 0) out += ',';
            AppendFixed(out, trace.values[at], decimals);
        }
        out += "]}";
    }
    return out + "]";
}

// Magnitudes keep significant digits, not fixed decimals: 0.0000123 would be 0 at four decimals.
std::string SpectrumJson(int input, double ratePerSecond, const std::vector<double>& magnitudes) {
    std::string out =
        "{\"input\":" + std::to_string(input) + ",\"rate\":" + Number(ratePerSecond) + ",\"magnitudes\":[";
    for (std::size_t at = 0; at < magnitudes.size(); ++at) {
        if (at > 0) out += ',';
        out += Number(magnitudes[at]);
    }
    return out + "]}";
}
