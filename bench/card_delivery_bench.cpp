// The simulated card's cost per value delivered, as bradask fetches values
// (a count query, then blocks of 2000 from four inputs), against copying the
// same bytes with memcpy, and against a peer: sigrok-cli's demo driver
// generating four analog channels into its null output. The card model once
// more over its lasting state in the process's memory and in the user's
// shared memory: sharing must cost nothing on this path; and over the shared
// card while a page watches, with a reader that takes the published values
// every 10 ms as quarnsim serve does.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "card_session.h"
#include "device_settings.h"
#include "device_stream.h"
#include "quarnv2dll.h"
#include "shared_area.h"

namespace {

constexpr std::int32_t kCard = 0;
constexpr std::int32_t kChannels = 4;
constexpr std::uint32_t kBlock = 2000;
constexpr double kRate = 50000.0;
constexpr double kBradaskValuesPerSecond = kChannels * kRate;

// Each pass is five calls; eight milliseconds of card time per call bring a
// block of 2000 per input in every pass, as at 50000 values per second.
const bool kSettingsInPlace = [] {
    setenv("QUARNSIM", "clock virtual 8000", 1);
    unsetenv("QUARNSIM_SETTINGS");
    unsetenv("QUARNSIM_TRACE");
    return true;
}();

void StartBradaskStream() {
    for (std::int32_t channel = 0; channel < kChannels; ++channel) AD_AddChannelToList(kCard, channel, 0, 0, 1);
    AD_SetFrequency(kCard, kRate);
    ConfigMeasure(kCard);
    StartMeasure(kCard);
    // One pass's worth of card time, so that every pass finds its block.
    for (int call = 0; call < 5; ++call) GetSerialNumber(kCard);
}

void CardDelivery(benchmark::State& state) {
    StartBradaskStream();
    std::vector<std::int32_t> raw(kBlock);
    std::vector<double> volts(kBlock);
    for (auto _ : state) {
        std::uint32_t ready = 0;
        if (AD_GetNumberOfValues(kCard, &ready) != 0 || ready < kBlock) state.SkipWithError("no block ready");
        for (std::int32_t channel = 0; channel < kChannels; ++channel) {
            std::uint32_t count = kBlock;
            if (AD_ReadData(kCard, channel, raw.data(), volts.data(), &count, 0, 0) != 0 || count != kBlock) {
                state.SkipWithError("read failed");
            }
            benchmark::DoNotOptimize(volts.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kChannels * kBlock);
    StopMeasure(kCard);
}
BENCHMARK(CardDelivery);

// The card model itself, over a card's lasting state in the given area, with
// the virtual clock moved on as the library moves it at each of the pass's
// five calls.
void CardModelDelivery(benchmark::State& state, DeviceArea& area) {
    SimulationSettings settings = DefaultSettings();
    MakeDeviceArea(area, settings);
    CardClock clock;
    clock.UseVirtualTime(8000);
    CardSession card(settings.cards[0], DeviceCard(area.cards[0]), settings, clock);
    for (std::int32_t channel = 0; channel < kChannels; ++channel) card.AddAnalogChannel(channel);
    card.SetAnalogRate(kRate);
    card.ConfigMeasure();
    card.StartMeasure();
    for (int call = 0; call < 5; ++call) clock.OnLibraryCall();
    std::vector<std::int32_t> raw(kBlock);
    std::vector<double> volts(kBlock);
    for (auto _ : state) {
        std::uint32_t ready = 0;
        clock.OnLibraryCall();
        if (card.CheckPresent() != 0 || card.AnalogValuesReady(ready) != 0 || ready < kBlock) {
            state.SkipWithError("no block ready");
        }
        for (std::int32_t channel = 0; channel < kChannels; ++channel) {
            std::uint32_t count = kBlock;
            clock.OnLibraryCall();
            if (card.CheckPresent() != 0 || card.ReadAnalog(channel, raw.data(), volts.data(), count) != 0 ||
                count != kBlock) {
                state.SkipWithError("read failed");
            }
            benchmark::DoNotOptimize(volts.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kChannels * kBlock);
    card.StopMeasure();
}

void CardModelOnItsOwnCard(benchmark::State& state) {
    std::unique_ptr<DeviceArea> area(new DeviceArea());
    CardModelDelivery(state, *area);
}
BENCHMARK(CardModelOnItsOwnCard);

// A page's watch: the published values taken every 10 ms, until it ends.
class WatchingPage {
public:
    explicit WatchingPage(AreaStream& stream)
        : reader_(stream), thread_([this] {
              std::vector<StreamBlock> blocks;
              while (!end_.load()) {
                  bool lost = false;
                  blocks.clear();
                  reader_.Take(blocks, lost);
                  taken_ += blocks.size();
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          }) {}
    ~WatchingPage() {
        end_ = true;
        thread_.join();
    }
    std::size_t BlocksTaken() const { return taken_; }

private:
    StreamReader reader_;
    std::atomic<bool> end_{false};
    std::size_t taken_ = 0;
    std::thread thread_;
};

void CardModelOnASharedCard(benchmark::State& state, bool watched) {
    const std::string name = "bench-" + std::to_string(getpid());
    AreaProblem problem;
    const std::unique_ptr<SharedArea> area = SharedArea::Open(
        name, [](DeviceArea&) {}, problem);
    if (area == nullptr) {
        state.SkipWithError(problem.english.c_str());
        return;
    }
    std::unique_ptr<WatchingPage> page;
    if (watched) page = std::make_unique<WatchingPage>(area->Area().cards[0].stream);
    CardModelDelivery(state, area->Area());
    if (page != nullptr && !DeviceStream(area->Area().cards[0].stream).Watched()) {
        state.SkipWithError("the page's watch ended");
    }
    page.reset();
    SharedArea::Remove(name);
}

void CardModelOnTheSharedCard(benchmark::State& state) { CardModelOnASharedCard(state, false); }
BENCHMARK(CardModelOnTheSharedCard);

void CardModelOnTheSharedCardWatched(benchmark::State& state) { CardModelOnASharedCard(state, true); }
BENCHMARK(CardModelOnTheSharedCardWatched);

// The same bytes as a pass of the card: per input a block of raw values and
// one of voltages.
void MemcpyOfTheSameBytes(benchmark::State& state) {
    std::vector<std::int32_t> sourceRaw(kBlock * kChannels, 7), raw(kBlock);
    std::vector<double> sourceVolts(kBlock * kChannels, 0.5), volts(kBlock);
    for (auto _ : state) {
        for (std::int32_t channel = 0; channel < kChannels; ++channel) {
            std::memcpy(raw.data(), sourceRaw.data() + channel * kBlock, kBlock * sizeof(std::int32_t));
            std::memcpy(volts.data(), sourceVolts.data() + channel * kBlock, kBlock * sizeof(double));
            benchmark::DoNotOptimize(volts.data());
            benchmark::DoNotOptimize(raw.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kChannels * kBlock);
}
BENCHMARK(MemcpyOfTheSameBytes);

}  // namespace

int main(int argc, char** argv) {
    const std::map<std::string, double> perValue = RunBenchmarks(argc, argv);
    if (perValue.count("CardDelivery") == 0 || perValue.count("MemcpyOfTheSameBytes") == 0) return 1;
    const double card = perValue.at("CardDelivery");
    const double copy = perValue.at("MemcpyOfTheSameBytes");
    const double cardValuesPerCpuSecond = 1e9 / card;
    std::printf("\nCard delivery: %.3f ns per value, memcpy of the same bytes %.3f ns: ratio %.2f (goal: at most 10)\n",
                card, copy, card / copy);
    if (perValue.count("CardModelOnItsOwnCard") != 0 && perValue.count("CardModelOnTheSharedCard") != 0) {
        const double own = perValue.at("CardModelOnItsOwnCard");
        const double shared = perValue.at("CardModelOnTheSharedCard");
        std::printf(
            "Card model on a card of its own: %.3f ns per value, on the shared card %.3f ns: %.2f and %.2f "
            "times memcpy (goal: at most 2)\n",
            own, shared, own / copy, shared / copy);
    }
    if (perValue.count("CardModelOnTheSharedCardWatched") != 0) {
        const double watched = perValue.at("CardModelOnTheSharedCardWatched");
        std::printf(
            "Card model on the shared card while a page watches: %.3f ns per value: %.2f times memcpy "
            "(goal: at most 2)\n",
            watched, watched / copy);
        // What watching adds: at most a second copy of the values.
        if (perValue.count("CardModelOnTheSharedCard") != 0) {
            const double more = watched - perValue.at("CardModelOnTheSharedCard");
            std::printf("Watching adds %.3f ns per value: %.2f times memcpy (goal: at most 1)\n", more, more / copy);
        }
    }
    std::printf("Headroom: %.3g values per second on one core / %.0f for bradask = %.0f (goal: at least 500)\n",
                cardValuesPerCpuSecond, kBradaskValuesPerSecond, cardValuesPerCpuSecond / kBradaskValuesPerSecond);

    // The peer: four analog channels of sigrok's demo device into the null output.
    const long peerSamples = 2000000;
    const double peerCpu =
        ChildCpuSeconds({"sigrok-cli", "--driver", "demo:analog_channels=4:logic_channels=0", "--config",
                         "samplerate=10MHz", "--samples", std::to_string(peerSamples), "-O", "null"});
    if (peerCpu <= 0) {
        std::printf("Peer: sigrok-cli did not run (install the Debian package sigrok-cli)\n");
        return 0;
    }
    const double peerValuesPerCpuSecond = 4.0 * static_cast<double>(peerSamples) / peerCpu;
    std::printf(
        "Peer: sigrok-cli demo, 4 analog channels to null: %.3g values per CPU second; card %.3g: ratio %.0f "
        "(goal: at least 10)\n",
        peerValuesPerCpuSecond, cardValuesPerCpuSecond, cardValuesPerCpuSecond / peerValuesPerCpuSecond);
    return 0;
}
