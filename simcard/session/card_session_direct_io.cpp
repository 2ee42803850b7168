// Direct input and output, outside any measurement: a single voltage, the
// input modes, the pins and the analog outputs.
#include "card_session.h"

#include <cmath>

// Needs no running measurement and takes nothing from the buffers: the signal is worked out afresh
// and evaluated at the present card time. An invalid channel leaves volts untouched.
std::int32_t CardSession::ReadSingleVoltage(std::int32_t channel, double& volts) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    const AnalogSignal signal = EffectiveSignal(channel);
    const double seconds = static_cast<double>(clock_.NowMicroseconds()) * 1e-6;
    switch (signal.kind) {
        case AnalogSignalKind::Sine:
            volts = SaturatedVolts(signal.offsetVolts + signal.amplitudeVolts * std::sin(2.0 * 3.14159265358979323846 *
                                                                                         signal.frequencyHz * seconds));
            break;
        // A scripted value is passed on as it is, without the saturation that the sine, recording
        // and constant cases apply.
        case AnalogSignalKind::Sequence: volts = scenario_.NextAnalogValue(channel); break;
        // Gives the index a sample would have now, counted from the clock's zero at the set analog
        // rate: 2.5 seconds at 1000 per second give 2500.
        case AnalogSignalKind::SampleIndex: volts = std::floor(seconds * analogRate_); break;
        case AnalogSignalKind::Recording:
            volts = SaturatedVolts(signal.offsetVolts + signal.recording->VoltsAtSecond(seconds));
            break;
        case AnalogSignalKind::Constant:
        case AnalogSignalKind::AnalogOutput: volts = SaturatedVolts(signal.offsetVolts); break;
    }
    return kSuccess;
}

// Both arguments are checked before the device is touched, so a refused call leaves the mode as it
// was.
std::int32_t CardSession::SetInputMode(std::int32_t channel, std::int32_t mode) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    if (mode < 0 || mode >= kInputModeCount) return kInvalidInputMode;
    device_.SetInputMode(channel, mode);
    return kSuccess;
}

std::int32_t CardSession::ResetInputModes() {
    device_.ResetInputModes();
    return kSuccess;
}

std::int32_t CardSession::ReadPin(std::int32_t pin, std::int32_t& state) {
    if (pin < 0 || pin >= kTtlLineCount) return kInvalidChannel;
    // Scripted states take precedence; the device's state is then not looked at.
    state = scenario_.ScriptsPinStates(pin) ? scenario_.NextPinState(pin) : device_.PinState(pin);
    return kSuccess;
}

std::int32_t CardSession::WritePin(std::int32_t pin, std::int32_t state) {
    if (pin < 0 || pin >= kTtlLineCount) return kInvalidChannel;
    // A pin whose direction is fixed refuses the write and keeps its state.
    if (device_.PinFixed(pin)) return kPinDirectionFixed;
    device_.SetPinState(pin, state);
    return kSuccess;
}

std::int32_t CardSession::WriteAnalogOutput(std::int32_t channel, double volts) {
    if (channel < 0 || channel >= kAnalogOutputCount) return kInvalidChannel;
    // The test for finite values is needed for NaN, because a comparison of NaN with the limit is
    // false and would let it through. The limit itself is allowed, with either sign.
    if (!std::isfinite(volts) || std::fabs(volts) > kOutputLimitVolts) return kVoltageOutOfRange;
    device_.SetOutputVolts(channel, volts);
    return kSuccess;
}
