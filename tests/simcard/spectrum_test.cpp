// The spectrum extension, checked against FFTW as a transform of its own.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "card_bench.h"
#include "error_codes.h"
#include "spectrum.h"

namespace {

// Compares the spectra a card delivers with values found another way: by FFTW, by hand, or from
// what the settings script. A test builds a CardOnTheBench from a settings text, starts a
// measurement whose last argument lists the inputs that get a spectrum entry, lets values come in
// through ReadBlocks, then fetches the result through ReadSpectrum. The amount matters: a computed
// spectrum needs 1024 values since the latest start, so at 200 a block six blocks are the fewest
// that yield one. Entries are refused while a measurement runs.
constexpr double kSpelrinRate = 5000.0;

// The single-sided amplitude spectrum of 1024 values, by FFTW.
std::vector<double> FftwAmplitudes(const std::vector<double>& values) {
    const int length = static_cast<int>(values.size());
    double* input = fftw_alloc_real(values.size());
    fftw_complex* output = fftw_alloc_complex(values.size() / 2 + 1);
    // The plan is made before the input is filled, because planning may overwrite the arrays under
    // flags other than FFTW_ESTIMATE.
    const fftw_plan plan = fftw_plan_dft_r2c_1d(length, input, output, FFTW_ESTIMATE);
    std::copy(values.begin(), values.end(), input);
    fftw_execute(plan);
    std::vector<double> amplitudes(values.size() / 2 + 1);
    for (std::size_t k = 0; k < amplitudes.size(); ++k) {
        // FFTW leaves its sums unscaled, hence the division: a constant 1.5 over 1024 values sums
        // to 1536 at position 0 and comes back as 1.5.
        const double magnitude = std::hypot(output[k][0], output[k][1]) / length;
        // A real sine of amplitude A splits into A/2 at its position and A/2 at the mirrored one
        // that r2c leaves out, so doubling restores A. Position 0 and the last have no mirror and
        // would come out twice too large.
        amplitudes[k] = (k == 0 || k == values.size() / 2) ? magnitude : 2.0 * magnitude;
    }
    fftw_destroy_plan(plan);
    fftw_free(output);
    fftw_free(input);
    return amplitudes;
}

// Reads blocks of 200 values of input 0 as spelrin does and keeps them all.
std::vector<double> ReadBlocks(CardOnTheBench& bench, int blocks) {
    std::vector<double> delivered;
    std::vector<std::int32_t> raw(200);
    std::vector<double> volts(200);
    for (int block = 0; block < blocks; ++block) {
        // 200 values at 5000 per second take 40 ms, so this advance makes exactly one block due.
        // Another rate or block size needs another advance, or the count check below fails.
        bench.Advance(40000);
        std::uint32_t count = 200;
        EXPECT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
        EXPECT_EQ(count, 200u);
        delivered.insert(delivered.end(), volts.begin(), volts.begin() + count);
    }
    return delivered;
}

// The buffer holds 4096 values whatever capacity is announced, so a card that ignores a smaller
// capacity writes into memory the test owns and is caught by the loop. The capacity must therefore
// not exceed 4096. An empty result still has to come with kSuccess.
std::vector<double> ReadSpectrum(CardOnTheBench& bench, std::int32_t capacity = 4096) {
    // No computed amplitude is negative, so -1.0 marks the places that were not written.
    std::vector<double> spectrum(4096, -1.0);
    std::int32_t count = capacity;
    EXPECT_EQ(bench.Get().ReadSpectrum(0, spectrum.data(), count), kSuccess);
    EXPECT_GE(count, 0);
    for (std::size_t at = static_cast<std::size_t>(count); at < spectrum.size(); ++at) {
        EXPECT_EQ(spectrum[at], -1.0) << "written beyond the delivered count at " << at;
        // One report is enough; without the break an overrun could print thousands of failures.
        if (spectrum[at] != -1.0) break;
    }
    spectrum.resize(static_cast<std::size_t>(count));
    return spectrum;
}

TEST(Spectrum, InputZeroShowsItsSineAsAPeakWhereItsFrequencyPredicts) {
    CardOnTheBench bench("");  // the realistic signals
    bench.Start({0}, kSpelrinRate, 0, false, {0});
    ReadBlocks(bench, 6);
    const std::vector<double> spectrum = ReadSpectrum(bench);
    ASSERT_EQ(spectrum.size(), 513u);

    // 48.8 Hz at 5000 values per second over 1024 values: position 9.99.
    const auto predicted = static_cast<std::size_t>(std::lround(48.8 * 1024 / kSpelrinRate));
    ASSERT_EQ(predicted, 10u);
    // Position 0 is left out because it holds the mean, which could outweigh the sine. Index 0
    // here is position 1, which is why the next line adds 1 back.
    const auto shown = std::vector<double>(spectrum.begin() + 1, spectrum.begin() + 21);  // what spelrin shows
    const auto peak = static_cast<std::size_t>(std::max_element(shown.begin(), shown.end()) - shown.begin()) + 1;
    EXPECT_EQ(peak, predicted);
    EXPECT_NEAR(spectrum[peak], 2.5, 0.01) << "the sine's amplitude in volts";
    for (std::size_t position = 1; position <= 20; ++position) {
        if (position != peak) {
            EXPECT_LT(spectrum[position], 0.01) << "position " << position;
        }
    }
}

// One parameter of the FFTW comparison. The channel list must contain input 0, the only input
// whose spectrum is compared, and the description must be unique because the test's name is made
// from it.
struct SignalCase {
    const char* what;
    const char* settings;
    std::vector<int> channels;  // the analog list
    bool streaming;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in SignalCase's namespace;
// otherwise failures show the parameter's raw bytes.
void PrintTo(const SignalCase& signal, std::ostream* out) { *out << signal.what; }

class SpectrumOfTheLatestValues : public testing::TestWithParam<SignalCase> {};

TEST_P(SpectrumOfTheLatestValues, IsWhatFftwMakesOfThem) {
    const SignalCase& signal = GetParam();
    CardOnTheBench bench(signal.settings);
    bench.Start(signal.channels, kSpelrinRate, 0, signal.streaming, {0});

    // Input 0's values as the reads deliver them, over 1400 samples.
    std::vector<double> delivered;
    if (signal.streaming) {
        const std::size_t channels = signal.channels.size();
        std::vector<std::int32_t> raw(200 * channels);
        std::vector<double> volts(200 * channels);
        // A streamed block interleaves the inputs scan by scan. For the list {2, 0} input 0 is at
        // index 1 of each scan, so the loop below takes 1, 3, 5 up to 399 of 400 values, 200 a
        // block.
        const auto position = static_cast<std::size_t>(std::find(signal.channels.begin(), signal.channels.end(), 0) -
                                                       signal.channels.begin());
        for (int block = 0; block < 7; ++block) {
            bench.Advance(40000);
            std::uint32_t count = static_cast<std::uint32_t>(200 * channels);
            ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
            for (std::size_t at = position; at < count; at += channels) delivered.push_back(volts[at]);
        }
    } else {
        delivered = ReadBlocks(bench, 7);
    }
    // Fatal, because stepping back 1024 values from the end below needs at least that many.
    ASSERT_EQ(delivered.size(), 1400u);

    // Of 1400 values the first 376 are dropped. A card that kept its first 1024 values, or failed
    // to slide its window with each block, would differ here. Noise does no harm, as both
    // transforms work on the same delivered values.
    const std::vector<double> expected = FftwAmplitudes(std::vector<double>(delivered.end() - 1024, delivered.end()));
    const std::vector<double> spectrum = ReadSpectrum(bench);
    ASSERT_EQ(spectrum.size(), expected.size());
    // Rounding errors of a transform grow with the whole signal and not with the single position,
    // so the tolerance follows the largest amplitude; a relative one per position would fail where
    // the amplitude is near zero.
    const double largest = *std::max_element(expected.begin(), expected.end());
    for (std::size_t position = 0; position < expected.size(); ++position) {
        ASSERT_NEAR(spectrum[position], expected[position], 1e-12 * largest) << "position " << position;
    }
}

// The 300 Hz sine falls at 300 * 1024 / 5000 = 61.44, so it spreads over many positions, unlike
// one that lies on a whole position. The streamed case lists input 0 second, to catch a card that
// takes the wrong values of a scan.
INSTANTIATE_TEST_SUITE_P(
    Signals, SpectrumOfTheLatestValues,
    testing::Values(SignalCase{"the realistic input 0, noise included", "", {0}, false},
                    SignalCase{"a sine between two positions, with an offset", "analog 0 sine 300 1 0.5\n", {0}, false},
                    SignalCase{"a ramp", "analog 0 index\n", {0}, false},
                    SignalCase{"input 0 within a streamed scan", "analog 2 index\n", {2, 0}, true}),
    [](const testing::TestParamInfo<SignalCase>& param) {
        std::string name = param.param.what;
        for (char& character : name) {
            // GoogleTest accepts only letters, digits and underscores in these names. The cast is
            // needed because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(character))) character = '_';
        }
        return name;
    });

TEST(Spectrum, NothingUntil1024ValuesHaveComeInAgainAfterEachStart) {
    CardOnTheBench bench("");
    bench.Start({0}, kSpelrinRate, 0, false, {0});
    ReadBlocks(bench, 5);
    EXPECT_TRUE(ReadSpectrum(bench).empty()) << "1000 values";
    ReadBlocks(bench, 1);
    EXPECT_EQ(ReadSpectrum(bench).size(), 513u);

    ASSERT_EQ(bench.Get().StopMeasure(), kSuccess);
    ASSERT_EQ(bench.Get().StartMeasure(), kSuccess);
    // The 1200 values from before the stop must not count towards the new measurement's 1024.
    EXPECT_TRUE(ReadSpectrum(bench).empty()) << "a new measurement starts afresh";
}

TEST(Spectrum, DeliversAtMostTheCapacityAndTheScriptedCounts) {
    // The scripted counts apply to successive spectrum reads. The first allows 4096, so the
    // capacity of 20 is the limit; the second cuts the delivery to 7, the third to 0.
    CardOnTheBench bench("deliver FFT 4096 7 0\n");
    bench.Start({0}, kSpelrinRate, 0, false, {0});
    ReadBlocks(bench, 6);
    const std::vector<double> full = ReadSpectrum(bench, 20);
    ASSERT_EQ(full.size(), 20u) << "the capacity";
    const std::vector<double> seven = ReadSpectrum(bench);
    ASSERT_EQ(seven.size(), 7u) << "the scripted count";
    // Exact equality holds because no values come in between the two reads, so both show the same
    // spectrum.
    EXPECT_TRUE(std::equal(seven.begin(), seven.end(), full.begin()));
    EXPECT_TRUE(ReadSpectrum(bench).empty());
    EXPECT_TRUE(ReadSpectrum(bench, 0).empty());
}

TEST(Spectrum, ScriptedValuesTakeTheTransformsPlace) {
    CardOnTheBench bench("spectrum values 0.5 7 -0.25\n");
    bench.Start({0}, kSpelrinRate, 0, false, {0});
    const std::vector<double> spectrum = ReadSpectrum(bench);
    ASSERT_EQ(spectrum.size(), 513u) << "at once, before any value";
    // The negative value shows that scripted numbers are delivered as they stand, not as
    // magnitudes; the positions after them are filled with zeros up to 513.
    EXPECT_EQ(std::vector<double>(spectrum.begin(), spectrum.begin() + 4), (std::vector<double>{0.5, 7, -0.25, 0}));
    EXPECT_EQ(*std::max_element(spectrum.begin() + 3, spectrum.end()), 0.0);
}

TEST(Spectrum, TheScaleMultipliesTheMagnitudes) {
    CardOnTheBench bench("noise 0\nanalog 0 constant 1.5\n");
    bench.Start({0}, kSpelrinRate, 0, false);
    std::int32_t entryNumber = -1;
    // Start was given no spectrum inputs, so the entry added here gets number 0. The stop has to
    // come first, since a running measurement refuses entries.
    ASSERT_EQ(bench.Get().StopMeasure(), kSuccess);
    ASSERT_EQ(bench.Get().AddSpectrumEntry({0, 0, 0, 0, 0, 0}, 2.0, entryNumber), kSuccess);
    EXPECT_EQ(entryNumber, 0);
    ASSERT_EQ(bench.Get().StartMeasure(), kSuccess);
    ReadBlocks(bench, 6);
    // A noiseless constant has its whole amplitude at position 0, so 1.5 V times the scale 2 gives
    // 3.0. Doubling position 0 like the others would give 6.0.
    EXPECT_NEAR(ReadSpectrum(bench).at(0), 3.0, 1e-12);
}

TEST(Spectrum, EntriesRefuseWhatTheCardCannotDo) {
    CardOnTheBench bench("");
    std::int32_t entryNumber = -1;
    const struct {
        const char* what;
        std::array<std::int32_t, 6> settings;
        double scale;
        std::int32_t expected;
    } cases[] = {
        {"input 16", {16, 0, 0, 0, 0, 0}, 1.0, kInvalidChannel},
        {"input -1", {-1, 0, 0, 0, 0, 0}, 1.0, kInvalidChannel},
        {"a reserved setting", {0, 0, 0, 0, 0, 3}, 1.0, kInvalidSetting},
        {"scale 0", {0, 0, 0, 0, 0, 0}, 0.0, kInvalidSetting},
        {"scale not a number", {0, 0, 0, 0, 0, 0}, std::nan(""), kInvalidSetting},
    };
    // Nothing is measuring yet, so each refusal comes from the entry itself. NaN has its own case
    // because a test such as scale <= 0 is false for it.
    for (const auto& entry : cases) {
        EXPECT_EQ(bench.Get().AddSpectrumEntry(entry.settings, entry.scale, entryNumber), entry.expected) << entry.what;
    }
    EXPECT_EQ(entryNumber, -1);

    bench.Start({0}, kSpelrinRate, 0, false, {0});
    // These settings are valid, so the running measurement is the sole reason to refuse.
    EXPECT_EQ(bench.Get().AddSpectrumEntry({0, 0, 0, 0, 0, 0}, 1.0, entryNumber), kMeasurementRunning);
    std::vector<double> spectrum(8);
    std::int32_t count = 8;
    EXPECT_EQ(bench.Get().ReadSpectrum(1, spectrum.data(), count), kNoSpectrumEntry);
    ASSERT_EQ(bench.Get().StopMeasure(), kSuccess);
    // Entry 0 still exists after the stop, so this error is about the measurement and not about a
    // missing entry.
    EXPECT_EQ(bench.Get().ReadSpectrum(0, spectrum.data(), count), kMeasurementNotStarted);
    // The measurement is set up and started again without an entry; otherwise the read could fail
    // for not being started, and the removal would go unproved.
    ASSERT_EQ(bench.Get().ClearAllChannelLists(), kSuccess);
    ASSERT_EQ(bench.Get().AddAnalogChannel(0), kSuccess);
    ASSERT_EQ(bench.Get().ConfigMeasure(), kSuccess);
    ASSERT_EQ(bench.Get().StartMeasure(), kSuccess);
    EXPECT_EQ(bench.Get().ReadSpectrum(0, spectrum.data(), count), kNoSpectrumEntry)
        << "clearing the lists removes the entries";
}

TEST(Spectrum, ACardWithoutTheExtensionSaysSoAndRefusesEntries) {
    CardOnTheBench bench("spectrum_extension off\n");
    EXPECT_EQ(bench.Get().ExtensionFlags(), 0u);
    std::int32_t entryNumber = -1;
    // The entry is otherwise acceptable, so the answer can come only from the extension being off.
    // The default card below shows the flag set, which proves that 0 is not simply what every card
    // reports.
    EXPECT_EQ(bench.Get().AddSpectrumEntry({0, 0, 0, 0, 0, 0}, 1.0, entryNumber), kExtensionMissing);
    EXPECT_EQ(CardOnTheBench("").Get().ExtensionFlags(), 1u);
}

}  // namespace
