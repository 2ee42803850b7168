// A small program that makes the library calls its arguments name, one after
// another, on the first card, and prints each result on a line of its own:
// the tests' second process on a shared card. The settings come from the
// environment as for any program.
//
//   write <output> <volts>   DA_WriteChannelVoltage       -> result
//   read <input>             AD_ReadSingleVoltage         -> result volts
//   pin-write <pin> <state>  TTL_WriteBit                 -> result
//   pin-read <pin>           TTL_ReadBit                  -> result state
//   first                    GetFirstDevice               -> card ID
//   serial                   GetSerialNumber              -> the text, or "none" for null
//   name                     GetCardName                  -> the text, or "none" for null
//   measure                  lists, rate, set-up, start   -> the first failing result, or 0
//   measure-ttl <first> <last>  the same, with TTL lines first to last in the list too
//   armed-measure            the same, started by the external trigger
//   first-measure            the same as measure without clearing the lists first
//   stop                     StopMeasure                  -> result
//   count                    AD_GetNumberOfValues         -> result count
//   await-values             counts until values are ready (at most 10 s) -> result count
//   await-overrun            counts until a count fails (at most 10 s)     -> result count
//   stream                   counts and reads for ever, "streaming" once values came
//   describe <code>          GetErrorDescription          -> the text
//   hold                     "holding", then waits for the end of standard input
//   wait                     waits for a line on standard input (the tests' barrier)
//   pins                     TTL_ReadBit of every pin -> the first failing result, or 0, and the
//                            pins as a word (bit n: pin n high)
//   fork-exit                a child that only calls exit() -> "forked <child's exit status>"
//   fork-stop                a child that calls StopMeasure, prints its result and calls exit()
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "quarnv2dll.h"

namespace {

std::int32_t card = 0;

std::int32_t Measure(std::int32_t startMode, bool clearLists = true, int firstTtlLine = 0, int lastTtlLine = -1) {
    if (clearLists) {
        if (const std::int32_t result = ClearAllChannelLists(card); result != 0) return result;
    }
    for (int line = firstTtlLine; line <= lastTtlLine; ++line) {
        if (const std::int32_t result = TTL_AddChannelToList(card, line, 1, 0); result != 0) return result;
    }
    for (const std::int32_t result : {AD_AddChannelToList(card, 0, 0, 0, 1), AD_SetFrequency(card, 1000.0),
                                      ConfigCard(card, startMode, 0, 0, 0), ConfigMeasure(card), StartMeasure(card)}) {
        if (result != 0) return result;
    }
    return 0;
}

void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    const auto number = [&](std::size_t& at) { return std::atof(words.at(++at).c_str()); };
    for (std::size_t at = 0; at < words.size(); ++at) {
        const std::string& word = words[at];
        if (word == "write") {
            const int output = static_cast<int>(number(at));
            Print(std::to_string(DA_WriteChannelVoltage(card, output, number(at))));
        } else if (word == "read") {
            double volts = -99.0;
            const std::int32_t result = AD_ReadSingleVoltage(card, static_cast<int>(number(at)), 0, 0, 1, &volts);
            char text[64];
            std::snprintf(text, sizeof text, "%d %.3f", result, volts);
            Print(text);
        } else if (word == "pin-write") {
            const int pin = static_cast<int>(number(at));
            Print(std::to_string(TTL_WriteBit(card, pin, static_cast<int>(number(at)))));
        } else if (word == "pin-read") {
            std::int32_t state = -1;
            const std::int32_t result = TTL_ReadBit(card, static_cast<int>(number(at)), &state);
            Print(std::to_string(result) + " " + std::to_string(state));
        } else if (word == "first") {
            Print(std::to_string(GetFirstDevice()));
        } else if (word == "serial" || word == "name") {
            const char* text = word == "serial" ? GetSerialNumber(card) : GetCardName(card);
            Print(text != nullptr ? text : "none");
        } else if (word == "measure" || word == "armed-measure") {
            Print(std::to_string(Measure(word == "measure" ? 0 : 1)));
        } else if (word == "measure-ttl") {
            const int first = static_cast<int>(number(at));
            Print(std::to_string(Measure(0, true, first, static_cast<int>(number(at)))));
        } else if (word == "first-measure") {
            Print(std::to_string(Measure(0, false)));
        } else if (word == "stop") {
            Print(std::to_string(StopMeasure(card)));
        } else if (word == "count" || word == "await-values" || word == "await-overrun") {
            std::uint32_t ready = 0;
            std::int32_t result = AD_GetNumberOfValues(card, &ready);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            const auto awaited = [&] { return word == "await-overrun" || (word == "await-values" && ready == 0); };
            while (awaited() && result == 0 && std::chrono::steady_clock::now() < giveUp) {
                result = AD_GetNumberOfValues(card, &ready);
            }
            Print(std::to_string(result) + " " + std::to_string(ready));
        } else if (word == "stream") {
            std::vector<std::int32_t> raw(1000);
            std::vector<double> volts(1000);
            bool told = false;
            while (true) {
                std::uint32_t ready = 0;
                if (AD_GetNumberOfValues(card, &ready) != 0) return 1;
                std::uint32_t count = ready < 1000 ? ready : 1000;
                if (AD_ReadData(card, 0, raw.data(), volts.data(), &count, 0, 0) != 0) return 1;
                if (count > 0 && !told) Print("streaming");
                told = told || count > 0;
            }
        } else if (word == "describe") {
            char description[QUARNV2_DESCRIPTION_SIZE];
            GetErrorDescription(card, static_cast<int>(number(at)), description);
            Print(description);
        } else if (word == "hold") {
            Print("holding");
            while (std::fgetc(stdin) != EOF) {
            }
        } else if (word == "wait") {
            for (int character = std::fgetc(stdin); character != EOF && character != '\n';)
                character = std::fgetc(stdin);
        } else if (word == "pins") {
            std::int32_t failed = 0;
            unsigned pins = 0;
            for (int pin = 0; pin < 16; ++pin) {
                std::int32_t state = 0;
                const std::int32_t result = TTL_ReadBit(card, pin, &state);
                if (result != 0 && failed == 0) failed = result;
                if (state != 0) pins |= 1u << pin;
            }
            Print(std::to_string(failed) + " " + std::to_string(pins));
        } else if (word == "fork-exit" || word == "fork-stop") {
            // As a failed exec often leaves it: the child ends with exit(),
            // which runs the library's end of process.
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                if (word == "fork-stop") Print("child " + std::to_string(StopMeasure(card)));
                std::exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            Print("forked " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
        } else {
            std::fprintf(stderr, "card_user: unknown word %s\n", word.c_str());
            return 2;
        }
    }
    return 0;
}
