// A program of the stress test: it uses the shared card through the library
// as any program does, at random (seeded): outputs, pins, single readings,
// measurements that it streams and stops or leaves running. Every result must
// be one that some interleaving with the other users explains: the card
// busy, removed, or the measurement's session gone with an unplugging, but
// never -2 (an unusable area), an internal error or a bad argument.
//
//   stress_program <worker number> <seed>   (settings: QUARNSIM)
//
// It waits for "go" (the barrier of the processes that start together),
// then acts until a line comes, and answers the coordinator's checks:
//   pin <n> <state>  TTL_WriteBit                    -> "pin <result>"
//   look             the pins, the count query and input 13's single
//                    reading -> "look <pin word> <count result> <volts>"
//   start / stop     a measurement's start, StopMeasure -> "start <result>"
//   act              acts again;  exit  ends (exit status 0)
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quarnv2dll.h"
#include "stress_worker.h"

namespace {

constexpr std::int32_t kCard = 0;

bool IsOneOf(std::int32_t result, std::initializer_list<std::int32_t> allowed) {
    for (const std::int32_t one : allowed) {
        if (result == one) return true;
    }
    return false;
}

// Results that the other users explain: 4 not started (the session went
// with an unplugging), 5 running, 6 not configured, 8 overrun, 20 busy, 21
// removed.
void Expect(const char* call, std::int32_t result, std::initializer_list<std::int32_t> allowed) {
    if (!IsOneOf(result, allowed)) Wrong(std::string(call) + " " + std::to_string(result));
}

std::int32_t StartMeasurement() {
    std::int32_t result = ClearAllChannelLists(kCard);
    if (result == 0) result = AD_AddChannelToList(kCard, 0, 0, 0, 1);
    if (result == 0) result = AD_SetFrequency(kCard, 1000.0);
    if (result == 0) result = ConfigCard(kCard, 0, 0, 0, 0);
    if (result == 0) result = ConfigMeasure(kCard);
    if (result == 0) result = StartMeasure(kCard);
    Expect("start", result, {0, 5, 6, 7, 20, 21});
    return result;
}

class Program {
public:
    explicit Program(std::uint32_t seed) : random_(seed) {}

    void Act() {
        const int choice = Uniform(0, 99);
        if (choice < 20) {
            Expect("write", DA_WriteChannelVoltage(kCard, Uniform(1, 3), Uniform(-100, 100) / 10.0), {0, 21});
        } else if (choice < 35) {
            Expect("pin-write", TTL_WriteBit(kCard, Uniform(0, 14), Uniform(0, 1)), {0, 16, 21});
        } else if (choice < 50) {
            double volts = 0.0;
            Expect("read", AD_ReadSingleVoltage(kCard, Uniform(0, 15), 0, 0, 1, &volts), {0, 21});
        } else if (choice < 60) {
            std::int32_t state = 0;
            Expect("pin-read", TTL_ReadBit(kCard, Uniform(0, 15), &state), {0, 21});
        } else if (choice < 62) {
            const std::int32_t first = GetFirstDevice();
            if (first < -1 || first > 1) Wrong("first " + std::to_string(first));
        } else if (!measuring_ && choice < 80) {
            measuring_ = StartMeasurement() == 0;
        } else if (measuring_) {
            Stream();
            // Now and then it stops; otherwise it measures on (and may be killed so).
            if (Uniform(0, 3) == 0) {
                Expect("stop", StopMeasure(kCard), {0, 20, 21});
                measuring_ = false;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(Uniform(0, 1500)));
    }

    // Counts and reads a little of the running measurement.
    void Stream() {
        std::vector<std::int32_t> raw(256);
        std::vector<double> volts(256);
        for (int round = 0; round < 3; ++round) {
            std::uint32_t ready = 0;
            const std::int32_t counted = AD_GetNumberOfValues(kCard, &ready);
            Expect("count", counted, {0, 4, 8, 21});
            if (counted != 0) {
                // The measurement ended with the card's removal, or ran over.
                measuring_ = counted == 8;
                return;
            }
            std::uint32_t count = ready < 256 ? ready : 256;
            Expect("read-data", AD_ReadData(kCard, 0, raw.data(), volts.data(), &count, 0, 0), {0, 4, 8, 21});
        }
    }

    void Answer(const std::string& line) {
        if (line.rfind("pin ", 0) == 0) {
            int pin = 0, state = 0;
            std::sscanf(line.c_str(), "pin %d %d", &pin, &state);
            Say("pin " + std::to_string(TTL_WriteBit(kCard, pin, state)));
        } else if (line == "look") {
            unsigned word = 0;
            for (int pin = 0; pin < 16; ++pin) {
                std::int32_t state = 0;
                if (TTL_ReadBit(kCard, pin, &state) != 0) word |= 1u << 16;  // a failure shows in the word
                if (state != 0) word |= 1u << pin;
            }
            std::uint32_t ready = 0;
            const std::int32_t counted = AD_GetNumberOfValues(kCard, &ready);
            double volts = -99.0;
            const std::int32_t read = AD_ReadSingleVoltage(kCard, 13, 0, 0, 1, &volts);
            char text[96];
            std::snprintf(text, sizeof text, "look %u %d %.6f", word, counted, read == 0 ? volts : -99.0);
            Say(text);
        } else if (line == "start") {
            const std::int32_t result = StartMeasurement();
            measuring_ = result == 0;
            Say("start " + std::to_string(result));
        } else if (line == "stop") {
            const std::int32_t result = StopMeasure(kCard);
            measuring_ = false;
            Say("stop " + std::to_string(result));
        } else {
            Wrong("command " + line);
        }
    }

private:
    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::mt19937 random_;
    bool measuring_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    Program program(static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    CoordinatorLines lines;
    if (lines.Next() != "go") return 0;
    const std::int32_t first = GetFirstDevice();
    if (first < -1 || first > 1) Wrong("first " + std::to_string(first));
    while (true) {
        while (!lines.Waiting()) program.Act();
        // The coordinator checks: answers until it says to act again.
        for (std::string line = lines.Next(); line != "act"; line = lines.Next()) {
            if (line == "exit") return 0;
            if (line == "pause") {
                Say("paused");
                continue;
            }
            program.Answer(line);
        }
    }
}
