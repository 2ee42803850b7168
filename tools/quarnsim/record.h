// quarnsim record, and the loop that runs a recorder for it and for the
// page's record button (the recorder itself: measurement_recorder.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "device_control.h"
#include "measurement_recorder.h"
#include "record_file.h"

// Runs a recorder until it is done or stop is set (which ends it for the
// reason given): cardNow gives the card's state (false: the card is gone),
// shown() is told of every change of state and of the end.
void RunRecorder(MeasurementRecorder& recorder, const std::function<bool(CardStatus&)>& cardNow,
                 const std::atomic<bool>& stop, const std::string& stoppedWhy,
                 const std::function<void(const MeasurementRecorder::Summary&)>& shown);

// The line that tells what a recording wrote or why it failed.
std::string RecordOutcomeLine(const MeasurementRecorder::Summary& summary);

// quarnsim record <file> [--seconds N] [card]: records the card's next or
// running measurement (cardId kAllCards: the first card) until it ends, the
// time is over or Ctrl-C. The exit status: 0 when it ended so, 1 when it
// could not write or lost values (one line on standard error says why).
int RecordCommand(DeviceControl& control, std::int32_t cardId, const std::string& path, RecordFormat format,
                  double seconds);
