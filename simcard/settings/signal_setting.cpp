/*
 * Reads a line of a signal keyword into a SignalSetting, puts such a value into a card's power-on
 * signals, and writes analog signals and triggers as text. The readers check the number of words,
 * the channel and the ranges first and throw a SettingFault, so a faulty line yields no setting at
 * all. ApplySignal picks the change by the type the variant holds and relies on the channel
 * numbers the readers have checked. The writers use the readers' word order, so a change to one
 * form of a line has to be made on both sides.
 */
#include "signal_setting.h"

#include "number_text.h"

namespace {

// A constant may overdrive an input, which then reads the end of its range.
constexpr double kLargestConstantVolts = 100.0;

// analog <channel> file <path> [<volts per full scale>]: a sound file;
// analog <channel> file <path> rate <Hz>: a text file of voltages.
RecordingSource ParseRecordingSource(const LineWords& words) {
    // The path is a single word, so it cannot contain blanks. Four words leave both the rate and
    // the scale as RecordingSource sets them.
    ExpectWords(words, 4, 6);
    RecordingSource source;
    source.path = std::string(words[3]);
    if (words.Count() == 6) {
        if (words[4] != "rate") throw SettingFault{"erwartet rate <Hz>: " + Quoted(words[4])};
        // The lowest rate is above zero, which AnalogSignalWords needs: it takes a rate greater
        // than 0 as the sign of a text file.
        source.textRatePerSecond = ParseNumber(words[5], 0.001, 1e7);
    } else if (words.Count() == 5) {
        // Without this check the lone word "rate" would go to ParseNumber and be reported as a bad
        // number, not as a missing value.
        if (words[4] == "rate") throw SettingFault{"rate ohne Wert"};
        source.voltsPerFullScale = ParseNumber(words[4], 1e-6, 1e6);
    }
    return source;
}

// Gives an empty list when there is no word from that index on; both callers make sure of at least
// one value before they call.
std::vector<std::int32_t> ParseValues(const LineWords& words, std::size_t from) {
    std::vector<std::int32_t> values;
    for (std::size_t index = from; index < words.Count(); ++index) values.push_back(ParseAnyInt32(words[index]));
    return values;
}

}  // namespace

SignalSetting ReadAnalogSetting(const LineWords& words) {
    // The first check only makes words[1] and words[2] readable; each signal form then checks its
    // own number of words.
    ExpectWords(words, 3, kAnyNumberOfWords);
    AnalogInputSetting setting;
    setting.input = ParseChannel(words[1], kAnalogInputCount);
    const std::string_view kind = words[2];
    AnalogSignal& parsed = setting.signal;
    if (kind == "sine") {
        ExpectWords(words, 5, 6);
        parsed.kind = AnalogSignalKind::Sine;
        parsed.frequencyHz = ParseNumber(words[3], 0.0, 1e6);
        parsed.amplitudeVolts = ParseNumber(words[4], 0.0, 10.0);
        // Without a sixth word the offset is 0, and AnalogSignalWords in turn leaves out an offset
        // of 0.
        parsed.offsetVolts = words.Count() == 6 ? ParseNumber(words[5], -10.0, 10.0) : 0.0;
    } else if (kind == "constant") {
        ExpectWords(words, 4, 4);
        parsed.kind = AnalogSignalKind::Constant;
        // A constant keeps its voltage in offsetVolts; the amplitude plays no part, and
        // AnalogSignalWords reads the value from the same field.
        parsed.offsetVolts = ParseNumber(words[3], -kLargestConstantVolts, kLargestConstantVolts);
    } else if (kind == "sequence") {
        ExpectWords(words, 4, kAnyNumberOfWords);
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
        // The recording is loaded while the line is read, so a file that cannot be used becomes a
        // fault of this line, with the loader's own message.
        parsed.recording = LoadRecording(parsed.recordingSource, problem);
        if (!parsed.recording) throw SettingFault{problem};
    } else {
        throw SettingFault{"unbekannte Signalform " + Quoted(kind)};
    }
    return setting;
}

SignalSetting ReadNoiseSetting(const LineWords& words) {
    ExpectWords(words, 2, 2);
    return NoiseSetting{ParseNumber(words[1], 0.0, 1.0)};
}

SignalSetting ReadCounterSetting(const LineWords& words) {
    // Both forms have a value in the fourth word, so it is demanded before the form is known.
    ExpectWords(words, 4, kAnyNumberOfWords);
    const int counter = ParseChannel(words[1], kCounterCount);
    if (words[2] == "frequency") {
        ExpectWords(words, 4, 4);
        return CounterFrequencySetting{counter, ParseNumber(words[3], 0.001, 1e7)};
    }
    if (words[2] == "sequence") return CounterSequenceSetting{counter, ParseValues(words, 3)};
    throw SettingFault{"erwartet frequency oder sequence: " + Quoted(words[2])};
}

SignalSetting ReadPinSetting(const LineWords& words) {
    ExpectWords(words, 3, kAnyNumberOfWords);
    const int pin = ParseChannel(words[1], kTtlLineCount);
    // The number of words is part of each condition, so "pin 3 fixed now" and "pin 3 sequence"
    // both fall through to the message that lists the forms.
    if (words[2] == "fixed" && words.Count() == 3) return PinDirectionSetting{pin, true};
    if (words[2] == "switchable" && words.Count() == 3) return PinDirectionSetting{pin, false};
    if (words[2] == "sequence" && words.Count() > 3) return PinSequenceSetting{pin, ParseValues(words, 3)};
    throw SettingFault{"erwartet fixed, switchable oder sequence <Zustand> ...: " + Quoted(words[2])};
}

SignalSetting ReadTriggerSetting(const LineWords& words) {
    ExpectWords(words, 2, 3);
    // As with the pins, a known word with the wrong number of words, such as "after" without its
    // seconds, ends at the common message.
    if (words[1] == "never" && words.Count() == 2) return TriggerSetting{TriggerMode::Never};
    if (words[1] == "manual" && words.Count() == 2) return TriggerSetting{TriggerMode::Manual};
    if (words[1] == "after" && words.Count() == 3) {
        return TriggerSetting{TriggerMode::After, ParseNumber(words[2], 0.0, 1e6)};
    }
    throw SettingFault{"erwartet after <Sekunden>, never oder manual"};
}

// For an analog input the need lies in the signal's kind, since all its forms share one type;
// counters and pins have a type of their own for a sequence.
bool NeedsCardOfItsOwn(const SignalSetting& setting) {
    if (const auto* analog = std::get_if<AnalogInputSetting>(&setting)) {
        return analog->signal.kind == AnalogSignalKind::Sequence;
    }
    return std::holds_alternative<CounterSequenceSetting>(setting) ||
           std::holds_alternative<PinSequenceSetting>(setting);
}

namespace {

// One overload for each type in SignalSetting: std::visit does not compile when a new type has
// none, so a new setting cannot be forgotten here.
struct SignalsChange {
    PowerOnSignals& signals;
    void operator()(const AnalogInputSetting& setting) const { signals.analog[setting.input] = setting.signal; }
    void operator()(const NoiseSetting& setting) const { signals.noiseVolts = setting.volts; }
    void operator()(const CounterFrequencySetting& setting) const {
        signals.counters[setting.counter].inputFrequencyHz = setting.hertz;
        // The frequency also removes a sequence set earlier. The other way round nothing is
        // removed: a sequence leaves the stored frequency as it is.
        signals.counters[setting.counter].sequence.clear();
    }
    void operator()(const CounterSequenceSetting& setting) const {
        signals.counters[setting.counter].sequence = setting.values;
    }
    // Direction and sequence are separate fields, so a pin can have both, whichever line comes
    // first.
    void operator()(const PinDirectionSetting& setting) const {
        signals.pins[setting.pin].directionFixed = setting.fixed;
    }
    void operator()(const PinSequenceSetting& setting) const { signals.pins[setting.pin].readStates = setting.states; }
    void operator()(const TriggerSetting& setting) const { signals.trigger = setting; }
};

}  // namespace

void ApplySignal(const SignalSetting& setting, PowerOnSignals& signals) { std::visit(SignalsChange{signals}, setting); }

namespace {

// The words of one signal in one of its forms: a quantity with its unit
// where the panel shows one, and words that the settings line alone has.
class SignalWriter {
public:
    explicit SignalWriter(SignalForm form) : form_(form) {}

    void Word(const std::string& word) { Append(word); }
    // plusShown: the panel writes a + before a positive value (an offset).
    void Quantity(double value, const char* unit, bool plusShown = false) {
        // With 1.5, "V" and plusShown this writes "1.5" for a settings line and "+1.5 V" for the
        // panel. The plus stays out of the settings form because from_chars does not accept one.
        if (form_ == SignalForm::SettingWords) return Append(NumberText(value));
        Append((plusShown && value > 0.0 ? "+" : "") + NumberText(value) + " " + unit);
    }
    // Dropped without a trace in the panel's form, so it suits only what the panel can do without.
    void SettingWord(const std::string& word) {
        if (form_ == SignalForm::SettingWords) Append(word);
    }
    std::string Text() const { return text_; }

private:
    // The blank goes before each word but the first, so the text never starts or ends with one of
    // its own.
    void Append(const std::string& word) { text_ += (text_.empty() ? "" : " ") + word; }

    SignalForm form_;
    std::string text_;
};

}  // namespace

// Gives the words behind "analog <input>", without that start. A sine of 48.8 Hz, 2.5 V and offset
// 1.5 V becomes "sine 48.8 2.5 1.5" or "sine 48.8 Hz 2.5 V +1.5 V".
std::string AnalogSignalWords(const AnalogSignal& signal, SignalForm form) {
    SignalWriter out(form);
    switch (signal.kind) {
        case AnalogSignalKind::Sine:
            out.Word("sine");
            out.Quantity(signal.frequencyHz, "Hz");
            out.Quantity(signal.amplitudeVolts, "V");
            if (signal.offsetVolts != 0.0) out.Quantity(signal.offsetVolts, "V", true);
            break;
        case AnalogSignalKind::Constant:
            out.Word("constant");
            out.Quantity(signal.offsetVolts, "V");
            break;
        case AnalogSignalKind::Sequence:
            out.Word("sequence");
            // The panel shows just "sequence", however long the list is; the values go only into
            // the settings form.
            for (const double volts : signal.sequence) out.SettingWord(NumberText(volts));
            break;
        case AnalogSignalKind::SampleIndex: out.Word("index"); break;
        case AnalogSignalKind::AnalogOutput:
            out.Word("output");
            out.Word(std::to_string(signal.outputChannel));
            break;
        case AnalogSignalKind::Recording: {
            const RecordingSource& source = signal.recordingSource;
            out.Word("file");
            out.Word(source.path);
            // The rate decides which of the two file forms is written, since a line can have a
            // rate or a scale but not both. The panel shows only the path.
            if (source.textRatePerSecond > 0.0) {
                out.SettingWord("rate");
                out.SettingWord(NumberText(source.textRatePerSecond));
            } else {
                // Written even if the line gave no scale, so the words name the value that is in
                // force.
                out.SettingWord(NumberText(source.voltsPerFullScale));
            }
            break;
        }
    }
    return out.Text();
}

// Only "after" has a number behind it; a delay stored with another mode is not written.
std::string TriggerWords(const TriggerSetting& trigger, SignalForm form) {
    SignalWriter out(form);
    switch (trigger.mode) {
        case TriggerMode::Never: out.Word("never"); break;
        case TriggerMode::Manual: out.Word("manual"); break;
        case TriggerMode::After:
            out.Word("after");
            out.Quantity(trigger.delaySeconds, "s");
            break;
    }
    return out.Text();
}
