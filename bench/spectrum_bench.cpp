// The card's spectrum, as spelrin fetches it after every block of 200 values,
// against FFTW transforming the same 1024 values, and against the 40 ms
// between spelrin's blocks at 5000 values per second.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "quarnv2dll.h"

namespace {

constexpr std::int32_t kCard = 0;
constexpr std::uint32_t kBlock = 200;
constexpr std::int32_t kCapacity = 4096;
constexpr std::size_t kTransformLength = 1024;
constexpr double kMillisecondsBetweenBlocks = 40.0;

// Three calls a pass, 13.4 ms of card time each: a block of 200 values at
// 5000 per second is ready in every pass.
const bool kSettingsInPlace = [] {
    setenv("QUARNSIM", "clock virtual 13400", 1);
    unsetenv("QUARNSIM_SETTINGS");
    unsetenv("QUARNSIM_TRACE");
    return true;
}();

void StartSpelrinStream() {
    std::int32_t entry = 0;
    ClearAllChannelLists(kCard);
    AD_AddChannelToList(kCard, 0, 0, 0, 1);
    AD_SetFrequency(kCard, 5000.0);
    Realtime_AddFFTEntry(kCard, 0, 0, 0, 1.0, 0, 0, 0, &entry);
    ConfigMeasure(kCard);
    StartMeasure(kCard);
}

// spelrin's passes until the card has the 1024 values a transform needs and a
// whole block waits at every count query (each pass brings 201 values).
void ShowBlocksUntilTheSpectrumIsThere(std::vector<std::int32_t>& raw, std::vector<double>& volts,
                                       std::vector<double>& spectrum) {
    for (int pass = 0; pass < 1000; ++pass) {
        std::uint32_t ready = 0, count = kBlock;
        std::int32_t spectrumCount = kCapacity;
        AD_GetNumberOfValues(kCard, &ready);
        AD_ReadData(kCard, 0, raw.data(), volts.data(), &count, 0, 0);
        Realtime_FFT_ReadData(kCard, 0, spectrum.data(), &spectrumCount);
        if (spectrumCount > 0 && ready >= kBlock) return;
    }
}

// What spelrin does per shown block: count, read the block, fetch the spectrum.
void CardBlockWithSpectrum(benchmark::State& state) {
    StartSpelrinStream();
    std::vector<std::int32_t> raw(kBlock);
    std::vector<double> volts(kBlock), spectrum(kCapacity);
    ShowBlocksUntilTheSpectrumIsThere(raw, volts, spectrum);
    for (auto _ : state) {
        std::uint32_t ready = 0, count = kBlock;
        std::int32_t spectrumCount = kCapacity;
        if (AD_GetNumberOfValues(kCard, &ready) != 0 || ready < kBlock ||
            AD_ReadData(kCard, 0, raw.data(), volts.data(), &count, 0, 0) != 0 ||
            Realtime_FFT_ReadData(kCard, 0, spectrum.data(), &spectrumCount) != 0 || spectrumCount != 513) {
            state.SkipWithError("spelrin's calls failed");
        }
        benchmark::DoNotOptimize(spectrum.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    StopMeasure(kCard);
}
BENCHMARK(CardBlockWithSpectrum);

// The spectrum fetch alone.
void CardSpectrumRead(benchmark::State& state) {
    StartSpelrinStream();
    std::vector<std::int32_t> raw(kBlock);
    std::vector<double> volts(kBlock), spectrum(kCapacity);
    ShowBlocksUntilTheSpectrumIsThere(raw, volts, spectrum);
    for (auto _ : state) {
        std::int32_t spectrumCount = kCapacity;
        if (Realtime_FFT_ReadData(kCard, 0, spectrum.data(), &spectrumCount) != 0) state.SkipWithError("failed");
        benchmark::DoNotOptimize(spectrum.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    StopMeasure(kCard);
}
BENCHMARK(CardSpectrumRead);

// FFTW on the same 1024 values, into the same magnitudes.
void FftwSameTransform(benchmark::State& state) {
    double* input = fftw_alloc_real(kTransformLength);
    fftw_complex* output = fftw_alloc_complex(kTransformLength / 2 + 1);
    const fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(kTransformLength), input, output, FFTW_ESTIMATE);
    for (std::size_t index = 0; index < kTransformLength; ++index) {
        input[index] = 2.5 * std::sin(2.0 * 3.14159265358979323846 * 10.0 * static_cast<double>(index) / 1024.0);
    }
    std::vector<double> magnitudes(kTransformLength / 2 + 1);
    for (auto _ : state) {
        fftw_execute(plan);
        for (std::size_t position = 0; position < magnitudes.size(); ++position) {
            magnitudes[position] = std::hypot(output[position][0], output[position][1]) * 2.0 / 1024.0;
        }
        benchmark::DoNotOptimize(magnitudes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    fftw_destroy_plan(plan);
    fftw_free(output);
    fftw_free(input);
}
BENCHMARK(FftwSameTransform);

}  // namespace

int main(int argc, char** argv) {
    const std::map<std::string, double> perBlock = RunBenchmarks(argc, argv);
    for (const char* name : {"CardBlockWithSpectrum", "CardSpectrumRead", "FftwSameTransform"}) {
        if (perBlock.count(name) == 0) return 1;
    }
    const double block = perBlock.at("CardBlockWithSpectrum") / 1000.0;
    const double spectrum = perBlock.at("CardSpectrumRead") / 1000.0;
    const double fftw = perBlock.at("FftwSameTransform") / 1000.0;
    std::printf("\nSpectrum: %.1f us per fetch on the card, FFTW %.1f us on the same data: ratio %.1f (reported)\n",
                spectrum, fftw, spectrum / fftw);
    std::printf(
        "Per shown block (count, read, spectrum): %.1f us = 1/%.0f of the %.0f ms between blocks "
        "(goal: at most 1/1000)\n",
        block, kMillisecondsBetweenBlocks * 1000.0 / block, kMillisecondsBetweenBlocks);
    return 0;
}
