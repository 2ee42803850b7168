#include "input_signals.h"

namespace {

constexpr int kLoopbackOutputs = kAnalogOutputCount;

}  // namespace

AnalogSignal InputSignals::EffectiveSignal(int input) const {
    AnalogSignal signal = device_.Signal(input);
    // Sequences are the scenario's; a record that names one without it (a
    // corrupt shared area) gives 0 V.
    if (signal.kind == AnalogSignalKind::Sequence && !scenario_.ScriptsAnalogValues(input)) {
        signal.kind = AnalogSignalKind::Constant;
        signal.offsetVolts = 0.0;
    }
    if (signal.kind == AnalogSignalKind::Recording) {
        signal.recording = LoadedRecording(input, signal.recordingSource);
        if (!signal.recording) {
            // The file is gone or unreadable for this process: 0 V.
            signal.kind = AnalogSignalKind::Constant;
            signal.offsetVolts = 0.0;
        }
    }
    if (signal.kind == AnalogSignalKind::AnalogOutput) {
        // The wire carries the output's voltage as it stands now; a measurement
        // keeps the voltage it found at ConfigMeasure.
        signal.kind = AnalogSignalKind::Constant;
        signal.offsetVolts = signal.outputChannel < kLoopbackOutputs ? device_.OutputVolts(signal.outputChannel) : 0.0;
    }
    // AC coupling takes the DC part away: a sine's offset, a steady voltage.
    if (device_.InputMode(input) == kAcCouplingMode) {
        if (signal.kind == AnalogSignalKind::Sine || signal.kind == AnalogSignalKind::Constant)
            signal.offsetVolts = 0.0;
        if (signal.kind == AnalogSignalKind::Recording) signal.offsetVolts = -signal.recording->meanVolts;
    }
    return signal;
}

std::shared_ptr<const Recording> InputSignals::LoadedRecording(int input, const RecordingSource& source) const {
    // The settings of this process have loaded theirs already (the card's
    // record keeps a path cut to its room).
    const AnalogSignal& set = settings_.analog[static_cast<std::size_t>(input)];
    if (set.kind == AnalogSignalKind::Recording && set.recording &&
        set.recordingSource.path.substr(0, kAreaRecordingPathBytes - 1) == source.path &&
        set.recordingSource.voltsPerFullScale == source.voltsPerFullScale &&
        set.recordingSource.textRatePerSecond == source.textRatePerSecond) {
        return set.recording;
    }
    // One that another process set on a shared card: loaded once here.
    const std::string key =
        source.path + '\n' + std::to_string(source.voltsPerFullScale) + '\n' + std::to_string(source.textRatePerSecond);
    const auto loaded = recordings_.find(key);
    if (loaded != recordings_.end()) return loaded->second;
    std::string problem;
    return recordings_[key] = LoadRecording(source, problem);
}
