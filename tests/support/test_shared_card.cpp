#include "test_shared_card.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "shared_area.h"

TestSharedCard::TestSharedCard() {
    static std::atomic<int> cards{0};
    name_ = "test-" + std::to_string(getpid()) + "-" + std::to_string(++cards);
    SharedArea::Remove(name_);  // one left by an earlier process of the same id
}

TestSharedCard::~TestSharedCard() {
    SharedArea::Remove(name_);
    // Windows programs under Wine keep the card in a file of the prefix's user.
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr) {
        std::error_code error;
        for (const auto& user : std::filesystem::directory_iterator(std::string(prefix) + "/drive_c/users", error)) {
            std::filesystem::remove(user.path() / "AppData/Local/quarnsim" / (name_ + ".card"), error);
        }
    }
}
