// The record button's recording on a thread: an end that does not come
// within its bound is an error line, not a hang, and the recording still
// ends once its thread is free again. The thread is held in a look at the
// card that returns only when the test lets it, so the bound is reached
// whatever the machine's speed.
#include "background_recording.h"

#include <gtest/gtest.h>

#include <future>

#include "device_area.h"

namespace {

// Lets the held look return when it goes, before the recording waits for
// its thread: a failed check never leaves the test hanging.
class Release {
public:
    explicit Release(std::promise<void>& promise) : promise_(promise) {}
    ~Release() { Now(); }
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    void Now() {
        if (!done_) promise_.set_value();
        done_ = true;
    }

private:
    std::promise<void>& promise_;
    bool done_ = false;
};

TEST(BackgroundRecording, AnEndThatDoesNotComeWithinItsBoundIsAnErrorLineAndTheNextEndEndsIt) {
    AreaStream record{};
    PrivateFile file;
    std::string error;
    ASSERT_TRUE(file.Make("recording.csv", error)) << error;
    std::promise<void> looked, letGo;
    std::atomic<bool> lookedOnce{false};
    const std::shared_future<void> let = letGo.get_future().share();
    BackgroundRecording recording(std::make_unique<CardStreamReader>(record), file.Path(), RecordFormat::Csv,
                                  [&](CardStatus& card) {
                                      card = CardStatus{};
                                      if (!lookedOnce.exchange(true)) looked.set_value();
                                      let.wait();
                                      return true;
                                  });
    Release release(letGo);
    ASSERT_EQ(looked.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);

    EXPECT_FALSE(recording.End(std::chrono::milliseconds(50), error));
    EXPECT_EQ(error,
              "the recording did not end within 50 ms: it has been told to stop, and its file keeps what it had "
              "written");
    release.Now();
    error.clear();
    EXPECT_TRUE(recording.End(kRecordingEndBound, error)) << error;
    EXPECT_EQ(recording.Now().state, MeasurementRecorder::State::Ended);
    EXPECT_EQ(recording.Now().outcome, "stopped on the page");
}

}  // namespace
