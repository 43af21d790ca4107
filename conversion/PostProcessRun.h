#pragma once
// The runs of the post-processing window without its controls: one selected
// file, or every recorded file below a selected folder. Each converter reads
// a copy of its input in a private temporary folder and puts its output in
// place only when it is whole; the recording itself is never written to.
#include "conversion/ConversionReport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qalvo {

// What a run shows while it works; the window implements it with a progress
// dialog and the busy cursor.
class PostProcessView {
public:
    virtual ~PostProcessView() = default;
    // A progress dialog "Processing...", "Please wait.", maximum 100, with a
    // button that cancels the run.
    virtual void beginProgress() = 0;
    // False once the user asked to cancel.
    virtual bool updateProgress(int value, const std::string& message) = 0;
    // Ends the dialog, after a pause of one second when `pause`.
    virtual void endProgress(bool pause) = 0;
    virtual void busy(bool on) = 0;
};

class CanFrameChooser;
class OBDData;

struct PostProcessConverters {
    using Converter = std::function<bool(const std::string& input, const std::string& output, ConversionReport&)>;
    Converter record;
    Converter acc;
    Converter log;

    // The converters of the three kinds over the registry; the record
    // converter asks `chooser` (may be null) and takes the rate text from
    // `rate` for each file.
    static PostProcessConverters Make(OBDData& registry, CanFrameChooser* chooser,
                                      std::function<std::string()> rate);
};

struct PostProcessOptions {
    bool sameLocation = true;  // write beside the input, else into outputFolder
    std::string outputFolder;  // the picker's folder
    bool deleteInput = false;
    std::string rate = "0";    // the rate box's text, which the record converter reads
};

class PostProcessRun {
public:
    PostProcessRun(const PostProcessConverters& converters, PostProcessView& view);

    // TMP, else TEMP, else the "Path" setting; with a final "/".
    static std::string TempFolder();
    // Splits a path into folder (with "/"), base and extension.
    static void SplitPath(const std::string& path, std::string& folder, std::string& base, std::string& ext);

    // Converts one file into `outputFolder` (which ends with "/"); false when
    // skipped (existing output kept, unknown extension, output that is the
    // input), failed or cancelled. When asked, the input is deleted only
    // after its output was written whole, synced and put in place, and only
    // when it is still the file that was copied (same size and time of
    // change), its conversion drew no warning, no program has it open for
    // writing and it did not change within kSettleTime. What failed, what
    // warned and what was kept is noted for the run's end message, naming
    // the file and the reason.
    // The progress dialog goes from `from` to `to` on the way, with `message`.
    bool ConvertFile(const std::string& input, const std::string& outputFolder, bool deleteInput, int from = 0,
                     int to = 0, const std::string& message = std::string());
    // True when the user cancelled the run during the last file.
    bool cancelled() const { return cancelled_; }

    // The two runs, with their messages: the end message counts the files
    // converted and failed and names each failure with its reason.
    bool ProcessSingleFile(const std::string& selected, const PostProcessOptions& options);
    void ProcessFolder(const std::string& selected, const PostProcessOptions& options);

    // A recording whose last change is more recent than this may still be
    // being written, by a writer that opens it anew for each record.
    static constexpr std::chrono::seconds kSettleTime{5};

private:
    // What tells whether a file changed: a copy still being written grows or
    // is touched.
    struct FileState {
        bool known = false;
        uint64_t size = 0;
        int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const FileState& o) const
        {
            return known && o.known && size == o.size && seconds == o.seconds && nanoseconds == o.nanoseconds;
        }
    };
    static FileState stateOf(const std::string& path);
    // Why the converted `input` is kept rather than deleted; empty to delete it.
    std::string keptInput(const std::string& input, const FileState& before, uint64_t copied, bool warned) const;
    // False, having said why, when the run cannot start with these options.
    static bool usable(const PostProcessOptions& options);
    std::string outputFolderFor(const std::string& inputFolder, const PostProcessOptions& options) const;
    void storeSavePath(const PostProcessOptions& options) const;

    bool copyInput(const std::string& input, const std::string& copy, ConversionProgress& progress,
                   uint64_t& copied);
    void noteFailure(const std::string& input, const std::string& why);
    void startRun();
    // The notes of the run, one a line, after an empty line; empty without any.
    std::string outcome() const;

    PostProcessConverters converters_;
    PostProcessView& view_;
    bool cancelled_ = false;
    unsigned converted_ = 0, failed_ = 0, skipped_ = 0;
    std::vector<std::string> notes_;
};

} // namespace qalvo
