/*
 * Carries out this process's calls on one simulated card. A call that changes the set-up checks
 * its arguments, asks whether the card is free and idle, and only then writes setup_ or spectra_.
 * ConfigMeasure has to follow the channel lists and rates, and StartMeasure has to follow
 * ConfigMeasure; StartMeasure also takes the card's ownership, which StopMeasure gives back. Input
 * modes, pins and analog outputs go straight to device_ without the ownership check. When the card
 * has been plugged in again, the session starts over with an empty set-up.
 */
#include "card_session.h"

#include <algorithm>
#include <cmath>

namespace {

// Both limits are valid rates. NaN fails both comparisons, so it is refused without a test of its
// own.
bool IsValidRate(double rate) { return rate >= kLowestRatePerSecond && rate <= kHighestRatePerSecond; }

}  // namespace

// Setting the lowest bit makes presenceSeen_ a plugged-in presence even if the card is unplugged
// now: a presence of 4 is kept as 5, so the first CheckPresent sees a difference and reports the
// removal. settings and clock are kept by reference and must outlive the session.
CardSession::CardSession(const CardIdentity& identity, DeviceCard device, const SimulationSettings& settings,
                         const CardClock& clock)
    : identity_(identity),
      device_(device),
      settings_(settings),
      clock_(clock),
      presenceSeen_(device.Presence() | 1u),
      scenario_(settings),
      inputs_(device, settings, scenario_),
      measurement_(device, setup_, inputs_, scenario_, spectra_, settings, clock) {}

// The session on its card: its presence and the card's ownership while it measures.

std::int32_t CardSession::PresenceChanged(std::uint32_t presence) {
    // Returns before presenceSeen_ changes, so each call on an unplugged card ends here again. The
    // old set-up is dropped only once the card is back.
    if (!DeviceCard::IsPlugged(presence)) return kCardRemoved;
    // Plugged in again since this process last looked: a new card as far as
    // the session goes.
    ForgetSession();
    // The call that notices the new card goes on with kSuccess, but finds empty lists and no
    // configuration.
    presenceSeen_ = presence;
    return kSuccess;
}

void CardSession::ForgetSession() {
    // The measurement works on setup_ and spectra_, so it is stopped before they are emptied
    // below.
    measurement_.Stop();
    measurement_.SetUpChanged();
    // The card may have been taken again after it was plugged in (between a
    // call's presence check and its taking the card): not measuring, the
    // process must not keep it.
    ReleaseCard();
    setup_ = MeasurementSetup();
    spectra_.Clear();
}

void CardSession::ReleaseCard() {
    // owner_ limits this to a card this session has taken, so repeated calls, or a StopMeasure
    // without a start, release nothing.
    if (owner_) device_.ReleaseOwnership(OwnProcessIdentity());
    owner_ = false;
}

// Turns a refusal into kCardBusy and replaces the text that BusyDescription returns. The text
// stays until the next refusal, so it means something only right after a kCardBusy.
std::int32_t CardSession::Busy(ProcessIdentity owner) {
    std::string program = device_.OwnerProgram();
    if (program.empty()) program = "?";
    busyDescription_ = "Die Karte ist belegt: Prozess " + std::to_string(ProcessIdOf(owner)) + " (" + program +
                       ") misst mit ihr. Dort StopMeasure aufrufen oder das Programm beenden.";
    return kCardBusy;
}

std::int32_t CardSession::CheckNotBusy() {
    ProcessIdentity owner = 0;
    return device_.BusyFor(OwnProcessIdentity(), owner) ? Busy(owner) : kSuccess;
}

std::int32_t CardSession::CheckSetUpMayChange() {
    // Another process's measurement is reported first, then this one's own. The check takes
    // nothing: the card can still be taken by another process after it.
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    return measurement_.Running() ? kMeasurementRunning : kSuccess;
}

// The set-up: channel lists, rates, the start mode, and the measurement from
// ConfigMeasure to StopMeasure. A change of the lists or a rate needs a new
// ConfigMeasure.

std::int32_t CardSession::ClearAllChannelLists() {
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    // Rates, counter modes, start mode and streaming mode survive the clearing; only the lists and
    // the spectrum entries go.
    setup_.analogChannels.clear();
    setup_.counterChannels.clear();
    setup_.ttlLineMask = 0;
    spectra_.Clear();  // an entry belongs to the set-up of the lists
    measurement_.SetUpChanged();
    return kSuccess;
}

std::int32_t CardSession::AddAnalogChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    std::vector<int>& list = setup_.analogChannels;
    // The list keeps the order of adding, without duplicates: adding 3, 0, 3 gives {3, 0}, and the
    // repeated call still succeeds.
    if (std::find(list.begin(), list.end(), channel) == list.end()) list.push_back(channel);
    measurement_.SetUpChanged();
    return kSuccess;
}

std::int32_t CardSession::AddCounterChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    std::vector<int>& list = setup_.counterChannels;
    if (std::find(list.begin(), list.end(), channel) == list.end()) list.push_back(channel);
    measurement_.SetUpChanged();
    return kSuccess;
}

std::int32_t CardSession::SetCounterMode(std::int32_t channel, CounterMode mode) {
    if (channel < 0 || channel >= kCounterCount) return kInvalidChannel;
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    // Neither a list nor a rate, so the configuration is not reset; the start mode and the
    // streaming mode are treated the same way. The channel need not be in the list yet.
    setup_.counterModes[static_cast<std::size_t>(channel)] = mode;
    return kSuccess;
}

std::int32_t CardSession::AddTtlChannel(std::int32_t channel) {
    if (channel < 0 || channel >= kTtlLineCount) return kInvalidChannel;
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    // One bit for each line: channels 0 and 3 give 1 | 8 = 9. Adding a line twice leaves the mask
    // as it is.
    setup_.ttlLineMask |= 1u << channel;
    measurement_.SetUpChanged();
    return kSuccess;
}

std::int32_t CardSession::SetAnalogRate(double ratePerSecond) {
    if (!IsValidRate(ratePerSecond)) return kInvalidFrequency;
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    setup_.analogRate = ratePerSecond;
    measurement_.SetUpChanged();
    return kSuccess;
}

std::int32_t CardSession::SetCounterRate(double ratePerSecond) {
    if (!IsValidRate(ratePerSecond)) return kInvalidFrequency;
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    setup_.counterRate = ratePerSecond;
    measurement_.SetUpChanged();
    return kSuccess;
}

std::int32_t CardSession::ConfigCard(std::int32_t startMode, std::int32_t, std::int32_t, std::int32_t) {
    // The first setting chooses how a measurement starts: 0 at once, 1 at an
    // external trigger event. The others are reserved.
    if (startMode != 0 && startMode != 1) return kInvalidSetting;
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    setup_.externalTrigger = startMode == 1;
    return kSuccess;
}

std::int32_t CardSession::SetStreamingMode(bool streaming) {
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    setup_.streaming = streaming;
    return kSuccess;
}

std::int32_t CardSession::ConfigMeasure() {
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    // One analog channel, counter or TTL line is enough; a spectrum entry alone is not.
    if (setup_.analogChannels.empty() && setup_.counterChannels.empty() && setup_.ttlLineMask == 0) {
        return kChannelListEmpty;
    }
    measurement_.Configure();
    return kSuccess;
}

std::int32_t CardSession::StartMeasure() {
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    if (!measurement_.Configured()) return kMeasurementNotConfigured;
    ProcessIdentity owner = 0;
    // Another process may have taken the card since the check above. Taking it can therefore still
    // fail, and gives the same kCardBusy with the owner's description.
    if (!device_.TakeOwnership(OwnProcessIdentity(), measurement_.Picture(), owner)) return Busy(owner);
    owner_ = true;
    measurement_.Start();
    return kSuccess;
}

std::int32_t CardSession::StopMeasure() {
    // Asks only about other processes: CheckSetUpMayChange would refuse with kMeasurementRunning
    // just when there is something to stop.
    if (const std::int32_t busy = CheckNotBusy(); busy != kSuccess) return busy;
    // Stopped before the release, so that no other process can take the card while this one still
    // measures.
    measurement_.Stop();
    ReleaseCard();
    return kSuccess;
}

// The spectrum extension.

std::int32_t CardSession::AddSpectrumEntry(const std::array<std::int32_t, 6>& settings, double scale,
                                           std::int32_t& entryNumber) {
    if (!settings_.spectrumExtension) return kExtensionMissing;
    if (const std::int32_t invalid = SpectrumEntries::Check(settings, scale); invalid != kSuccess) return invalid;
    if (const std::int32_t refused = CheckSetUpMayChange(); refused != kSuccess) return refused;
    entryNumber = spectra_.Add(settings, scale);
    return kSuccess;
}

std::int32_t CardSession::ReadSpectrum(std::int32_t entryNumber, double* spectrum, std::int32_t& count) {
    if (!settings_.spectrumExtension) return kExtensionMissing;
    return measurement_.ReadSpectrum(entryNumber, spectrum, count);
}

// Direct input and output, outside any measurement: a single voltage, the
// input modes, the pins and the analog outputs.

std::int32_t CardSession::ReadSingleVoltage(std::int32_t channel, double& volts) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    const AnalogSignal signal = inputs_.EffectiveSignal(channel);
    // Microseconds to seconds: 2,500,000 becomes 2.5.
    const double seconds = static_cast<double>(clock_.NowMicroseconds()) * 1e-6;
    // A sequence is the scenario's: the n-th reading gives its n-th value.
    volts = signal.kind == AnalogSignalKind::Sequence ? scenario_.NextAnalogValue(channel)
                                                      : SignalVoltsAtSecond(signal, seconds, setup_.analogRate);
    return kSuccess;
}

std::int32_t CardSession::SetInputMode(std::int32_t channel, std::int32_t mode) {
    if (channel < 0 || channel >= kAnalogInputCount) return kInvalidChannel;
    if (mode < 0 || mode >= kInputModeCount) return kInvalidInputMode;
    // Kept in the card's state, not in setup_, so ForgetSession does not reset it.
    device_.SetInputMode(channel, mode);
    return kSuccess;
}

std::int32_t CardSession::ResetInputModes() {
    device_.ResetInputModes();
    return kSuccess;
}

std::int32_t CardSession::ReadPin(std::int32_t pin, std::int32_t& state) {
    if (pin < 0 || pin >= kTtlLineCount) return kInvalidChannel;
    // A scripted pin answers from the scenario, whatever WritePin has stored for it in the card.
    state = scenario_.ScriptsPinStates(pin) ? scenario_.NextPinState(pin) : device_.PinState(pin);
    return kSuccess;
}

std::int32_t CardSession::WritePin(std::int32_t pin, std::int32_t state) {
    if (pin < 0 || pin >= kTtlLineCount) return kInvalidChannel;
    if (device_.PinFixed(pin)) return kPinDirectionFixed;
    device_.SetPinState(pin, state);
    return kSuccess;
}

std::int32_t CardSession::WriteAnalogOutput(std::int32_t channel, double volts) {
    if (channel < 0 || channel >= kAnalogOutputCount) return kInvalidChannel;
    // NaN compares false with the limit and would pass the second test alone. The limit itself is
    // allowed, with either sign.
    if (!std::isfinite(volts) || std::fabs(volts) > kOutputLimitVolts) return kVoltageOutOfRange;
    device_.SetOutputVolts(channel, volts);
    return kSuccess;
}
