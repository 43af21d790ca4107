/*
 * Runs the post-processing conversions behind a progress view: one selected file, or every data
 * file that Find_data_files lists under a folder. ConvertFile copies each input into a private
 * temporary folder in blocks, picks a converter from the extension and runs it on the copy, then
 * decides whether the original may be deleted by comparing its size and time of change before and
 * after. Counts and notes gathered across ConvertFile calls are cleared by startRun and reported
 * by outcome at the run's end. The per-file progress range comes from the caller, so a folder run
 * splits 0 to 98 among its files.
 */
#include "conversion/PostProcessRun.h"

#include "conversion/AccelerometerFile.h"
#include "conversion/CanLogFile.h"
#include "conversion/CollectedMessages.h"
#include "conversion/CsvOutputFile.h"
#include "conversion/FileKind.h"
#include "conversion/RecordCsvConverter.h"
#include "conversion/StdioFile.h"
#include "platform/Dialogs.h"
#include "platform/FileUtils.h"
#include "platform/FileWriters.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace qalvo {

namespace {

std::string withSlash(std::string path)
{
    // An empty path becomes "/", so a blank folder setting ends up pointing at the root.
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

bool isFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A folder of our own under the temporary folder, removed with its files.
class PrivateTemp {
public:
    // mkdtemp replaces the trailing XXXXXX in place; on failure path_ stays empty, which callers
    // test and the destructor skips.
    explicit PrivateTemp(const std::string& parent)
    {
        std::string pattern = withSlash(parent) + "qalvo-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = withSlash(pattern);
    }
    // Removes the folder with the input's copy on every return path of ConvertFile, including
    // failures and cancels.
    ~PrivateTemp()
    {
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    PrivateTemp(const PrivateTemp&) = delete;
    PrivateTemp& operator=(const PrivateTemp&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The dialog's share of one file: copying its input takes the first third,
// converting the rest.
class FileProgress : public ConversionProgress {
public:
    FileProgress(PostProcessView& view, int from, int to, const std::string& message)
        : view_(view), from_(from), to_(to), message_(message)
    {
    }
    void copying(bool on) { copying_ = on; }
    // Copying fills the first third of the range and converting the other two. For from 0 and to
    // 98, third is 32.67: copying half done shows 16, converting half done shows 32.67 + 32.67 =
    // 65. An empty range or zero total just shows `from`.
    bool Update(uint64_t done, uint64_t total) override
    {
        if (to_ <= from_ || total == 0)
            return view_.updateProgress(from_, message_);
        const double third = (to_ - from_) / 3.0;
        // done is clamped so a file that grew past the size taken at the start never pushes past
        // its share.
        const double part = double(std::min(done, total)) / double(total);
        const double at = copying_ ? from_ + third * part : from_ + third + 2 * third * part;
        return view_.updateProgress(int(at), message_);
    }

private:
    PostProcessView& view_;
    int from_, to_;
    std::string message_;
    bool copying_ = false;
};

} // namespace

PostProcessConverters PostProcessConverters::Make(OBDData& registry, CanFrameChooser* chooser,
                                                  std::function<std::string()> rate)
{
    PostProcessConverters c;
    // The registry is captured by reference and must outlive the converters; rate is asked anew
    // for each file, and without one the record converter gets "0".
    c.record = [&registry, chooser, rate](const std::string& in, const std::string& out, ConversionReport& report) {
        return ConvertRecordFile(in, out, rate ? rate() : std::string("0"), false, registry, chooser, &report);
    };
    c.acc = [](const std::string& in, const std::string& out, ConversionReport& report) {
        return ConvertAccFile(in, out, &report);
    };
    c.log = [&registry](const std::string& in, const std::string& out, ConversionReport& report) {
        return ConvertLogFile(in, out, registry, &report);
    };
    return c;
}

PostProcessRun::PostProcessRun(const PostProcessConverters& converters, PostProcessView& view)
    : converters_(converters), view_(view)
{
}

std::string PostProcessRun::TempFolder()
{
    // Only non-empty variables count; with neither set, the "Path" setting is used, and an empty
    // setting yields "/".
    for (const char* name : {"TMP", "TEMP"}) {
        const char* v = std::getenv(name);
        if (v && *v)
            return withSlash(v);
    }
    return withSlash(Get_registry_value("Path"));
}

void PostProcessRun::SplitPath(const std::string& path, std::string& folder, std::string& base, std::string& ext)
{
    // Only the last "/" and, in the name after it, the last "." split: "/a/b/x.tar.qrd" gives
    // folder "/a/b/", base "x.tar" and ext "qrd"; "noext" gives an empty folder and ext.
    const size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    base = dot == std::string::npos ? name : name.substr(0, dot);
    ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

PostProcessRun::FileState PostProcessRun::stateOf(const std::string& path)
{
    FileState s;
    struct stat st;
    // A path that cannot be stat'ed leaves known false, and FileState's == needs both sides known,
    // so it never matches and keptInput keeps the file.
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.known = true;
    s.size = uint64_t(st.st_size);
    s.seconds = int64_t(st.st_mtim.tv_sec);
    s.nanoseconds = int64_t(st.st_mtim.tv_nsec);
    return s;
}

namespace {

// A problem that names the file stands alone; else the file comes first.
std::string namedLine(const std::string& input, const std::string& text)
{
    // A text that already contains the input path is kept as is, so the path is not named twice.
    return text.find(input) != std::string::npos ? text : input + ": " + text;
}

} // namespace

bool PostProcessRun::ConvertFile(const std::string& input, const std::string& outputFolder, bool deleteInput,
                                 int from, int to, const std::string& message)
{
    // Reset first so that a skip or a failure never leaves the previous file's cancel standing for
    // ProcessFolder to see.
    cancelled_ = false;
    std::string folder, base, ext;
    SplitPath(input, folder, base, ext);
    const std::string outputName = OutputNameOf(base, ext);
    // An unknown extension returns false without a note or a count.
    if (outputName.empty())
        return false;
    const std::string output = withSlash(outputFolder) + outputName;
    // The converters see a copy of the input: the output name is checked
    // against the recording itself, before anything is written.
    if (CsvOutputFile::SameFile(input, output)) {
        noteFailure(input, "the output " + output + " is the input file itself; it is not converted");
        return false;
    }
    std::error_code ec;
    if (fs::exists(output, ec) &&
        !dialogs().Question("Output file " + output + " exists, are you sure you want to overwrite it?",
                            "Confirm Overwrite")) {
        // A declined overwrite is counted as kept, not as failed.
        ++skipped_;
        return false;
    }

    PrivateTemp temp(TempFolder());
    if (temp.path().empty()) {
        noteFailure(input, "unable to create a temporary folder in " + TempFolder() + ": " + std::strerror(errno));
        return false;
    }
    const std::string tempInput = temp.path() + base + "-temp." + ext;
    FileProgress progress(view_, from, to, message);
    progress.copying(true);
    // The state of the recording when its copy began: a copy that a card
    // reader or the logger is still writing shows as a change.
    const FileState before = stateOf(input);
    uint64_t copied = 0;
    if (!copyInput(input, tempInput, progress, copied))
        return false;
    progress.copying(false);

    view_.busy(true);
    ConversionReport report;
    report.progress = &progress;
    report.inputName = input;
    bool result = false;
    std::string shown;
    {
        CollectedMessages messages(true);
        const FileKind kind = FileKindOf(ext);
        // Any kind other than Record or Accelerometer goes to the log converter; an empty
        // converter leaves result false.
        const auto& convert = kind == FileKind::Record ? converters_.record
                              : kind == FileKind::Accelerometer ? converters_.acc
                                                                : converters_.log;
        if (convert)
            result = convert(tempInput, output, report);
        // Messages raised during conversion are taken as text here: with a failure they become the
        // reason, with success a warning that also keeps the input.
        shown = messages.text();
    }
    view_.busy(false);
    cancelled_ = report.cancelled;
    if (cancelled_)
        return false;
    if (!result) {
        // The reason is the converter's problem, else its collected messages, else a plain "not
        // converted".
        noteFailure(input, !report.problem.empty() ? report.problem : !shown.empty() ? shown : "not converted");
        return false;
    }
    ++converted_;
    if (!shown.empty())
        notes_.push_back(namedLine(input, "Warning: " + shown));

    // The converter returns true only once the output is whole, synced and
    // in place; the recording goes only when the output is all of it.
    if (deleteInput) {
        const std::string kept = keptInput(input, before, copied, !shown.empty());
        if (!kept.empty())
            notes_.push_back(input + " was not deleted: " + kept);
        else if (!fs::remove(input, ec) || ec)
            notes_.push_back(input + " could not be deleted: " + (ec ? ec.message() : std::string("it is gone")) +
                             ".");
    }
    return true;
}

std::string PostProcessRun::keptInput(const std::string& input, const FileState& before, uint64_t copied,
                                      bool warned) const
{
    const char* again = "; convert it again once it is complete.";
    // Checks run in order and the first one that applies is the reason given: warning, change or
    // size mismatch with the copy, an open writer, then a recent change.
    if (warned)
        return "its conversion drew a warning.";
    const FileState after = stateOf(input);
    // copied is the byte count actually read, so a file that grew after its last block was read
    // differs from its final size here.
    if (!(before == after) || after.size != copied)
        return std::string("it changed while it was converted (it may still be being written)") + again;
    switch (WritersOf(input)) {
    case FileWriters::Some:
        return std::string("another program has it open for writing (it may still be being recorded)") + again;
    case FileWriters::Unknown:
        return "whether another program is still writing it cannot be told here.";
    case FileWriters::None:
        break;
    }
    // A writer that opens the file anew for each record, or one the look
    // above cannot see, still shows in the time of its last change.
    using namespace std::chrono;
    const auto changed = seconds(after.seconds) + nanoseconds(after.nanoseconds);
    const auto age = system_clock::now().time_since_epoch() - changed;
    // The window is symmetric, so a time of change in the future (a clock set ahead) also keeps
    // the file; with kSettleTime 5 s, a change 3 s ago keeps it.
    if (age < kSettleTime && age > -kSettleTime)
        return "it changed less than " + std::to_string(kSettleTime.count()) +
               " seconds ago (it may still be being written)" + again;
    return std::string();
}

void PostProcessRun::noteFailure(const std::string& input, const std::string& why)
{
    ++failed_;
    notes_.push_back(namedLine(input, why));
}

bool PostProcessRun::copyInput(const std::string& input, const std::string& copy, ConversionProgress& progress,
                               uint64_t& copied)
{
    // In blocks, so that a large file from a slow card shows its progress and can be cancelled.
    StdioFile from(std::fopen(input.c_str(), "rb"));
    if (!from) {
        // errno is read before any other library call can overwrite it.
        noteFailure(input, std::string("unable to read it: ") + std::strerror(errno));
        return false;
    }
    StdioFile to(std::fopen(copy.c_str(), "wb"));
    if (!to) {
        noteFailure(input, "unable to write its temporary copy " + copy + ": " + std::strerror(errno));
        return false;
    }
    const uint64_t total = FileSize(input);
    // Blocks of 1 MiB; total is the size at open time, and FileProgress clamps if more is read.
    std::vector<char> block(1 << 20);
    copied = 0;
    size_t n;
    while ((n = std::fread(block.data(), 1, block.size(), from.get())) > 0) {
        if (std::fwrite(block.data(), 1, n, to.get()) != n) {
            noteFailure(input, "unable to write its temporary copy " + copy + ": " + std::strerror(errno));
            return false;
        }
        copied += n;
        if (!progress.Update(copied, total)) {
            // A cancel notes no failure; ConvertFile and the folder loop stop on cancelled_.
            cancelled_ = true;
            return false;
        }
    }
    if (std::ferror(from.get())) {
        noteFailure(input, std::string("unable to read it: ") + std::strerror(errno));
        return false;
    }
    // Flushing here surfaces buffered write errors before the converter opens the copy.
    if (std::fflush(to.get()) != 0 || std::ferror(to.get())) {
        noteFailure(input, "unable to write its temporary copy " + copy + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

std::string PostProcessRun::outcome() const
{
    constexpr size_t kListed = 12;  // the rest are counted, so that the box fits a screen
    std::string text;
    // Each note starts with "\n"; 15 notes give 12 lines and "... and 3 more.".
    for (size_t i = 0; i < notes_.size() && i < kListed; ++i)
        text += "\n" + notes_[i];
    if (notes_.size() > kListed)
        text += "\n... and " + std::to_string(notes_.size() - kListed) + " more.";
    // The extra "\n" leaves an empty line between the headline and the notes.
    return text.empty() ? text : "\n" + text;
}

void PostProcessRun::startRun()
{
    notes_.clear();
    converted_ = failed_ = skipped_ = 0;
}

std::string PostProcessRun::outputFolderFor(const std::string& inputFolder, const PostProcessOptions& options) const
{
    return options.sameLocation ? inputFolder : withSlash(options.outputFolder);
}

void PostProcessRun::storeSavePath(const PostProcessOptions& options) const
{
    // Only a chosen output folder is remembered; writing beside the input leaves the setting
    // alone.
    if (!options.sameLocation)
        Set_registry_value("SavePath", options.outputFolder);
}

bool PostProcessRun::usable(const PostProcessOptions& options)
{
    // Blank text, or digits only between leading and trailing spaces or tabs, is accepted.
    if (RecordCsvConverter::IsRateText(options.rate))
        return true;
    dialogs().Message("The output rate \"" + options.rate +
                          "\" is no number of milliseconds: write it with digits only (0: every record).",
                      "Error", DialogIcon::Error);
    return false;
}

bool PostProcessRun::ProcessSingleFile(const std::string& selected, const PostProcessOptions& options)
{
    if (!usable(options))
        return false;
    if (!isFile(selected)) {
        dialogs().Message(selected + " is not a file.", "Error", DialogIcon::Error);
        return false;
    }
    startRun();
    std::string folder, base, ext;
    SplitPath(selected, folder, base, ext);
    view_.beginProgress();
    view_.updateProgress(0, base + "." + ext);
    // Progress stops at 98 so that 99 is left for "Done!".
    const bool result =
        ConvertFile(selected, outputFolderFor(folder, options), options.deleteInput, 0, 98, base + "." + ext);
    view_.updateProgress(99, "Done!");
    // No pause after a single file, unlike a completed folder run.
    view_.endProgress(false);
    storeSavePath(options);
    if (result)
        dialogs().Message("Processing complete." + outcome(), "Complete");
    else
        dialogs().Message("Processing Aborted." + outcome(), "Aborted");
    return result;
}

void PostProcessRun::ProcessFolder(const std::string& selected, const PostProcessOptions& options)
{
    if (!usable(options))
        return;
    if (isFile(selected)) {
        dialogs().Message(selected + " is not a directory.", "Error", DialogIcon::Error);
        return;
    }
    // Entries of the list are appended to this folder, and each file's own folder is split back
    // out, so with sameLocation each output lands beside its input.
    const std::string folder = withSlash(selected);
    const std::vector<std::string> list = Find_data_files(folder);
    if (list.empty()) {
        dialogs().Message("No *.qrd, *.ACC or *.LOG files found in selected directory.", "Error", DialogIcon::Error);
        return;
    }
    startRun();
    view_.beginProgress();
    const size_t n = list.size();
    for (size_t i = 0; i < n; ++i) {
        // With 3 files the shares are 0 to 33, 33 to 66 and 66 to 100, the last capped at 98.
        const int from = int(i * 100 / n), to = int((i + 1) * 100 / n);
        if (!view_.updateProgress(from, list[i])) {
            cancelled_ = true;
            break;
        }
        const std::string input = folder + list[i];
        std::string inputFolder, base, ext;
        SplitPath(input, inputFolder, base, ext);
        ConvertFile(input, outputFolderFor(inputFolder, options), options.deleteInput, from, std::min(to, 98),
                    list[i]);
        // Only a cancel stops the loop; failed and skipped files are counted and the next file
        // goes on.
        if (cancelled_)
            break;
    }
    const bool cancelled = cancelled_;
    view_.updateProgress(99, "Done!");
    // The one-second pause is only for a run that was not cancelled.
    view_.endProgress(!cancelled);
    storeSavePath(options);
    std::string counts = std::to_string(converted_) + " converted, " + std::to_string(failed_) + " failed";
    if (skipped_ > 0)
        counts += ", " + std::to_string(skipped_) + " kept as they were";
    if (cancelled)
        dialogs().Message("Processing Aborted. " + counts + "." + outcome(), "Aborted");
    else
        dialogs().Message("Processed " + std::to_string(n) + " files: " + counts + "." + outcome(), "Complete");
}

} // namespace qalvo
