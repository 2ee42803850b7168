// A fixture with a deliberate data race: two threads write one plain
// variable without a lock. ThreadSanitizer reports it; without it the
// program just ends. The tests show that the runner reports what the race
// detector finds in a program it starts.
#include <thread>

namespace {

int writes = 0;  // unguarded on purpose

}  // namespace

int main() {
    std::thread other([] { ++writes; });
    ++writes;
    other.join();
    return writes > 0 ? 0 : 1;
}
