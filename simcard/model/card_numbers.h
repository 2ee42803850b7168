// The simulated card's numbers, each once: what it has (inputs, outputs,
// counters, lines), what it takes (modes, rates, voltages), and how long its
// descriptions may be. Every layer above takes them from here; where one
// keeps a number of its own (a bit mask, a record's room), a static_assert
// ties it to these.
#pragma once

#include <cstddef>

// Channels of each kind, numbered from 0.
constexpr int kAnalogInputCount = 16;
constexpr int kAnalogOutputCount = 4;
constexpr int kCounterCount = 4;
// The TTL lines, sampled with the analog scan, are also the digital pins that
// TTL_ReadBit and TTL_WriteBit read and drive.
constexpr int kTtlLineCount = 16;

// Analog output 0 is wired back to the last input, so that a written voltage
// can be read.
constexpr int kLoopbackInput = kAnalogInputCount - 1;

// The analog inputs' range: +-10 V in 16-bit raw values; an input saturates
// beyond it.
constexpr double kAnalogFullScaleVolts = 10.0;
// The analog outputs' range, +-10 V.
constexpr double kOutputLimitVolts = 10.0;

// The input modes of AD_SetIEPE, 0 to 3; mode 2 is AC coupling, which takes
// the DC part of a signal away.
constexpr int kInputModeCount = 4;
constexpr int kAcCouplingMode = 2;

// Values per second and channel. A lower bound too: at rates near 0 a sine's
// table would hold infinitely many cycles, and its values would be no numbers.
constexpr double kLowestRatePerSecond = 0.01;
constexpr double kHighestRatePerSecond = 200000.0;

// When the external trigger event comes after StartMeasure, unless the
// settings or the panel say otherwise.
constexpr double kDefaultTriggerDelaySeconds = 3.0;

// The buffer that a program gives GetErrorDescription: the library header's
// QUARNV2_DESCRIPTION_SIZE, which the model cannot include (the header's
// folder is the programs'); the exports, which see both, hold them equal. A
// program looks for the NUL before the buffer's last byte, so a description
// of the card's has at most kDescriptionBufferBytes - 2 characters.
constexpr std::size_t kDescriptionBufferBytes = 180;
constexpr std::size_t kLongestDescription = kDescriptionBufferBytes - 2;
