#include "settings.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sstream>

namespace {

constexpr std::size_t kMaximumCards = 64;
constexpr std::uint32_t kMaximumBufferValues = 1u << 26;
// A constant may overdrive an input, which then reads the end of its range.
constexpr double kLargestConstantVolts = 100.0;

// The words of one settings line, and the line's text behind a given word.
class LineWords {
public:
    explicit LineWords(std::string_view line) : line_(line) {
        std::size_t at = 0;
        while (true) {
            at = line.find_first_not_of(" \t\r", at);
            if (at == std::string_view::npos) break;
            const std::size_t end = std::min(line.find_first_of(" \t\r", at), line.size());
            starts_.push_back(at);
            words_.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    std::size_t Count() const { return words_.size(); }
    std::string_view operator[](std::size_t index) const { return words_[index]; }
    // The line from word index on, as written, without trailing blanks.
    std::string_view TextFrom(std::size_t index) const {
        if (index >= words_.size()) return {};
        const std::string_view rest = line_.substr(starts_[index]);
        return rest.substr(0, rest.find_last_not_of(" \t\r") + 1);
    }

private:
    std::string_view line_;
    std::vector<std::string_view> words_;
    std::vector<std::size_t> starts_;
};

struct Fault {
    std::string message;
};

std::string Quoted(std::string_view word) { return "\"" + std::string(word.substr(0, 40)) + "\""; }

template <typename Integer>
Integer ParseInteger(std::string_view word, Integer low, Integer high) {
    Integer value{};
    const auto parsed = std::from_chars(word.data(), word.data() + word.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != word.data() + word.size() || value < low || value > high) {
        throw Fault{"keine ganze Zahl von " + std::to_string(low) + " bis " + std::to_string(high) + ": " +
                    Quoted(word)};
    }
    return value;
}

double ParseNumber(std::string_view word, double low, double high) {
    double value = 0;
    const auto parsed = std::from_chars(word.data(), word.data() + word.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != word.data() + word.size() || !std::isfinite(value) || value < low ||
        value > high) {
        throw Fault{"keine Zahl im erlaubten Bereich: " + Quoted(word)};
    }
    return value;
}

void ExpectWords(const LineWords& words, std::size_t least, std::size_t most) {
    if (words.Count() < least || words.Count() > most) throw Fault{"falsche Anzahl Angaben"};
}

CountScript ParseCounts(const LineWords& words, std::size_t from) {
    if (words.Count() <= from) throw Fault{"mindestens eine Anzahl fehlt"};
    CountScript counts;
    for (std::size_t index = from; index < words.Count(); ++index) {
        counts.push_back(ParseInteger<std::uint32_t>(words[index], 0, std::numeric_limits<std::uint32_t>::max()));
    }
    return counts;
}

// analog <channel> file <path> [<volts per full scale>]: a sound file;
// analog <channel> file <path> rate <Hz>: a text file of voltages.
RecordingSource ParseRecordingSource(const LineWords& words) {
    ExpectWords(words, 4, 6);
    RecordingSource source;
    source.path = std::string(words[3]);
    if (words.Count() == 6) {
        if (words[4] != "rate") throw Fault{"erwartet rate <Hz>: " + Quoted(words[4])};
        source.textRatePerSecond = ParseNumber(words[5], 0.001, 1e7);
    } else if (words.Count() == 5) {
        if (words[4] == "rate") throw Fault{"rate ohne Wert"};
        source.voltsPerFullScale = ParseNumber(words[4], 1e-6, 1e6);
    }
    return source;
}

int ParseChannel(std::string_view word, int channelCount) { return ParseInteger<int>(word, 0, channelCount - 1); }

bool ParseSwitch(std::string_view word) {
    if (word == "on") return true;
    if (word == "off") return false;
    throw Fault{"erwartet on oder off: " + Quoted(word)};
}

UseRange ParseUses(std::string_view word) {
    constexpr std::uint64_t kLastUse = std::numeric_limits<std::uint64_t>::max();
    UseRange uses;
    if (!word.empty() && word.back() == '+') {
        uses.first = ParseInteger<std::uint64_t>(word.substr(0, word.size() - 1), 1, kLastUse);
        uses.last = kLastUse;
        return uses;
    }
    const std::size_t dash = word.find('-');
    uses.first = ParseInteger<std::uint64_t>(word.substr(0, dash), 1, kLastUse);
    uses.last = dash == std::string_view::npos
                    ? uses.first
                    : ParseInteger<std::uint64_t>(word.substr(dash + 1), uses.first, kLastUse);
    return uses;
}

class SettingsReader {
public:
    explicit SettingsReader(SimulationSettings& settings) : settings_(settings) {}

    void ApplyLine(const LineWords& words) {
        using Handler = void (SettingsReader::*)(const LineWords&);
        static const std::map<std::string_view, Handler> kHandlers = {
            {"card", &SettingsReader::Card},
            {"analog", &SettingsReader::Analog},
            {"noise", &SettingsReader::Noise},
            {"counter", &SettingsReader::Counter},
            {"ttl", &SettingsReader::Ttl},
            {"pin", &SettingsReader::Pin},
            {"clock", &SettingsReader::Clock},
            {"buffer", &SettingsReader::Buffer},
            {"trigger", &SettingsReader::Trigger},
            {"spectrum_extension", &SettingsReader::SpectrumExtension},
            {"spectrum", &SettingsReader::Spectrum},
            {"query_latency", &SettingsReader::QueryLatency},
            {"fail", &SettingsReader::Fail},
            {"ready", &SettingsReader::Ready},
            {"deliver", &SettingsReader::Deliver},
            {"describe", &SettingsReader::Describe},
            {"descriptions", &SettingsReader::Descriptions},
            {"device", &SettingsReader::Device},
        };
        const auto handler = kHandlers.find(words[0]);
        if (handler == kHandlers.end()) throw Fault{"unbekannte Angabe " + Quoted(words[0])};
        (this->*handler->second)(words);
        static const std::set<std::string_view> kSignalSettings = {"analog", "noise", "counter", "pin", "trigger"};
        static const std::set<std::string_view> kPrivateOnly = {"fail",     "ready",    "deliver",
                                                                "spectrum", "describe", "descriptions"};
        const bool sequence = words.Count() > 2 && words[2] == "sequence";
        if (kSignalSettings.count(words[0]) != 0 && !sequence) {
            settings_.signalLines.emplace_back(words.TextFrom(0));
        }
        const bool privateOnly = kPrivateOnly.count(words[0]) != 0 || sequence || words[0] == "ttl" ||
                                 (words[0] == "clock" && words[1] == "virtual");
        if (privateOnly && settings_.privateOnlySetting.empty()) {
            settings_.privateOnlySetting = std::string(words.TextFrom(0).substr(0, 40));
        }
    }

private:
    void Card(const LineWords& words) {
        ExpectWords(words, 2, std::numeric_limits<std::size_t>::max());
        if (!cardsGiven_) settings_.cards.clear();
        cardsGiven_ = true;
        if (words[1] == "none" && words.Count() == 2) {
            settings_.cards.clear();
            return;
        }
        ExpectWords(words, 3, std::numeric_limits<std::size_t>::max());
        CardIdentity card;
        card.cardId = ParseInteger<std::int32_t>(words[1], 0, std::numeric_limits<std::int32_t>::max());
        card.serialNumber = std::string(words[2]);
        card.name = std::string(words.TextFrom(3));
        for (const CardIdentity& other : settings_.cards) {
            if (other.cardId == card.cardId) throw Fault{"Karten-ID doppelt: " + Quoted(words[1])};
            if (other.serialNumber == card.serialNumber) throw Fault{"Seriennummer doppelt: " + Quoted(words[2])};
        }
        if (settings_.cards.size() == kMaximumCards) throw Fault{"zu viele Karten"};
        settings_.cards.push_back(card);
    }

    void Analog(const LineWords& words) {
        ExpectWords(words, 3, std::numeric_limits<std::size_t>::max());
        AnalogSignal& signal = settings_.analog[static_cast<std::size_t>(ParseChannel(words[1], kAnalogInputCount))];
        const std::string_view kind = words[2];
        AnalogSignal parsed;
        if (kind == "sine") {
            ExpectWords(words, 5, 6);
            parsed.kind = AnalogSignalKind::Sine;
            parsed.frequencyHz = ParseNumber(words[3], 0.0, 1e6);
            parsed.amplitudeVolts = ParseNumber(words[4], 0.0, 10.0);
            parsed.offsetVolts = words.Count() == 6 ? ParseNumber(words[5], -10.0, 10.0) : 0.0;
        } else if (kind == "constant") {
            ExpectWords(words, 4, 4);
            parsed.kind = AnalogSignalKind::Constant;
            parsed.offsetVolts = ParseNumber(words[3], -kLargestConstantVolts, kLargestConstantVolts);
        } else if (kind == "sequence") {
            ExpectWords(words, 4, std::numeric_limits<std::size_t>::max());
            parsed.kind = AnalogSignalKind::Sequence;
            for (std::size_t index = 3; index < words.Count(); ++index) {
                parsed.sequence.push_back(ParseNumber(words[index], -1e300, 1e300));
            }
        } else if (kind == "index") {
            ExpectWords(words, 3, 3);
            parsed.kind = AnalogSignalKind::SampleIndex;
        } else if (kind == "output") {
            ExpectWords(words, 4, 4);
            parsed.kind = AnalogSignalKind::AnalogOutput;
            parsed.outputChannel = ParseChannel(words[3], kAnalogOutputCount);
        } else if (kind == "file") {
            parsed.kind = AnalogSignalKind::Recording;
            parsed.recordingSource = ParseRecordingSource(words);
            std::string problem;
            parsed.recording = LoadRecording(parsed.recordingSource, problem);
            if (!parsed.recording) throw Fault{problem};
        } else {
            throw Fault{"unbekannte Signalform " + Quoted(kind)};
        }
        signal = parsed;
    }

    void Noise(const LineWords& words) {
        ExpectWords(words, 2, 2);
        settings_.noiseVolts = ParseNumber(words[1], 0.0, 1.0);
    }

    void Counter(const LineWords& words) {
        ExpectWords(words, 4, std::numeric_limits<std::size_t>::max());
        CounterSignal& signal = settings_.counters[static_cast<std::size_t>(ParseChannel(words[1], kCounterCount))];
        if (words[2] == "frequency") {
            ExpectWords(words, 4, 4);
            signal.inputFrequencyHz = ParseNumber(words[3], 0.001, 1e7);
            signal.sequence.clear();
        } else if (words[2] == "sequence") {
            signal.sequence.clear();
            for (std::size_t index = 3; index < words.Count(); ++index) {
                signal.sequence.push_back(ParseInteger<std::int32_t>(
                    words[index], std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
            }
        } else {
            throw Fault{"erwartet frequency oder sequence: " + Quoted(words[2])};
        }
    }

    void Ttl(const LineWords& words) {
        ExpectWords(words, 3, std::numeric_limits<std::size_t>::max());
        if (words[1] != "sequence") throw Fault{"erwartet sequence: " + Quoted(words[1])};
        settings_.ttlSequence = ParseCounts(words, 2);
    }

    void Pin(const LineWords& words) {
        ExpectWords(words, 3, std::numeric_limits<std::size_t>::max());
        PinSettings& pin = settings_.pins[static_cast<std::size_t>(ParseChannel(words[1], kTtlLineCount))];
        if (words[2] == "fixed" && words.Count() == 3) {
            pin.directionFixed = true;
        } else if (words[2] == "switchable" && words.Count() == 3) {
            pin.directionFixed = false;
        } else if (words[2] == "sequence" && words.Count() > 3) {
            pin.readStates.clear();
            for (std::size_t index = 3; index < words.Count(); ++index) {
                pin.readStates.push_back(ParseInteger<std::int32_t>(
                    words[index], std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
            }
        } else {
            throw Fault{"erwartet fixed, switchable oder sequence <Zustand> ...: " + Quoted(words[2])};
        }
    }

    void Clock(const LineWords& words) {
        ExpectWords(words, 2, 3);
        if (words[1] == "real" && words.Count() == 2) {
            settings_.virtualClock = false;
        } else if (words[1] == "virtual") {
            settings_.virtualClock = true;
            if (words.Count() == 3)
                settings_.virtualMicrosecondsPerCall = ParseInteger<std::int64_t>(words[2], 0, 1000000000);
        } else {
            throw Fault{"erwartet real oder virtual: " + Quoted(words[1])};
        }
    }

    void Buffer(const LineWords& words) {
        ExpectWords(words, 2, 2);
        settings_.bufferValuesPerChannel = ParseInteger<std::uint32_t>(words[1], 1, kMaximumBufferValues);
    }

    void Trigger(const LineWords& words) {
        ExpectWords(words, 2, 3);
        if (words[1] == "never" && words.Count() == 2) {
            settings_.triggerDelaySeconds = -1.0;
            settings_.triggerManual = false;
        } else if (words[1] == "manual" && words.Count() == 2) {
            settings_.triggerManual = true;
        } else if (words[1] == "after" && words.Count() == 3) {
            settings_.triggerDelaySeconds = ParseNumber(words[2], 0.0, 1e6);
            settings_.triggerManual = false;
        } else {
            throw Fault{"erwartet after <Sekunden>, never oder manual"};
        }
    }

    void Device(const LineWords& words) {
        ExpectWords(words, 2, 3);
        if (words[1] != "shared") throw Fault{"erwartet shared: " + Quoted(words[1])};
        settings_.sharedDevice = true;
        settings_.sharedDeviceName.clear();
        if (words.Count() == 3) {
            if (!IsSharedDeviceName(words[2])) {
                throw Fault{"Name einer gemeinsamen Karte: 1 bis 32 Zeichen aus A-Z, a-z, 0-9, _, - und .: " +
                            Quoted(words[2])};
            }
            settings_.sharedDeviceName = std::string(words[2]);
        }
    }

    void SpectrumExtension(const LineWords& words) {
        ExpectWords(words, 2, 2);
        settings_.spectrumExtension = ParseSwitch(words[1]);
    }

    void Spectrum(const LineWords& words) {
        ExpectWords(words, 3, std::numeric_limits<std::size_t>::max());
        if (words[1] != "values") throw Fault{"erwartet values: " + Quoted(words[1])};
        settings_.spectrumValues.clear();
        for (std::size_t index = 2; index < words.Count(); ++index) {
            settings_.spectrumValues.push_back(ParseNumber(words[index], -1e300, 1e300));
        }
    }

    void QueryLatency(const LineWords& words) {
        ExpectWords(words, 2, 2);
        settings_.queryLatencyMicroseconds = ParseInteger<std::int64_t>(words[1], 0, 1000000);
    }

    void Fail(const LineWords& words) {
        ExpectWords(words, 4, 4);
        ScriptedFailure failure;
        if (!FunctionByName(words[1], failure.function)) throw Fault{"unbekannte Funktion " + Quoted(words[1])};
        failure.uses = ParseUses(words[2]);
        failure.code = ParseInteger<std::int32_t>(words[3], std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
        settings_.failures.push_back(failure);
    }

    void Ready(const LineWords& words) {
        ExpectWords(words, 3, std::numeric_limits<std::size_t>::max());
        if (words[1] == "AD") {
            settings_.analogReadyCounts = ParseCounts(words, 2);
        } else if (words[1] == "CT") {
            settings_.counterReadyCounts = ParseCounts(words, 2);
        } else {
            throw Fault{"erwartet AD oder CT: " + Quoted(words[1])};
        }
    }

    void Deliver(const LineWords& words) {
        ExpectWords(words, 3, std::numeric_limits<std::size_t>::max());
        const std::map<std::string_view, CountScript*> scripts = {
            {"AD", &settings_.analogDeliveredCounts},
            {"CT", &settings_.counterDeliveredCounts},
            {"TTL", &settings_.ttlDeliveredCounts},
            {"FFT", &settings_.spectrumDeliveredCounts},
        };
        const auto script = scripts.find(words[1]);
        if (script == scripts.end()) throw Fault{"erwartet AD, CT, TTL oder FFT: " + Quoted(words[1])};
        *script->second = ParseCounts(words, 2);
    }

    void Describe(const LineWords& words) {
        ExpectWords(words, 2, std::numeric_limits<std::size_t>::max());
        const std::int32_t code = ParseInteger<std::int32_t>(words[1], std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max());
        const std::string_view text = words.TextFrom(2);
        if (text.size() > kLongestDescription) {
            throw Fault{"Beschreibung laenger als " + std::to_string(kLongestDescription) + " Zeichen"};
        }
        settings_.descriptions.emplace_back(code, std::string(text));
    }

    void Descriptions(const LineWords& words) {
        ExpectWords(words, 2, 2);
        if (words[1] == "normal") {
            settings_.descriptionMode = DescriptionMode::Normal;
        } else if (words[1] == "none") {
            settings_.descriptionMode = DescriptionMode::None;
        } else if (words[1] == "unterminated") {
            settings_.descriptionMode = DescriptionMode::Unterminated;
        } else {
            throw Fault{"erwartet normal, none oder unterminated: " + Quoted(words[1])};
        }
    }

    SimulationSettings& settings_;
    bool cardsGiven_ = false;
};

}  // namespace

SimulationSettings DefaultSettings() {
    SimulationSettings settings;
    settings.cards = {
        {0, "QV2-104233", "QV2 Multi-IO 16/4 (simuliert)"},
        {1, "QV2-104287", "QV2 Multi-IO 8/2 (simuliert)"},
    };
    // Each input is recognisable: input 0 gives the spectrum a clear peak,
    // 1 to 3 swing slowly enough to follow on a status line.
    const struct {
        double frequencyHz, amplitudeVolts, offsetVolts;
    } kInputs[4] = {{48.8, 2.5, 0.0}, {0.25, 4.0, 0.0}, {1.0, 1.0, 1.5}, {0.1, 0.5, -2.0}};
    for (int channel = 0; channel < kAnalogInputCount; ++channel) {
        AnalogSignal& signal = settings.analog[static_cast<std::size_t>(channel)];
        signal.kind = AnalogSignalKind::Sine;
        if (channel < 4) {
            signal.frequencyHz = kInputs[channel].frequencyHz;
            signal.amplitudeVolts = kInputs[channel].amplitudeVolts;
            signal.offsetVolts = kInputs[channel].offsetVolts;
        } else {
            signal.frequencyHz = 0.2 + 0.05 * channel;
            signal.amplitudeVolts = 1.0;
        }
    }
    // Analog output 0 is wired back to input 15, so that a written voltage can be read.
    settings.analog[kLoopbackInput].kind = AnalogSignalKind::AnalogOutput;
    settings.analog[kLoopbackInput].outputChannel = 0;
    // The last pin is an input only: a program that toggles it gets an error.
    settings.pins[kTtlLineCount - 1].directionFixed = true;
    const double kCounterInputsHz[kCounterCount] = {1234.0, 50.0, 1000.0, 10.0};
    for (int counter = 0; counter < kCounterCount; ++counter) {
        settings.counters[static_cast<std::size_t>(counter)].inputFrequencyHz = kCounterInputsHz[counter];
    }
    return settings;
}

bool ApplySettingsText(std::string_view text, SimulationSettings& settings, std::string& error) {
    SettingsReader reader(settings);
    std::size_t lineNumber = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        const LineWords words(line);
        if (words.Count() == 0 || words[0][0] == '#') continue;
        try {
            reader.ApplyLine(words);
        } catch (const Fault& fault) {
            error = "Zeile " + std::to_string(lineNumber) + ": " + fault.message;
            return false;
        }
    }
    return true;
}

std::string SharedDeviceConflict(const SimulationSettings& settings) {
    if (!settings.sharedDevice || settings.privateOnlySetting.empty()) return std::string();
    return "device shared geht nicht mit \"" + settings.privateOnlySetting + "\": das braucht eine eigene Karte";
}

bool IsSharedDeviceName(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (const char character : name) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                             (character >= '0' && character <= '9') || character == '_' || character == '-' ||
                             character == '.';
        if (!allowed) return false;
    }
    return true;
}

namespace {

// False also for a folder, which opens but cannot be read, and for a read
// that fails midway.
bool ReadWholeFile(const char* path, std::string& text) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
    const bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

}  // namespace

bool SettingsFromEnvironment(SimulationSettings& settings, bool& given, std::string& error) {
    std::string fault;
    given = false;
    if (const char* path = std::getenv("QUARNSIM_SETTINGS"); path != nullptr && *path != '\0') {
        given = true;
        std::string text;
        if (!ReadWholeFile(path, text)) {
            error = std::string("Datei nicht lesbar: ") + path;
            return false;
        }
        if (!ApplySettingsText(text, settings, fault)) {
            error = std::string(path) + ", " + fault;
            return false;
        }
    }
    if (const char* inline_ = std::getenv("QUARNSIM"); inline_ != nullptr) {
        given = given || *inline_ != '\0';
        std::string text = inline_;
        for (char& character : text) {
            if (character == ';') character = '\n';
        }
        if (!ApplySettingsText(text, settings, fault)) {
            error = "QUARNSIM, " + fault;
            return false;
        }
    }
    return true;
}
