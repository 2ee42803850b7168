/*
 * Checks a write completely before storing it, so a refused write leaves the old voltage.
 */
#include "analog_outputs.h"

#include <cmath>

#include "error_codes.h"

namespace {
constexpr double kOutputLimitVolts = 10.0;
}  // namespace

std::int32_t AnalogOutputs::Write(std::int32_t channel, double volts) {
    if (channel < 0 || channel >= kAnalogOutputCount) return kInvalidChannel;
    // NaN passes the limit comparison, hence isfinite; exactly 10 V is accepted.
    if (!std::isfinite(volts) || std::fabs(volts) > kOutputLimitVolts) return kVoltageOutOfRange;
    volts_[static_cast<std::size_t>(channel)] = volts;
    return kSuccess;
}
