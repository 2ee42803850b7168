// What the page receives, as JSON: the card's state, the scope's new values
// and a spectrum. Numbers are written as short as their meaning needs (volts
// to 0.1 mV), so that a frame stays small at twenty frames a second.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device_control.h"
#include "scope_source.h"

// A JSON string, quoted and escaped.
std::string JsonString(std::string_view text);

// The state of one card as the page shows it, with the cards to choose from:
// {"area":..., "cards":[{"id":..,"serial":..}], "card":{...}}; a running
// measurement's channels also as ranges ("ranges":{"analog":"0-3",...}),
// and the card's inputs, counters, pins and outputs as many as it has.
std::string StatusJson(const DeviceStatus& status, std::int32_t cardId);

// [{"kind":"analog","channel":0,"first":..,"step":..,"restart":..,"values":[..]}, ...]
std::string TracesJson(const std::vector<ScopeTrace>& traces);

// {"input":0,"rate":200,"magnitudes":[..]}: position k at k * rate / 1024 Hz.
std::string SpectrumJson(int input, double ratePerSecond, const std::vector<double>& magnitudes);
