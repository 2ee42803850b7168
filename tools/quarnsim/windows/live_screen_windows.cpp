// The watch screen on the Windows console: a second screen buffer, made
// active while the view lasts, without a cursor; the keys come as console
// key events (read as the programs' console layer reads them), Ctrl-C and
// the console's closing through a control handler.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "live_screen.h"

namespace live_screen {
namespace {

// Taken from the standard output handle in Begin and made active again by End, which does not
// close it; viewScreen is the one this code creates and closes.
HANDLE originalScreen = INVALID_HANDLE_VALUE;
HANDLE viewScreen = INVALID_HANDLE_VALUE;
// Set on the separate thread Windows uses for control handlers and polled by WaitForEnd, hence the
// interlocked access on both sides.
volatile LONG endRequested = 0;

// Returning TRUE marks the event as handled, so on Ctrl-C the default handler does not end the
// process before End can run.
BOOL WINAPI NoteControlEvent(DWORD) {
    InterlockedExchange(&endRequested, 1);
    return TRUE;  // the view ends in its loop and puts the console back
}

// Converts in two passes: the first call has no output buffer and returns the length in UTF-16
// units, the second fills the string. The two bytes of "é" give length 1. Empty input returns
// early because the API rejects a size of 0.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L' ');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

bool IsEndKey(char key) { return key == 'q' || key == 'Q' || key == 27; }  // Wine leaves ESC's character 0

}  // namespace

bool Begin(std::string& error) {
    originalScreen = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    DWORD inputMode = 0;
    // Both queries fail when the handle is redirected to a file or pipe. Only their success
    // matters here, and nothing has been changed yet if they fail.
    if (!GetConsoleScreenBufferInfo(originalScreen, &info) ||
        !GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &inputMode)) {
        error = "watch needs a console (use status to print the state once)";
        return false;
    }
    viewScreen = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (viewScreen == INVALID_HANDLE_VALUE) {
        error = "no second screen buffer for the watch";
        return false;
    }
    CONSOLE_CURSOR_INFO cursor = {1, FALSE};
    SetConsoleCursorInfo(viewScreen, &cursor);
    SetConsoleActiveScreenBuffer(viewScreen);
    SetConsoleCtrlHandler(NoteControlEvent, TRUE);
    // Drops keys typed before the view opened, so an earlier q cannot end it at once.
    FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
    return true;
}

void ScreenSize(std::size_t& rows, std::size_t& columns) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(viewScreen, &info)) {
        rows = 25;
        columns = 80;
        return;
    }
    // The window's edges are inclusive, hence the + 1: Top 0 and Bottom 24 make 25 rows.
    rows = static_cast<std::size_t>(info.srWindow.Bottom - info.srWindow.Top + 1);
    columns = static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

void Draw(const std::vector<std::string>& lines) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(viewScreen, &info)) return;
    const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    const SHORT height = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    for (SHORT row = 0; row < height; ++row) {
        std::wstring text = static_cast<std::size_t>(row) < lines.size() ? Wide(lines[row]) : std::wstring();
        // Pads or cuts to the full width, so each row overwrites what the last drawing left there
        // and no separate clearing is needed.
        text.resize(static_cast<std::size_t>(width), L' ');
        DWORD written = 0;
        WriteConsoleOutputCharacterW(viewScreen, text.data(), static_cast<DWORD>(text.size()),
                                     COORD{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + row)}, &written);
    }
}

bool ShowsBlockCharacters() { return true; }

// Returns true when the user asked to end, false when the time ran out. With 0 milliseconds it
// still checks the flag and the pending keys once.
bool WaitForEnd(unsigned milliseconds) {
    const ULONGLONG until = GetTickCount64() + milliseconds;
    for (;;) {
        if (InterlockedCompareExchange(&endRequested, 0, 0) != 0) return true;
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        DWORD events = 0;
        // ReadConsoleInputA blocks on an empty queue, so the count is checked before each read.
        while (GetNumberOfConsoleInputEvents(input, &events) && events > 0) {
            INPUT_RECORD record{};
            DWORD recordsRead = 0;
            if (!ReadConsoleInputA(input, &record, 1, &recordsRead) || recordsRead == 0) break;
            if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
            const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
            if (key.wVirtualKeyCode == VK_ESCAPE || IsEndKey(key.uChar.AsciiChar)) return true;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= until) return false;
        // New input wakes this early, but the control handler only sets a flag, so the wait is
        // capped: with 120 ms left it sleeps at most 50 before looking again.
        WaitForSingleObject(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(std::min<ULONGLONG>(until - now, 50)));
    }
}

void End() {
    // The original buffer becomes active before the view's handle is closed.
    SetConsoleActiveScreenBuffer(originalScreen);
    if (viewScreen != INVALID_HANDLE_VALUE) CloseHandle(viewScreen);
    viewScreen = INVALID_HANDLE_VALUE;
    SetConsoleCtrlHandler(NoteControlEvent, FALSE);
}

}  // namespace live_screen
