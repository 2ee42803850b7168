// The card's state as the page receives it: every list holds its entries in
// order, apart by commas, from the first on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel_json.h"

namespace {

// Card 0 keeps its defaults apart from the serial number, while card 1 is filled in, so the tests
// ask for id 1 when they need content.
DeviceStatus TwoCards() {
    DeviceStatus status;
    status.areaName = "bench";
    CardStatus card;
    card.serialNumber = "QV2-1";
    status.cards.push_back(card);
    // The same object is filled further and pushed again. push_back copies, so the first card
    // keeps id 0 and its empty measurement.
    card.cardId = 1;
    card.serialNumber = "QV2-2";
    card.counterFrequencies = {1, 2.5, 3, 4};
    // One pin is only high and its neighbour only fixed, so swapped flags or a shifted index would
    // change the text.
    card.pinHigh[0] = true;
    card.pinFixed[1] = true;
    card.outputVolts = {0.5, -1, 0, 2.25};
    card.measurement.running = true;
    card.measurement.processId = 42;
    card.measurement.program = "trambo";
    card.measurement.analogChannels = {0, 2};
    card.measurement.counterChannels = {3};
    status.cards.push_back(card);
    return status;
}

TEST(StatusJson, ListsEveryEntryInOrderFromTheFirstOn) {
    const std::string json = StatusJson(TwoCards(), 1);
    // Fragments leave the fields between them free to change. The key "counters" occurs twice, as
    // channels [3] and as frequencies [1,2.5,3,4], so each fragment includes the list's contents.
    for (const std::string& part : {
             std::string(
                 "{\"area\":\"bench\",\"cards\":[{\"id\":0,\"serial\":\"QV2-1\"},{\"id\":1,\"serial\":\"QV2-2\"}],"
                 "\"card\":{\"id\":1,"),
             std::string("\"analog\":[0,2],\"counters\":[3],\"ttl\":[],"),
             std::string("\"inputs\":[{\"signal\":"),
             std::string("\"counters\":[1,2.5,3,4],"),
             std::string("\"pins\":[{\"high\":true,\"fixed\":false},{\"high\":false,\"fixed\":true},"
                         "{\"high\":false,\"fixed\":false},"),
             std::string("\"outputs\":[0.5,-1,0,2.25]}}"),
         }) {
        EXPECT_NE(json.find(part), std::string::npos) << part << "\nin " << json;
    }
    // These catch a leading, trailing or doubled comma in lists that no fragment quotes.
    EXPECT_EQ(json.find("[,"), std::string::npos) << json;
    EXPECT_EQ(json.find(",]"), std::string::npos) << json;
    EXPECT_EQ(json.find(",,"), std::string::npos) << json;
}

// The page shows a measurement's channels as the server writes their
// ranges: each run of consecutive channels as its first and last.
TEST(StatusJson, WritesEachKindOfAMeasurementsChannelsAsRanges) {
    struct Case {
        std::vector<int> channels;
        const char* ranges;
    };
    // Two neighbours already form a range, as 3 and 4 give "3-4". In 0, 2, 5, 6, 7 the first two
    // stand alone and the rest become "5-7". No channels give an empty string.
    const Case kCases[] = {
        {{}, ""},
        {{0}, "0"},
        {{3, 4}, "3-4"},
        {{0, 1, 2, 3}, "0-3"},
        {{0, 2, 5, 6, 7}, "0, 2, 5-7"},
        {{8, 9, 10, 11, 12, 13, 14, 15}, "8-15"},
        {{1, 3, 4, 15}, "1, 3-4, 15"},
    };
    for (const Case& each : kCases) {
        SCOPED_TRACE(each.ranges);
        DeviceStatus status = TwoCards();
        MeasurementStatus& measurement = status.cards.at(1).measurement;
        measurement.analogChannels = each.channels;
        // No case yields "2-3", so counters mixed up with another kind would show.
        measurement.counterChannels = {2, 3};
        measurement.ttlLines = each.channels;
        const std::string ranges = "\"ranges\":{\"analog\":\"" + std::string(each.ranges) +
                                   "\",\"counters\":\"2-3\",\"ttl\":\"" + each.ranges + "\"},";
        const std::string json = StatusJson(status, 1);
        EXPECT_NE(json.find(ranges), std::string::npos) << ranges << "\nin " << json;
    }
}

// Id 7 matches neither card: the list is still written, and the card key stays, holding null.
TEST(StatusJson, AnUnknownCardIsNull) {
    EXPECT_EQ(StatusJson(TwoCards(), 7),
              "{\"area\":\"bench\",\"cards\":[{\"id\":0,\"serial\":\"QV2-1\"},{\"id\":1,\"serial\":\"QV2-2\"}],"
              "\"card\":null}");
}

}  // namespace
