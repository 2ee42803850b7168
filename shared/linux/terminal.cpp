#include "terminal.h"

#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace terminal {
namespace {

enum class Mode { AsFound, KeyPolling, Line };

bool inputIsTerminal = false;
bool outputIsTerminal = false;
bool localeUsesUtf8 = false;
struct termios foundSettings;
volatile sig_atomic_t currentMode = static_cast<int>(Mode::AsFound);

struct termios SettingsFor(Mode mode) {
    struct termios settings = foundSettings;
    if (mode == Mode::KeyPolling) {
        settings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        settings.c_lflag |= ISIG;  // Ctrl-C still interrupts, as on the console
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
    } else if (mode == Mode::Line) {
        settings.c_lflag |= ICANON | ECHO | ISIG;
    }
    return settings;
}

void Apply(Mode mode) {
    if (!inputIsTerminal) return;
    const struct termios settings = SettingsFor(mode);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);  // only async-signal-safe calls here
}

void Switch(Mode mode) {
    if (!inputIsTerminal || currentMode == static_cast<int>(mode)) return;
    currentMode = static_cast<int>(mode);
    Apply(mode);
}

void RestoreAtExit() { Apply(Mode::AsFound); }

void Unblock(int signalNumber) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, signalNumber);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

// A signal that ends the program: restore the terminal, then end as the
// signal would have ended it.
void EndBySignal(int signalNumber) {
    Apply(Mode::AsFound);
    signal(signalNumber, SIG_DFL);
    Unblock(signalNumber);
    raise(signalNumber);
}

void Suspend(int);

void InstallHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    struct sigaction previous;
    sigaction(signalNumber, nullptr, &previous);
    if (previous.sa_handler == SIG_IGN) return;  // started with the signal ignored (nohup): keep it so
    sigaction(signalNumber, &action, nullptr);
}

// Ctrl-Z: the shell gets its terminal back while the program is stopped,
// and the program its mode when it goes on.
void Suspend(int) {
    const int savedErrno = errno;
    Apply(Mode::AsFound);
    signal(SIGTSTP, SIG_DFL);
    Unblock(SIGTSTP);
    raise(SIGTSTP);  // stopped here until continued
    InstallHandler(SIGTSTP, Suspend);
    Apply(static_cast<Mode>(static_cast<int>(currentMode)));
    errno = savedErrno;
}

bool CodesetIsUtf8() {
    // The same order of variables as the C library: LC_ALL, LC_CTYPE, LANG.
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            name = value;
            break;
        }
    }
    if (name == nullptr) return false;
    locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) return false;
    const std::string codeset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return codeset == "UTF-8";
}

}  // namespace

void Prepare() {
    outputIsTerminal = isatty(STDOUT_FILENO) == 1;
    localeUsesUtf8 = CodesetIsUtf8();
    inputIsTerminal = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &foundSettings) == 0;
    if (!inputIsTerminal) return;
    std::atexit(RestoreAtExit);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) InstallHandler(signalNumber, EndBySignal);
    InstallHandler(SIGTSTP, Suspend);
    // As on the console, nothing typed is echoed until a line is read.
    Switch(Mode::KeyPolling);
}

bool StandardInputIsTerminal() { return inputIsTerminal; }
bool StandardOutputIsTerminal() { return outputIsTerminal; }
bool LocaleUsesUtf8() { return localeUsesUtf8; }

void UseKeyPollingMode() { Switch(Mode::KeyPolling); }
void UseLineMode() { Switch(Mode::Line); }

}  // namespace terminal
