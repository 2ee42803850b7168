/*
 * Reads its settings from the environment, builds a Card for each configured identity, and answers
 * the questions a simulated library call needs: which use of the function this is, whether its
 * result is forced, which card is meant and how an error code reads. The constructor fixes the
 * order: settings first, then the clock, then the cards, which are handed both. A settings fault
 * does not stop construction; it is kept in settingsError_, where ForcedResult turns it into a
 * failing result and Describe into text.
 */
#include "simulator.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "error_codes.h"
#include "recording.h"

namespace {

// Readers look for the NUL within the first 179 bytes of their 180.
constexpr std::size_t kLongestDescription = 178;

// False also for a folder, which opens but cannot be read, and for a read
// that fails midway.
bool ReadWholeFile(const char* path, std::string& text) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    char chunk[4096];
    std::size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, count);
    // fread gives 0 at the end of the file and on an error alike; only ferror tells them apart,
    // and it must be asked before fclose.
    const bool complete = std::ferror(file) == 0;
    std::fclose(file);
    return complete;
}

}  // namespace

// The object is made on the first call, so the environment variables are read once, then; later
// changes to them have no effect.
Simulator& Simulator::Instance() {
    static Simulator simulator;
    return simulator;
}

Simulator::Simulator() : settings_(DefaultSettings()) {
    if (const char* tracePath = std::getenv("QUARNSIM_TRACE"); tracePath != nullptr && *tracePath != '\0') {
        // If the file cannot be opened, trace_ is null and TraceLine silently writes nothing.
        trace_ = std::fopen(tracePath, "ab");
    }

    std::string error;
    if (const char* path = std::getenv("QUARNSIM_SETTINGS"); path != nullptr && *path != '\0') {
        settingsPath_ = path;
        std::string text;
        if (!ReadWholeFile(path, text)) {
            settingsError_ = std::string("Datei nicht lesbar: ") + path;
        } else if (!ApplySettingsText(text, settings_, error)) {
            settingsError_ = std::string(path) + ", " + error;
        }
    }
    // Applied on top of the file's settings, and skipped when the file failed, so that the first
    // fault is the one kept. Semicolons stand for line ends: "noise 0;trigger manual" becomes two
    // lines.
    if (const char* inline_ = std::getenv("QUARNSIM"); settingsError_.empty() && inline_ != nullptr) {
        std::string text = inline_;
        for (char& character : text) {
            if (character == ';') character = '\n';
        }
        if (!ApplySettingsText(text, settings_, error)) settingsError_ = "QUARNSIM, " + error;
    }

    if (settings_.virtualClock) clock_.UseVirtualTime(settings_.virtualMicrosecondsPerCall);
    for (const CardIdentity& identity : settings_.cards) {
        cards_.push_back(std::make_unique<Card>(identity, settings_, clock_));
    }
}

Simulator::~Simulator() {
    if (trace_ != nullptr) std::fclose(trace_);
}

std::uint64_t Simulator::BeginCall(LibraryFunction function) {
    clock_.OnLibraryCall();
    return ++uses_[static_cast<std::size_t>(function)];
}

bool Simulator::ForcedResult(LibraryFunction function, std::uint64_t use, std::int32_t& result) const {
    // Unreadable settings fail every call but the one that describes the fault.
    if (!settingsError_.empty() && function != LibraryFunction::GetErrorDescription) {
        result = kSettingsUnreadable;
        return true;
    }
    for (const ScriptedFailure& failure : settings_.failures) {
        if (failure.function == function && failure.uses.Contains(use)) {
            result = failure.code;
            return true;
        }
    }
    return false;
}

Card* Simulator::FindCard(std::int32_t cardId) {
    for (const auto& card : cards_) {
        if (card->Identity().cardId == cardId) return card.get();
    }
    return nullptr;
}

Card* Simulator::FirstCard() { return cards_.empty() ? nullptr : cards_.front().get(); }

Card* Simulator::FindCardBySerial(std::string_view serialNumber) {
    for (const auto& card : cards_) {
        if (card->Identity().serialNumber == serialNumber) return card.get();
    }
    return nullptr;
}

// Under virtual time there is no real sleep.
void Simulator::WaitQueryLatency() const {
    if (clock_.IsVirtual() || settings_.queryLatencyMicroseconds <= 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(settings_.queryLatencyMicroseconds));
}

std::string Simulator::Describe(std::int32_t code) const {
    std::string description;
    // The loop runs on after a match, so the last entry for a code wins; an empty text falls back
    // to DescribeErrorCode.
    for (const auto& [scriptedCode, text] : settings_.descriptions) {
        if (scriptedCode == code) description = text;
    }
    if (description.empty()) description = DescribeErrorCode(code);
    if (code == kSettingsUnreadable && !settingsError_.empty()) {
        // A long settings file's path gives way, to its end, so that the
        // fault it names stays in view.
        std::string fault = settingsError_;
        const std::size_t length = description.size() + 1 + fault.size();
        // Searching for an empty path would match at 0, hence the guard. A fault from QUARNSIM
        // need not contain the path and is then simply cut at the end.
        const std::size_t at = settingsPath_.empty() ? std::string::npos : fault.find(settingsPath_);
        if (length > kLongestDescription && at != std::string::npos) {
            const std::size_t excess = length - kLongestDescription;
            // The comparison keeps the unsigned subtraction from wrapping. With a description of
            // 40 and a fault of 200, length is 241 and excess 63: a path of 150 is to keep 87, one
            // of 70 gets the minimum of 16.
            const std::size_t kept = settingsPath_.size() > excess + 16 ? settingsPath_.size() - excess : 16;
            fault.replace(at, settingsPath_.size(), ShortenedPath(settingsPath_, kept));
        }
        description += " " + fault;
        if (description.size() > kLongestDescription) description.resize(kLongestDescription);
    }
    if (description.empty()) description = "Unbekannte Fehlernummer " + std::to_string(code) + ".";
    if (description.size() > kLongestDescription) description.resize(kLongestDescription);
    return description;
}

void Simulator::TraceLine(const std::string& line) {
    if (trace_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), trace_);
    std::fputc('\n', trace_);
    // Flushed after every line, so that lines already written survive a crash of the process.
    std::fflush(trace_);
}
