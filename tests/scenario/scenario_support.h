// What the scenario tests of all programs share: the scripted card's usual
// settings, the transcripts' common texts and pieces of expected traces.
#pragma once

#include <string>
#include <vector>

#include "program_runner.h"

// A scripted card: a virtual clock, so that a run takes milliseconds and is
// the same every time, plus the given settings lines.
std::string ScriptedCard(const std::string& settings);

// Texts several programs write.
extern const char kBanner[];  // both banner lines of card 0 of the defaults
extern const char kEscNotice[];
extern const char kFinishPrompt[];  // with its two line ends before
std::string ErrorReport(int errorNumber, const std::string& description);

// The trace of a program opening the first card of the defaults: its ID,
// then the serial number its banner shows.
std::vector<std::string> OpeningCalls();

// A line of the trace of a call that failed with its report following.
std::vector<std::string> FailedCall(const std::string& call, int cardId, int errorNumber,
                                    const std::string& description);

// The scenario line that makes the index-th of these calls (as the trace
// shows them, without result) fail with the code: "fail <function> <use> <code>",
// the use counted among the calls of that function up to it.
std::string FailureOf(const std::vector<std::string>& calls, std::size_t index, int code);

// The calls, each with the result 0 as the trace shows a success.
std::vector<std::string> Succeeded(const std::vector<std::string>& calls);

// The last console line as a person sees it once the output is written: a
// carriage return goes back to the line's start without clearing it, so a
// shorter rewrite leaves the tail of a longer one visible.
std::string VisibleLastLine(const std::string& output);

// Appends the lines to a trace under construction.
void Append(std::vector<std::string>& trace, const std::vector<std::string>& lines);
