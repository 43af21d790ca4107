#pragma once
// The runs of the post-processing window without its controls: one selected
// file, or every recorded file below a selected folder, each converted
// through a private temporary folder so that only a complete result reaches
// the output name and the recording itself is never written to.
#include <functional>
#include <string>
#include <vector>

namespace qalvo {

// What a run shows while it works; the window implements it with a progress
// dialog and the busy cursor.
class PostProcessView {
public:
    virtual ~PostProcessView() = default;
    // A progress dialog "Processing...", "Please wait.", maximum 100.
    virtual void beginProgress() = 0;
    virtual void updateProgress(int value, const std::string& message) = 0;
    // Ends the dialog, after a pause of one second when `pause`.
    virtual void endProgress(bool pause) = 0;
    virtual void busy(bool on) = 0;
};

struct PostProcessConverters {
    std::function<bool(const std::string& input, const std::string& output)> record;
    std::function<bool(const std::string& input, const std::string& output)> acc;
    std::function<bool(const std::string& input, const std::string& output)> log;
};

struct PostProcessOptions {
    bool sameLocation = true;  // write beside the input, else into outputFolder
    std::string outputFolder;  // the picker's folder
    bool deleteInput = false;
};

class PostProcessRun {
public:
    PostProcessRun(const PostProcessConverters& converters, PostProcessView& view);

    // base + ".csv", "ACC.csv" or "LOG.csv" by the extension (any case); empty for any other.
    static std::string OutputName(const std::string& base, const std::string& ext);
    // TMP, else TEMP, else the "Path" setting; with a final "/".
    static std::string TempFolder();
    // Splits a path into folder (with "/"), base and extension.
    static void SplitPath(const std::string& path, std::string& folder, std::string& base, std::string& ext);

    // Converts one file into `outputFolder` (which ends with "/"); false when
    // skipped (existing output kept, unknown extension) or failed. The input
    // is deleted only after its output was written, when asked.
    bool ConvertFile(const std::string& input, const std::string& outputFolder, bool deleteInput);

    // The two runs, with their messages.
    bool ProcessSingleFile(const std::string& selected, const PostProcessOptions& options);
    void ProcessFolder(const std::string& selected, const PostProcessOptions& options);

private:
    std::string outputFolderFor(const std::string& inputFolder, const PostProcessOptions& options) const;
    void storeSavePath(const PostProcessOptions& options) const;

    PostProcessConverters converters_;
    PostProcessView& view_;
};

} // namespace qalvo
