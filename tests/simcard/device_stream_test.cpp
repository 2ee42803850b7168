// The published stream: the owner copies what its reads deliver only while
// a watcher's lease runs, a reader takes every block in order with its
// channel, measurement and sample numbers, and a reader that fell behind
// says so and goes on with the newest whole blocks.
#include "device_stream.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "card_bench.h"
#include "device_card.h"
#include "error_codes.h"
#include "process_identity.h"

namespace {

// One card's stream record in memory of the test's own.
class Stream : public ::testing::Test {
protected:
    AreaStream& Record() { return area_->cards[0].stream; }
    std::vector<StreamBlock> Take(StreamReader& reader, bool& lost) {
        std::vector<StreamBlock> blocks;
        reader.Take(blocks, lost);
        return blocks;
    }

    std::unique_ptr<DeviceArea> area_{new DeviceArea()};
};

TEST_F(Stream, NothingIsPublishedWhileNobodyWatches) {
    const std::vector<double> volts(100, 1.5);
    DeviceStream(Record()).Publish(0, volts.data(), 100, 1, 0);
    EXPECT_EQ(Record().published.load(), 0u);
    EXPECT_FALSE(DeviceStream(Record()).Watched());
}

TEST_F(Stream, AReaderTakesEveryBlockInOrderWithItsChannelAndSampleNumbers) {
    StreamReader reader(Record());
    EXPECT_TRUE(DeviceStream(Record()).Watched());
    const std::vector<double> first = {0.5, -1.25, 3.0};
    // Scans of three channels: every third value is the channel's.
    const std::vector<double> scans = {1.0, 7.0, 7.0, 2.0, 7.0, 7.0, 3.0, 7.0, 7.0, 4.0};
    DeviceStream(Record()).Publish(2, first.data(), 3, 1, 100);
    DeviceStream(Record()).Publish(5, scans.data(), 4, 3, 7);
    DeviceStream(Record()).Publish(6, scans.data(), 0, 1, 9);  // a read of nothing publishes nothing

    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    EXPECT_FALSE(lost);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].channel, 2);
    EXPECT_EQ(blocks[0].firstSample, 100u);
    EXPECT_EQ(blocks[0].volts, first);
    EXPECT_EQ(blocks[1].channel, 5);
    EXPECT_EQ(blocks[1].firstSample, 7u);
    EXPECT_EQ(blocks[1].volts, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_TRUE(Take(reader, lost).empty()) << "each block once";
}

TEST_F(Stream, VoltsArePublishedAsFloats) {
    StreamReader reader(Record());
    const std::vector<double> volts = {0.1, 9.87654321};
    DeviceStream(Record()).Publish(0, volts.data(), 2, 1, 0);
    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].volts, (std::vector<double>{0.1f, 9.87654321f}));
}

TEST_F(Stream, AWatcherWhoseLeaseRanOutStopsThePublication) {
    StreamReader reader(Record());
    // The watcher was killed: its lease ended a while ago.
    Record().watchedUntil.store(SystemMonotonicMicroseconds() - 1);
    const std::vector<double> volts(10, 2.0);
    DeviceStream(Record()).Publish(0, volts.data(), 10, 1, 0);
    EXPECT_EQ(Record().published.load(), 0u);
    EXPECT_EQ(Record().watchedUntil.load(), 0) << "off: the next reads take one load";
}

TEST_F(Stream, TheLongestLeaseHolds) {
    DeviceStream stream(Record());
    stream.Watch(60000000);
    const std::int64_t longer = Record().watchedUntil.load();
    stream.Watch(1000);
    EXPECT_EQ(Record().watchedUntil.load(), longer);
}

TEST_F(Stream, AReaderThatFellBehindSaysSoAndGoesOnWithTheNewestBlocks) {
    StreamReader reader(Record());
    std::vector<double> volts(1000);
    // Three rings' worth of blocks of 1000 values (500 words each).
    const int blockCount = 3 * static_cast<int>(kAreaStreamWords) / 500;
    for (int block = 0; block < blockCount; ++block) {
        for (std::size_t index = 0; index < volts.size(); ++index) volts[index] = static_cast<double>(block);
        DeviceStream(Record()).Publish(0, volts.data(), 1000, 1, static_cast<std::uint64_t>(block) * 1000);
    }
    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    EXPECT_TRUE(lost);
    ASSERT_GE(blocks.size(), 10u) << "most of a ring";
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const int number = blockCount - static_cast<int>(blocks.size()) + static_cast<int>(index);
        EXPECT_EQ(blocks[index].firstSample, static_cast<std::uint64_t>(number) * 1000) << "whole, newest last";
        EXPECT_EQ(blocks[index].volts, std::vector<double>(1000, number));
    }

    lost = false;
    DeviceStream(Record()).Publish(1, volts.data(), 4, 1, 5);
    const std::vector<StreamBlock> next = Take(reader, lost);
    EXPECT_FALSE(lost) << "in step again";
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].channel, 1);
}

// Records that fill the ring exactly since the reader's last take: every
// word is still there, so nothing is lost.
TEST_F(Stream, AReaderExactlyARingBehindLosesNothing) {
    StreamReader reader(Record());
    constexpr std::uint32_t kValues = 1020;  // with its two header words, 512 words a record
    const std::vector<double> volts(kValues, 0.5);
    constexpr std::uint32_t kRecords = kAreaStreamWords / 512;
    for (std::uint32_t record = 0; record < kRecords; ++record) {
        DeviceStream(Record()).Publish(1, volts.data(), kValues, 1, std::uint64_t{record} * kValues);
    }
    ASSERT_EQ(Record().published.load(), std::uint64_t{kAreaStreamWords});

    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    EXPECT_FALSE(lost);
    ASSERT_EQ(blocks.size(), kRecords);
    for (std::uint32_t record = 0; record < kRecords; ++record) {
        EXPECT_EQ(blocks[record].firstSample, std::uint64_t{record} * kValues);
        EXPECT_EQ(blocks[record].volts, volts);
    }
}

TEST_F(Stream, AReadLargerThanTheRingPublishesItsNewestValues) {
    StreamReader reader(Record());
    std::vector<double> volts(3 * kAreaStreamWords);
    for (std::size_t index = 0; index < volts.size(); ++index) volts[index] = static_cast<double>(index);
    DeviceStream(Record()).Publish(0, volts.data(), static_cast<std::uint32_t>(volts.size()), 1, 0);
    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(lost) << "the gap shows in the sample numbers";
    EXPECT_EQ(blocks[0].firstSample + blocks[0].volts.size(), volts.size());
    EXPECT_EQ(blocks[0].volts.front(), static_cast<double>(blocks[0].firstSample));
    EXPECT_EQ(blocks[0].volts.back(), static_cast<double>(volts.size() - 1));
}

// Values that a float holds exactly, a different one at every index.
std::vector<double> DistinctVolts(std::size_t count, std::size_t stride = 1) {
    std::vector<double> volts(count * stride, 99.0);
    for (std::size_t index = 0; index < count; ++index) volts[index * stride] = static_cast<double>(index) * 0.5 - 3.0;
    return volts;
}

// A record that runs over the ring's end, whatever part of it meets the end:
// the header, the first sample's number, a pair of values or an odd last value.
TEST_F(Stream, ARecordOverTheRingsEndIsTakenWhole) {
    struct Case {
        const char* name;
        std::uint64_t wordsBeforeTheEnd;  // where the record starts
        std::uint32_t count;
        std::size_t stride;
    };
    const Case cases[] = {
        {"the header the ring's last word", 1, 9, 1},
        {"the values from the ring's start", 2, 9, 1},
        {"a pair each side", 4, 8, 1},
        {"the odd last value from the ring's start", 6, 9, 1},
        {"the record's end the ring's end", 7, 9, 1},
        {"a long record, a pair each side", 4, 1001, 1},
        {"scans of three channels", 5, 11, 3},
    };
    for (const Case& each : cases) {
        area_.reset(new DeviceArea());
        // An owner that has published a ring and a bit.
        const std::uint64_t start = 2 * kAreaStreamWords - each.wordsBeforeTheEnd;
        Record().published.store(start);
        Record().reserved.store(start);
        StreamReader reader(Record());
        const std::vector<double> volts = DistinctVolts(each.count, each.stride);
        DeviceStream(Record()).Publish(3, volts.data(), each.count, each.stride, 40);

        bool lost = false;
        const std::vector<StreamBlock> blocks = Take(reader, lost);
        EXPECT_FALSE(lost) << each.name;
        ASSERT_EQ(blocks.size(), 1u) << each.name;
        EXPECT_EQ(blocks[0].channel, 3) << each.name;
        EXPECT_EQ(blocks[0].firstSample, 40u) << each.name;
        EXPECT_EQ(blocks[0].volts, DistinctVolts(each.count)) << each.name;
    }
}

// The owner is writing a record whose words reach the oldest record that a
// reader copies: that record may be torn, so the reader leaves it out, says
// so, and takes the whole ones after it.
TEST_F(Stream, ARecordTheOwnerOverwritesWhileAReaderCopiesItIsLost) {
    StreamReader reader(Record());
    const std::vector<double> volts = DistinctVolts(10);
    DeviceStream(Record()).Publish(1, volts.data(), 10, 1, 0);  // words 0 to 6
    DeviceStream(Record()).Publish(2, volts.data(), 10, 1, 10);
    const std::uint64_t published = Record().published.load();
    // The owner's next record, a ring on, reserved up to word 4 of the first
    // one's place, written as far as its header and first sample's number.
    Record().reserved.store(kAreaStreamWords + 4);
    Record().words[0].store(Record().words[published].load());
    Record().words[1].store(12345);

    bool lost = false;
    const std::vector<StreamBlock> blocks = Take(reader, lost);
    EXPECT_TRUE(lost);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].channel, 2);
    EXPECT_EQ(blocks[0].firstSample, 10u);
    EXPECT_EQ(blocks[0].volts, volts);
}

// An owner publishing on its own thread while a reader takes: whatever the
// threads' timing, every block the reader takes is whole, and a block it
// never took is one it was told it lost.
TEST_F(Stream, AReaderBesideAFasterOwnerTakesWholeBlocksOrSaysItLostSome) {
    constexpr std::uint64_t kBlocks = 3000;
    const auto countOf = [](std::uint64_t block) { return static_cast<std::uint32_t>(1 + block * 7 % 1500); };
    const auto valueOf = [](std::uint64_t block, std::size_t index) {
        return static_cast<double>((block * 31 + index) % 4096);
    };
    StreamReader reader(Record());
    DeviceStream(Record()).Watch(600000000);  // longer than any run of the test
    std::atomic<bool> ownerDone{false};
    std::thread owner([&] {
        std::vector<double> volts;
        for (std::uint64_t block = 0; block < kBlocks; ++block) {
            volts.resize(countOf(block));
            for (std::size_t index = 0; index < volts.size(); ++index) volts[index] = valueOf(block, index);
            DeviceStream(Record()).Publish(static_cast<int>(block % kAreaAnalogInputs), volts.data(), countOf(block), 1,
                                           block * 10000);
        }
        ownerDone.store(true);
    });

    std::uint64_t nextBlock = 0;
    std::uint64_t taken = 0;
    bool lostSaid = false;  // since the last block taken
    bool lastTaken = false;
    while (!lastTaken) {
        const bool ownerWasDone = ownerDone.load();
        bool lost = false;
        std::vector<StreamBlock> blocks;
        reader.Take(blocks, lost);
        lostSaid = lostSaid || lost;
        for (const StreamBlock& block : blocks) {
            const std::uint64_t number = block.firstSample / 10000;
            ASSERT_GE(number, nextBlock) << "in order, each once";
            ASSERT_TRUE(number == nextBlock || lostSaid) << "block " << nextBlock << " left out unsaid";
            ASSERT_EQ(block.channel, static_cast<int>(number % kAreaAnalogInputs));
            ASSERT_EQ(block.volts.size(), countOf(number));
            for (std::size_t index = 0; index < block.volts.size(); ++index) {
                ASSERT_EQ(block.volts[index], valueOf(number, index)) << "block " << number << " torn at " << index;
            }
            nextBlock = number + 1;
            lostSaid = false;
            ++taken;
        }
        lastTaken = nextBlock == kBlocks;
        ASSERT_TRUE(lastTaken || !ownerWasDone) << "the newest block stays in the ring";
    }
    owner.join();
    EXPECT_GT(taken, 0u);
}

// ---- The owner and a reader in the middle of each other's copy ----

// The owner and a reader in two processes, on a stream's record in shared
// memory of the test's own. One side closes a page of the ring in its own
// mapping: when it touches that page it stops there, in the handler of the
// fault, and tells the other side, which takes its turn and says when it is
// done; then the page is open and the first side goes on. So the two meet in
// the middle of each other's copy the same way every time. The handler runs
// in a child of one thread: qemu-i386 loses track of a process that handles
// the fault while, or after, another thread of it runs.
class SharedStreamRecord {
public:
    SharedStreamRecord() : pageBytes_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        bytes_ = (sizeof(AreaStream) + pageBytes_ - 1) / pageBytes_ * pageBytes_;
        void* memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) record_ = new (memory) AreaStream();
    }
    ~SharedStreamRecord() {
        if (record_ != nullptr) munmap(record_, bytes_);
    }
    SharedStreamRecord(const SharedStreamRecord&) = delete;
    SharedStreamRecord& operator=(const SharedStreamRecord&) = delete;

    bool Mapped() const { return record_ != nullptr; }
    AreaStream& Record() { return *record_; }
    // The ring's word where the page that holds the word begins.
    std::uint64_t PageStart(std::uint32_t word) const {
        const std::uintptr_t ring = reinterpret_cast<std::uintptr_t>(&record_->words[0]);
        return (PageOf(word) - ring + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t);
    }

    // Closes the page of the word in this process until it is touched; then
    // the handler writes 'g' to tell and waits for a byte from await.
    void CloseThePage(std::uint32_t word, int tell, int await) {
        pageBytes = pageBytes_;
        tellTheOtherSide = tell;
        awaitTheOtherSide = await;
        struct sigaction action {};
        action.sa_sigaction = OnFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &previous_);
        char* const page = reinterpret_cast<char*>(PageOf(word));
        closedPage.store(page);
        mprotect(page, pageBytes_, PROT_NONE);
    }
    // True when the page was touched; open and the handler gone either way.
    bool Reopen() {
        char* const page = closedPage.exchange(nullptr);
        if (page != nullptr) mprotect(page, pageBytes_, PROT_READ | PROT_WRITE);
        sigaction(SIGSEGV, &previous_, nullptr);
        return page == nullptr;
    }

private:
    std::uintptr_t PageOf(std::uint32_t word) const {
        const auto address = reinterpret_cast<std::uintptr_t>(&record_->words[word]);
        return address - address % pageBytes_;
    }

    // Only what a handler may call: write, read and mprotect.
    static void OnFault(int, siginfo_t* info, void*) {
        char* const page = closedPage.load();
        char* const address = static_cast<char*>(info->si_addr);
        if (page == nullptr || address < page || address >= page + pageBytes) {
            signal(SIGSEGV, SIG_DFL);  // a fault of its own: as without this handler
            return;
        }
        closedPage.store(nullptr);
        char byte = 'g';
        while (write(tellTheOtherSide, &byte, 1) < 0 && errno == EINTR) {
        }
        while (read(awaitTheOtherSide, &byte, 1) < 0 && errno == EINTR) {
        }
        mprotect(page, pageBytes, PROT_READ | PROT_WRITE);
    }

    static inline std::atomic<char*> closedPage{nullptr};
    static inline std::size_t pageBytes = 0;
    static inline int tellTheOtherSide = -1, awaitTheOtherSide = -1;
    std::size_t pageBytes_;
    std::size_t bytes_ = 0;
    AreaStream* record_ = nullptr;
    struct sigaction previous_ {};
};

// Records of 1020 values, 512 words with their header, so that sixteen fill
// the ring: record n on channel n % 16, from sample n * 10000, its values
// telling its number and their index (a record n + 16 in its place has other
// values at every index).
constexpr std::uint32_t kMeetingValues = 1020;
constexpr std::uint32_t kMeetingRecordWords = 512;

void PublishMeetingRecords(AreaStream& record, std::uint64_t first, std::uint64_t end) {
    std::vector<double> volts(kMeetingValues);
    for (std::uint64_t number = first; number < end; ++number) {
        for (std::size_t index = 0; index < volts.size(); ++index) {
            volts[index] = static_cast<double>((number * 31 + index) % 4096);
        }
        DeviceStream(record).Publish(static_cast<int>(number % kAreaAnalogInputs), volts.data(), kMeetingValues, 1,
                                     number * 10000);
    }
}

// A take as a line: "lost" or "kept", then the numbers of the records taken,
// each with what is wrong with it, if anything.
std::string TakeLine(StreamReader& reader) {
    std::vector<StreamBlock> blocks;
    bool lost = false;
    reader.Take(blocks, lost);
    std::string line = lost ? "lost" : "kept";
    for (const StreamBlock& block : blocks) {
        const std::uint64_t number = block.firstSample / 10000;
        line += " " + std::to_string(number);
        if (block.channel != static_cast<int>(number % kAreaAnalogInputs)) line += " (on another channel)";
        if (block.volts.size() != kMeetingValues) line += " (" + std::to_string(block.volts.size()) + " values)";
        for (std::size_t index = 0; index < block.volts.size(); ++index) {
            if (block.volts[index] != static_cast<double>((number * 31 + index) % 4096)) {
                line += " (torn at value " + std::to_string(index) + ")";
                break;
            }
        }
    }
    return line + "\n";
}

std::string Numbers(const char* word, std::uint64_t first, std::uint64_t end) {
    std::string line = word;
    for (std::uint64_t number = first; number < end; ++number) line += " " + std::to_string(number);
    return line + "\n";
}

// A ring of records 0 to 15 that the reader has not yet taken; records 16 to
// 21 then go over the places of 0 to 5. The page where they meet begins in
// record 4's last words. Whichever side stops there, the reader takes only
// whole records, says that it lost the others, and then takes every later
// one.
TEST(StreamMeeting, AReaderAndTheOwnerInTheMiddleOfEachOthersCopy) {
    struct Case {
        const char* name;
        bool readerFirst;  // the reader's copy stops at the page; else the owner's write of record 20
        std::string takes;
    };
    const Case cases[] = {
        {"the owner writes records 16 to 21 while the reader copies record 4", true,
         Numbers("lost", 6, 16) + Numbers("kept", 16, 22)},
        {"the reader copies while the owner writes record 20", false, Numbers("lost", 5, 20) + Numbers("kept", 20, 22)},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        SharedStreamRecord shared;
        ASSERT_TRUE(shared.Mapped());
        constexpr std::uint32_t kMeetingWord = 2600;
        ASSERT_EQ(shared.PageStart(kMeetingWord), 4 * kMeetingRecordWords + 508) << "the ring's pages as described";
        StreamReader reader(shared.Record());
        DeviceStream(shared.Record()).Watch(600000000);  // longer than any run of the test
        PublishMeetingRecords(shared.Record(), 0, 16);
        // The side that stops at the page is a child process, the other side
        // this one, which so never runs a handler.
        int toFirst[2], toTurn[2];
        ASSERT_EQ(pipe(toFirst), 0);
        ASSERT_EQ(pipe(toTurn), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // 'g' from the handler at the page, or 'n' for never; then a
            // reader's takes.
            close(toFirst[1]);
            close(toTurn[0]);
            shared.CloseThePage(kMeetingWord, toTurn[1], toFirst[0]);
            std::string written;
            if (each.readerFirst) {
                written = TakeLine(reader);
            } else {
                PublishMeetingRecords(shared.Record(), 16, 22);
            }
            if (!shared.Reopen()) written = "n" + written;
            if (each.readerFirst) written += TakeLine(reader);
            for (std::size_t at = 0; at < written.size();) {
                const ssize_t count = write(toTurn[1], written.data() + at, written.size() - at);
                if (count <= 0) break;
                at += static_cast<std::size_t>(count);
            }
            _exit(0);
        }
        close(toFirst[0]);
        close(toTurn[1]);
        std::string takes;
        char byte = 0;
        const bool met = read(toTurn[0], &byte, 1) == 1 && byte == 'g';
        if (met) {
            if (each.readerFirst) {
                PublishMeetingRecords(shared.Record(), 16, 22);
            } else {
                takes = TakeLine(reader);
            }
            byte = 'd';
            EXPECT_EQ(write(toFirst[1], &byte, 1), 1);
        }
        close(toFirst[1]);
        char text[256];
        for (ssize_t count; (count = read(toTurn[0], text, sizeof text)) > 0;) takes.append(text, count);
        close(toTurn[0]);
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's end: " << status;
        if (!each.readerFirst) takes += TakeLine(reader);
        EXPECT_TRUE(met) << "they met at the page";
        EXPECT_EQ(takes, each.takes);
    }
}

// The card model publishes what its reads deliver, marked with the
// measurement that the panel's picture numbers.
TEST(StreamOfTheCard, HoldsTheValuesTheReadsDeliveredInBothModes) {
    for (const bool streaming : {false, true}) {
        CardOnTheBench bench("noise 0\nanalog 0 index\nanalog 1 constant -2.5\n");
        AreaStream& record = bench.Get().Device().StreamRecord();
        StreamReader reader(record);
        bench.Start({1, 0}, 1000.0, 0, streaming);
        const std::uint8_t measurement = static_cast<std::uint8_t>(bench.Get().Device().Picture().number);
        bench.Advance(50000);
        std::vector<std::int32_t> raw(100);
        std::vector<double> volts(100);
        std::uint32_t count = streaming ? 40 : 20;
        ASSERT_EQ(bench.Get().ReadAnalog(0, raw.data(), volts.data(), count), kSuccess);
        if (!streaming) {
            count = 20;
            ASSERT_EQ(bench.Get().ReadAnalog(1, raw.data(), volts.data(), count), kSuccess);
        }
        bool lost = false;
        std::vector<StreamBlock> blocks;
        reader.Take(blocks, lost);
        EXPECT_FALSE(lost);
        ASSERT_EQ(blocks.size(), 2u) << "streaming " << streaming;
        for (const StreamBlock& block : blocks) {
            EXPECT_EQ(block.measurement, measurement);
            EXPECT_EQ(block.firstSample, 0u);
            ASSERT_EQ(block.volts.size(), 20u);
            for (std::size_t index = 0; index < block.volts.size(); ++index) {
                EXPECT_EQ(block.volts[index], block.channel == 0 ? static_cast<double>(index) : -2.5);
            }
        }
        EXPECT_EQ(blocks[0].channel, streaming ? 1 : 0) << "in the order they were delivered";
    }
}

TEST(StreamOfTheCard, EveryMeasurementHasANumberOfItsOwn) {
    CardOnTheBench bench("noise 0\n");
    bench.Start({0}, 1000.0, 0, false);
    const std::uint32_t first = bench.Get().Device().Picture().number;
    ASSERT_EQ(bench.Get().StopMeasure(), kSuccess);
    ASSERT_EQ(bench.Get().StartMeasure(), kSuccess);
    EXPECT_EQ(bench.Get().Device().Picture().number, first + 1);
}

}  // namespace
