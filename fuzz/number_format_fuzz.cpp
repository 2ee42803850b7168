// Fuzzes the two number formats against the independent reference, for both
// decimal separators.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "number_format.h"
#include "reference_number_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(double)) return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    // Half the inputs become values of everyday size, where rounding matters.
    if (size > sizeof(double) && (data[sizeof(double)] & 1) != 0 && std::isfinite(value)) {
        value = std::fmod(value, 100000.0);
    }
    for (const char* separator : {".", ","}) {
        const std::string fixed = FormatFixedTwoDecimals(value, separator);
        const std::string general = FormatGeneral(value, separator);
        if (fixed != ReferenceFixedTwoDecimals(value, separator) || general != ReferenceGeneral(value, separator)) {
            std::fprintf(stderr, "%.17g: fixed %s (reference %s), general %s (reference %s)\n", value, fixed.c_str(),
                         ReferenceFixedTwoDecimals(value, separator).c_str(), general.c_str(),
                         ReferenceGeneral(value, separator).c_str());
            std::abort();
        }
    }
    return 0;
}

// The formats' one-argument forms read the regional separator; this target
// passes its separators explicitly.
const std::string& DecimalSeparator() {
    static const std::string point = ".";
    return point;
}
