#include "test_shared_card.h"

#include <unistd.h>

#include <atomic>

#include "shared_area.h"

TestSharedCard::TestSharedCard() {
    static std::atomic<int> cards{0};
    name_ = "test-" + std::to_string(getpid()) + "-" + std::to_string(++cards);
    SharedArea::Remove(name_);  // one left by an earlier process of the same id
}

TestSharedCard::~TestSharedCard() { SharedArea::Remove(name_); }
