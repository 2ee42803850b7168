// The mutant generator's fixture (tests/mutate/generator_test): every kind of
// change, and what must stay untouched. Never compiled.
#include <cassert>
#include <vector>

// clang-format off
#define LIMIT(a, b) \
    ((a) < (b) && (b) > 0)
// clang-format on

namespace {

struct Range {
    int low = 0;
    Range();
    virtual int Size() const = 0;
    bool operator<(const Range& other) const;
};

int Check(int value, int limit, int step) {
    // value < limit && step == 1 in a comment
    /* value > limit || step != 2 */
    const char* text = "a < b && c == d, return 1;";
    const char* raw = R"(x >= 1 "|| y <= 2)";
    const char quote = '\'';
    static_assert(sizeof(int) >= 2, "ints of two bytes");
    assert(value != 7);
    std::vector<std::vector<int>> table;
    const auto narrow = static_cast<short>(value >> 2);
    if (value < limit && step >= 0 && quote != 'x') return 1'000;
    Log(value, limit);
    Scale(value, 0.5, 2.5);
    (void)Flush(text, raw);
    // clang-format off
    Report(text,
           raw);
    // clang-format on
    if (!Ready(value)) return quote;
    while (value > limit || step <= 0x10) --value;
    for (int i = value; Ready(i); Advance(i)) Apply([&] { Log(i, step); });
    return value == limit ? narrow : step != limit;
}

bool Enabled(Range&& range) { return true; }

#ifdef _WIN32
int OnWindows() { return 5; }
#else
int OnLinux() { return 6; }
#endif

}  // namespace
