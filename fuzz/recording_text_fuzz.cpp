// Fuzzes the reader of recorded voltages as text. The first byte chooses
// where the rest is split into two pieces, as a file arrives in chunks: any
// text is read or refused with the line at fault, never a crash, never more
// values than the bound, every value finite, and the split changes nothing.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "recording.h"

namespace {
void Check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = data[0] % (text.size() + 1);
    constexpr std::uint64_t kBound = 16;

    VoltageTextReader whole(kBound);
    const bool wholeRead = whole.Feed(text) && whole.Finish();
    VoltageTextReader pieces(kBound);
    const bool piecesRead = pieces.Feed(text.substr(0, split)) && pieces.Feed(text.substr(split)) && pieces.Finish();

    Check(wholeRead == piecesRead);
    Check(whole.Problem() == pieces.Problem());
    Check(whole.Values().size() <= kBound);
    if (wholeRead) {
        Check(whole.Problem().empty());
        Check(whole.Values() == pieces.Values());
        for (const double value : whole.Values()) Check(std::isfinite(value));
    } else {
        Check(whole.Problem().rfind("Zeile ", 0) == 0 || whole.Problem() == "mehr als 16 Werte");
    }
    return 0;
}
