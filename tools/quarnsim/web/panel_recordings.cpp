/*
 * Records a card into a private file on the server and hands that file to the browser when the
 * recording is stopped. Start checks the request, makes the file and a stream reader, and keeps
 * the running recording in recordings_ under its card's id. Stop ends it, takes it out of the map
 * and streams the file as the answer. recordingsLock_ guards the map, while shared_.lock guards
 * the use of the control.
 */
#include "panel_recordings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "panel_json.h"
#include "record.h"

// The formats the page offers, by the name it sends.
struct DownloadFormat {
    const char* name;
    RecordFormat format;
    const char* extension;
    const char* contentType;
};

namespace {

// PageRecording keeps a pointer to an entry here, which holds good as the table lives as long as
// the program.
constexpr DownloadFormat kDownloadFormats[] = {{"csv", RecordFormat::Csv, ".csv", "text/csv; charset=utf-8"},
                                               {"wav", RecordFormat::Wav, ".wav", "audio/wav"},
                                               {"flac", RecordFormat::Flac, ".flac", "audio/flac"}};

}  // namespace

void PanelRecordings::Start(const httplib::Request& request, httplib::Response& response) {
    std::int32_t cardId = 0;
    if (!ChangedCard(shared_, request, response, cardId)) return;
    const std::string formatName = request.get_param_value("format");
    PageRecording recording;
    for (const DownloadFormat& each : kDownloadFormats) {
        if (formatName == each.name) recording.format = &each;
    }
    if (recording.format == nullptr) {
        return AnswerJson(response, kBadRequest, "{\"error\":\"record needs a format: csv, wav or flac\"}");
    }
    if (recording.format->format != RecordFormat::Csv && !WritesSoundFiles()) {
        return AnswerJson(response, kRefused,
                          "{\"error\":\"this quarnsim writes CSV only (built without libsndfile)\"}");
    }
    const std::string card = std::to_string(cardId);
    // Held until the recording is in the map, so that two starts for one card cannot both find it
    // free.
    const std::lock_guard<std::mutex> lock(recordingsLock_);
    if (recordings_.count(cardId) != 0) {
        return AnswerJson(response, kConflict,
                          "{\"error\":\"card " + card + " is being recorded already: stop that recording first\"}");
    }
    std::string error;
    recording.file = std::make_shared<PrivateFile>();
    std::unique_ptr<CardStreamReader> reader;
    if (recording.file->Make(std::string("recording") + recording.format->extension, error)) {
        // Watching from now on, as the recording starts.
        const std::lock_guard<std::mutex> controlLock(shared_.lock);
        reader = shared_.control.ReadStream(cardId);
    }
    // Also reached when the file could not be made, as the reader is then never asked for. Nothing
    // has entered the map yet, so the card stays free for another start.
    if (reader == nullptr) {
        return AnswerJson(response, 500, "{\"error\":" + JsonString("cannot record: " + error) + "}");
    }
    // The function looks the card up anew at each call and returns false when no card has that id.
    // It holds this object's address, so the object must outlive its recordings.
    recording.run = std::make_unique<BackgroundRecording>(
        std::move(reader), recording.file->Path(), recording.format->format, [this, cardId](CardStatus& found) {
            const std::lock_guard<std::mutex> controlLock(shared_.lock);
            for (const CardStatus& each : shared_.control.Status().cards) {
                if (each.cardId == cardId) {
                    found = each;
                    return true;
                }
            }
            return false;
        });
    recordings_.emplace(cardId, std::move(recording));
    AnswerJson(response, 200,
               "{\"message\":\"recording card " + card + " as " + formatName + ": stop to save the file\"}");
}

void PanelRecordings::Stop(const httplib::Request& request, httplib::Response& response) {
    std::int32_t cardId = 0;
    if (!ChangedCard(shared_, request, response, cardId)) return;
    const std::string card = std::to_string(cardId);
    PageRecording recording;
    {
        const std::lock_guard<std::mutex> lock(recordingsLock_);
        const auto found = recordings_.find(cardId);
        if (found == recordings_.end()) {
            return AnswerJson(response, kConflict, "{\"error\":\"no recording of card " + card + " runs\"}");
        }
        std::string error;
        if (!found->second.run->End(kRecordingEndBound, error)) {
            // Kept: a second start is still refused, and the next stop tries again.
            return AnswerJson(response, kNotEnded, "{\"error\":" + JsonString(error) + "}");
        }
        // Out of the map, the recording belongs to this call alone: the lock can go, and the card
        // can be recorded again while the file is still being sent.
        recording = std::move(found->second);
        recordings_.erase(found);
    }
    // The summary is taken before the reset destroys the run, and the reset comes before the file
    // is opened below, so that the file is closed when its size is read.
    MeasurementRecorder::Summary summary = recording.run->Now();
    recording.run.reset();
    // The browser names the file; the server's own path stays out of what it says.
    const std::string download = "quarnsim-card" + card + recording.format->extension;
    summary.file = download;
    std::string outcome = RecordOutcomeLine(summary);
    for (std::size_t at; (at = outcome.find(recording.file->Path())) != std::string::npos;) {
        outcome.replace(at, recording.file->Path().size(), download);
    }
    // A header's value: a program's name is another process's text.
    for (char& character : outcome) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) character = ' ';
    }
    auto file = std::make_shared<std::ifstream>(recording.file->Path(), std::ios::binary);
    std::error_code failure;
    const std::uintmax_t size = std::filesystem::file_size(recording.file->Path(), failure);
    // With no rows there is nothing to save, so the page gets the outcome as an error.
    if (summary.rows == 0 || !*file || failure) {
        return AnswerJson(response, kRefused, "{\"error\":" + JsonString(outcome) + "}");
    }
    response.set_header("Content-Disposition", "attachment; filename=\"" + download + "\"");
    response.set_header("X-Quarnsim-Recording", outcome);
    response.set_header("Cache-Control", "no-store");
    // The file goes as it is read; it and its folder are removed once sent (or the page has gone).
    std::shared_ptr<PrivateFile> owned = recording.file;
    response.set_content_provider(
        static_cast<std::size_t>(size), recording.format->contentType,
        [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char chunk[65536];
            // A read cut short by the file's end sets the fail bit, and seekg would then do
            // nothing.
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            // At most 64 KiB a call: the server asks again from the next offset until the whole
            // size is sent, so a file of 150000 bytes takes three calls.
            file->read(chunk, static_cast<std::streamsize>(std::min(length, sizeof chunk)));
            const std::streamsize read = file->gcount();
            // Returning false breaks the download off, when the file yields nothing or the sink
            // takes no more.
            return read > 0 && sink.write(chunk, static_cast<std::size_t>(read));
        },
        [owned, file](bool) { file->close(); });
}
