#include "access.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

bool NewAccessToken(std::string& token, std::string& error) {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const ssize_t count = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error = std::string("no random numbers from the system: ") + std::strerror(errno);
            return false;
        }
        filled += static_cast<std::size_t>(count);
    }
    static const char kDigits[] = "0123456789abcdef";
    token.clear();
    for (const unsigned char byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return true;
}

bool HostIsLoopback(std::string_view host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    return host == "127.0.0.1" + suffix || host == "localhost" + suffix;
}

bool TokenMatches(std::string_view given, std::string_view token) {
    if (given.size() != token.size() || token.empty()) return false;
    unsigned char difference = 0;
    for (std::size_t at = 0; at < token.size(); ++at) {
        difference |= static_cast<unsigned char>(given[at] ^ token[at]);
    }
    return difference == 0;
}
