// The shared card as the panel's status shows it: its names, each of its
// cards, and the processes that use it.
#pragma once

#include <string>
#include <vector>

#include "card_status.h"

struct DeviceStatus {
    std::string areaName;    // "" for the user's default card
    std::string systemName;  // /quarnsim-<uid>[-<name>], Local\quarnsim-<user>[-<name>]
    std::vector<CardStatus> cards;
    // The processes that use the card: in the area's attach table (of
    // tableSlots), and beyond it when the table is full (-1: cannot be told).
    int processesInTable = 0;
    int processesBeyondTable = 0;
    int tableSlots = 0;
};
