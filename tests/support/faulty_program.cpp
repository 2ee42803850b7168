// A test fixture, not a program of the suite: it opens the first card and,
// when that fails, reports the failure as every program does and then reads
// memory it has freed, a deliberate fault on the way out after an error. A
// sanitized build must see it through the program runner; an unsanitized one
// just ends with exit status 1.
#include "console_io.h"
#include "device_error.h"
#include "quarnv2dll.h"
#include "run_outcome.h"

namespace {

// Through volatile pointers, so that no compiler sees the fault coming or
// leaves the read out.
int ReadAfterFree() {
    char* volatile text = new char[16]{'F'};
    delete[] text;
    const volatile char* freed = text;
    return freed[0] == 'F' ? 1 : 0;
}

}  // namespace

int main() {
    StartConsole();
    const std::int32_t cardId = GetFirstDevice();
    if (cardId < 0) {
        ShowDeviceError(cardId, cardId);
        ReadAfterFree();
    }
    return RunExitStatus();
}
