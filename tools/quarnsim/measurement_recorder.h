// The recorder of quarnsim record and of the page's record button: the
// values that the measuring program receives, taken from the card's
// published stream and written one column per analog input at the
// measurement's rate. It watches the card from its start, so that a
// measurement that starts later is recorded from its first value; one that
// runs already, from the next whole row. It ends when the seconds given are
// over, when the measurement ends (or another starts), or when stopped; a
// recorder that fell behind the stream ends at the gap and says so, so that
// no file has a silent gap.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "card_stream.h"
#include "device_control.h"
#include "record_file.h"
#include "stream_continuity.h"

class MeasurementRecorder {
public:
    enum class State { Waiting, Recording, Ended, Failed };

    // What the recording has done so far, for the panel's lines and page.
    struct Summary {
        State state = State::Waiting;
        std::string file;
        std::vector<int> inputs;
        double ratePerSecond = 0.0;
        std::uint64_t rows = 0;  // values written per input
        std::string program;
        std::uint32_t processId = 0;
        std::string outcome;  // why it ended, or what failed
        std::uint64_t Values() const { return rows * inputs.size(); }
    };

    // seconds: 0 for no end but the measurement's. Records what the reader
    // takes, which watches the stream from its making.
    MeasurementRecorder(std::unique_ptr<CardStreamReader> reader, std::string path, RecordFormat format,
                        double seconds);

    // The card as the panel sees it now: a measurement's start, its end.
    void Follow(const CardStatus& card);
    // Takes what the owner published and writes the whole rows.
    void Take();
    // Ends it now, the rows taken so far in the file.
    void Stop(const std::string& why);

    Summary Now() const;
    bool Done() const;
    // How long to wait between two takes: a quarter of the ring at the
    // measurement's rate, within 1 and 20 ms.
    double TakeEverySeconds() const;

private:
    void Start(const CardStatus& card);
    void TakeBlock(const StreamBlock& block);
    void WriteRows();
    void End(State state, const std::string& outcome);

    std::unique_ptr<CardStreamReader> reader_;
    std::string path_;
    RecordFormat format_;
    double seconds_;
    RecordFile file_;
    std::uint32_t measurement_ = 0;  // the number of the one recorded
    std::uint64_t rowLimit_ = 0;     // 0: none
    // Per input: the values taken, from the sample number; the row written next.
    struct Column {
        int input = 0;
        bool started = false;
        std::uint64_t firstSample = 0;
        std::deque<double> volts;
    };
    std::vector<Column> columns_;
    StreamContinuity continuity_;
    bool aligned_ = false;
    std::uint64_t nextRow_ = 0;
    std::vector<StreamBlock> taken_;    // the last take's blocks
    std::vector<StreamBlock> waiting_;  // kept while no measurement has been seen
    // The page's thread reads the summary while the recorder writes it.
    mutable std::atomic_flag summaryTaken_ = ATOMIC_FLAG_INIT;
    Summary summary_;
};

// "input 0", "each of inputs 0-3": the inputs of a recording as its lines name them.
std::string InputsText(const std::vector<int>& inputs);
