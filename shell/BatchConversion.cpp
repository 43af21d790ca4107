/*
 * Runs the command-line conversion. RunBatchConversion walks the arguments in order: switches set
 * the rate or load CAN databases, and every other argument goes to a Walk. The Walk splits each
 * argument into input, output and kind, then calls the matching BatchTargets converter.
 * RegistryBatchTargets routes those calls to the conversion functions along with the parameter
 * registry. Each file's converter messages are collected and written to the message stream, and an
 * optional progress line is wiped before them. The Walk counts converted, failed, skipped and
 * warned files, refuses an output that an earlier file wrote, and turns the counts into the exit
 * status in finish.
 */
#include "shell/BatchConversion.h"

#include "conversion/AccelerometerFile.h"
#include "conversion/CollectedMessages.h"
#include "conversion/CanLogFile.h"
#include "conversion/RecordCsvConverter.h"
#include "parameters/OBDData.h"
#include "platform/Dialogs.h"
#include "shell/AppStartup.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <utility>

#ifndef QALVO_VERSION
// Without a version supplied by the build, --version prints "qalvosuite unknown".
#define QALVO_VERSION "unknown"
#endif

namespace qalvo {

// Each load and conversion forwards either to the registry's own routine or to the namespace-level
// conversion function of the same name.
int RegistryBatchTargets::loadCan1Database(const std::string& path)
{
    return registry_.loadCan1Database(path, false);
}

int RegistryBatchTargets::loadCan2Database(const std::string& path)
{
    return registry_.loadCan2Database(path, false);
}

bool RegistryBatchTargets::ConvertRecordFile(const std::string& input, const std::string& output,
                                             const std::string& rate, bool quiet, ConversionReport& report)
{
    // A batch run has no window: a file that needs the CAN message chooser is
    // reported and skipped.
    return qalvo::ConvertRecordFile(input, output, rate, quiet, registry_, nullptr, &report);
}

bool RegistryBatchTargets::ConvertAccFile(const std::string& input, const std::string& output,
                                          ConversionReport& report)
{
    return qalvo::ConvertAccFile(input, output, &report);
}

bool RegistryBatchTargets::ConvertLogFile(const std::string& input, const std::string& output,
                                          ConversionReport& report)
{
    return qalvo::ConvertLogFile(input, output, registry_, &report);
}

// Printed after each usage error and at the head of the help text.
const char* const kBatchUsage =
    "usage: qalvosuite [-r<rate>] [-d1 <can1.dbc>] [-d2 <can2.dbc>] [--] file.qrd in.ACC}out.csv ...";

// The numbers in parentheses are each status modulo 256, as a shell sees it: -1000 + 4 × 256 = 24,
// and -2 gives 254.
std::string BatchHelpText()
{
    return std::string(kBatchUsage) +
           "\n"
           "\n"
           "Converts the logger's recorded files (.qrd, .ACC, .LOG) to CSV files without a window.\n"
           "  -r<rate>        output rate in milliseconds per row for the files after it (0: every record)\n"
           "  -d1 <file.dbc>  load a CAN database for bus 1; -d2 for bus 2\n"
           "  --              the arguments after it are files, also those beginning with -\n"
           "  input}output    name the output file; else trip.qrd gives trip.csv, trip.ACC tripACC.csv,\n"
           "                  trip.LOG tripLOG.csv\n"
           "  --help          this text;  --version  the version\n"
           "Without arguments it starts the tray program; a single -d switch starts it with full debug output.\n"
           "\n"
           "Exit status (a shell sees the low 8 bits):\n"
           "  0      every file converted; the tray program: Quit was chosen\n"
           "  -2     (254) a file failed or was skipped (also an output an earlier file wrote); standard error names it\n"
           "  -3     (253) every file converted, but one with a warning\n"
           "  -1     (255) an argument without \".\", a rate that is no number, or no file to convert;\n"
           "               the tray program: another one runs for this user\n"
           "  -2001  (47)  a -d switch that is not -d1 or -d2 followed by a file\n"
           "  -2002  (46)  a CAN database did not load\n"
           "  -1000  (24)  no settings file, one that cannot be read, or no SavePath setting\n"
           "  -1001  (23)  SavePath is no folder and the choice of one was cancelled\n"
           "  -1100  (180) no Path setting\n"
           "  -3000  (72)  a parameter table file failed its decipher check\n"
           "  -3001  (71)  a parameter table file has a bad line\n"
           "  -3002  (70)  a parameter table file names a decoder that does not exist\n"
           "  -3003  (69)  a parameter table file cannot be read (standard error names it), or their folder is missing\n"
           "  127    (127) the tray program (qalvosuite-tray beside qalvosuite) could not be started\n";
}

std::string BatchVersionText()
{
    return std::string("qalvosuite ") + QALVO_VERSION;
}

namespace {

bool startsWith(const std::string& text, const char* head)
{
    return text.rfind(head, 0) == 0;
}

// "qalvosuite: file: 42%" on one line, written over as the file goes on and
// wiped before anything else is said.
class ProgressLine : public ConversionProgress {
public:
    ProgressLine(std::ostream& out, const std::string& file) : out_(out), file_(file) {}
    // Destroying the line wipes it, so leaving its scope clears the terminal for the next message.
    ~ProgressLine() override { wipe(); }
    // A total of 0 counts as 100%; done is capped at total, so 250 of 200 shows 100% and 50 of 200
    // shows 25%.
    bool Update(uint64_t done, uint64_t total) override
    {
        const unsigned percent = total == 0 ? 100u : unsigned(std::min<uint64_t>(done, total) * 100 / total);
        // The line is redrawn only when the whole percentage changes, not on every call.
        if (shown_ && percent == percent_)
            return true;
        const std::string line = "qalvosuite: " + file_ + ": " + std::to_string(percent) + "%";
        out_ << '\r' << line << std::flush;
        // The widest line is remembered so that wipe can blank all of it.
        width_ = std::max(width_, line.size());
        shown_ = true;
        percent_ = percent;
        return true;
    }
    void wipe()
    {
        if (shown_)
            out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        shown_ = false;
    }

private:
    std::ostream& out_;
    std::string file_;
    size_t width_ = 0;
    unsigned percent_ = 0;
    bool shown_ = false;
};

// The outputs this run has written, by full path and, once they exist, by
// file identity, so that another spelling or a link of one is known too.
class WrittenFiles {
public:
    // A path that does not exist yet is recorded by name only; an existing non-regular file is not
    // recorded at all.
    void add(const std::string& path)
    {
        // A FIFO or a device takes the rows of every file that names it.
        struct stat st;
        const bool found = ::stat(path.c_str(), &st) == 0;
        if (found && !S_ISREG(st.st_mode))
            return;
        paths_.insert(fullPath(path));
        if (found)
            identities_.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)});
    }
    // Matches by normalised path first, then by device and inode, which catches hard links,
    // symbolic links and other spellings of an earlier output.
    bool holds(const std::string& path) const
    {
        if (paths_.count(fullPath(path)))
            return true;
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && identities_.count({uint64_t(st.st_dev), uint64_t(st.st_ino)});
    }

private:
    // Applies absolute and then lexically_normal, so /w/out/../a.csv becomes /w/a.csv. Symbolic
    // links are not resolved here, and on error the path is kept as given.
    static std::string fullPath(const std::string& path)
    {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(path, ec);
        return ec ? path : full.lexically_normal().string();
    }
    std::set<std::string> paths_;
    std::set<std::pair<uint64_t, uint64_t>> identities_;
};

// Carries the per-run state through the argument loop: the counts used for the summary and exit
// status, and the outputs already written.
class Walk {
public:
    Walk(BatchTargets& targets, std::ostream& messages, bool progressLine)
        : targets_(targets), out_(messages), progressLine_(progressLine)
    {
    }

    void usageError(const std::string& text)
    {
        out_ << "qalvosuite: " << text << "\n" << kBatchUsage << "\n";
    }

    int loadDatabase(bool bus2, const std::string& path)
    {
        CollectedMessages shown(false);
        // Any nonzero loader result is reported and mapped to kExitDatabaseFailed; on success the
        // collected text is still printed as a note.
        const int result = bus2 ? targets_.loadCan2Database(path) : targets_.loadCan1Database(path);
        // What the loader says, with its line breaks: a list of the signals
        // it left out reads as the window shows it.
        if (result == 0) {
            if (!shown.lines().empty())
                out_ << "qalvosuite: " << path << ": " << shown.lines() << "\n";
            return 0;
        }
        out_ << "qalvosuite: " << path << ": the CAN database did not load"
             << (shown.lines().empty() ? std::string() : ": " + shown.lines()) << "\n";
        return kExitDatabaseFailed;
    }

    // Counts every argument handed to convert, including ones refused or skipped.
    bool anyFile() const { return files_ > 0; }

    void convert(const std::string& argument, const std::string& rate)
    {
        // Counted before any check, so a refused file still makes anyFile true.
        ++files_;
        const BatchFile file = SplitFileArgument(argument);
        ConversionReport report;
        bool converted = false;
        // What the converter said: on one line where it explains a failure,
        // as it stands (a list of signals keeps its lines) where it warns.
        std::string shown, warning;
        // Reusing an output of this run counts as a failure, not a skip, and nothing is converted.
        if (written_.holds(file.output)) {
            ++failed_;
            out_ << "qalvosuite: " << file.input << ": not converted: its output " << file.output
                 << " was written by an earlier file of this run\n";
            return;
        }
        {
            // The progress line lives in this block so that its destructor wipes it before any
            // result below is printed; it is attached only when progressLine_ is set.
            ProgressLine line(out_, file.input);
            if (progressLine_)
                report.progress = &line;
            // Gathers the converter's messages for this file: text decides whether there was a
            // warning, and lines gives its printed form.
            CollectedMessages collect(false);
            switch (file.kind) {
            case FileKind::Record:
                converted = targets_.ConvertRecordFile(file.input, file.output, rate, false, report);
                break;
            case FileKind::Accelerometer:
                converted = targets_.ConvertAccFile(file.input, file.output, report);
                break;
            case FileKind::TextLog:
                converted = targets_.ConvertLogFile(file.input, file.output, report);
                break;
            case FileKind::Other:
                report.skipped = true;
                report.problem = "not a recorded file (.qrd, .ACC or .LOG)";
                break;
            }
            shown = collect.text();
            warning = collect.lines();
        }
        // A converted file with any collected text counts both as converted and as warned.
        if (converted) {
            // Only converted outputs are recorded, so a failed file's output name may be used
            // again later in the run.
            written_.add(file.output);
            ++converted_;
            if (!shown.empty()) {
                ++warned_;
                out_ << "qalvosuite: " << file.input << ": warning: " << warning << "\n";
            }
            return;
        }
        // The report's skipped flag alone chooses between counting the file as skipped or failed.
        if (report.skipped)
            ++skipped_;
        else
            ++failed_;
        // The report's problem wins over collected text; with neither, the message is "not
        // converted".
        std::string why = report.problem.empty() ? shown : report.problem;
        if (why.empty())
            why = "not converted";
        out_ << "qalvosuite: " << file.input << ": " << (report.skipped ? "skipped: " : "") << why << "\n";
    }

    // Always prints the summary. A status other than kExitDone is returned unchanged; otherwise
    // failed or skipped files give kExitNotAllConverted and warnings give
    // kExitConvertedWithWarnings. For example, 3 converted, 1 warned and none failed gives -3.
    int finish(int status)
    {
        out_ << converted_ << " converted, " << failed_ << " failed, " << skipped_ << " skipped\n";
        if (status != kExitDone)
            return status;
        if (failed_ > 0 || skipped_ > 0)
            return kExitNotAllConverted;
        return warned_ > 0 ? kExitConvertedWithWarnings : kExitDone;
    }

private:
    BatchTargets& targets_;
    std::ostream& out_;
    bool progressLine_;
    unsigned converted_ = 0, failed_ = 0, skipped_ = 0, warned_ = 0, files_ = 0;
    WrittenFiles written_;
};

} // namespace

BatchFile SplitFileArgument(const std::string& argument)
{
    BatchFile file;
    // The last '}' splits input from output, so "in.ACC}out.csv" gives in.ACC and out.csv.
    const size_t brace = argument.rfind('}');
    if (brace != std::string::npos) {
        file.input = argument.substr(0, brace);
        file.output = argument.substr(brace + 1);
    } else {
        // Named as the window names them, so that trip.qrd, trip.ACC and
        // trip.LOG give three outputs.
        file.input = argument;
        const size_t slash = argument.rfind('/');
        const size_t dot = argument.rfind('.');
        // A dot before the last slash belongs to a folder, so "run.2/trip" has no extension.
        const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        const std::string base = argument.substr(0, hasExtension ? dot : std::string::npos);
        const std::string named = OutputNameOf(base, hasExtension ? argument.substr(dot + 1) : std::string());
        file.output = named.empty() ? argument.substr(0, dot) + ".csv" : named;
    }
    // The kind comes from the input's text after its last dot, e.g. "qrd" for trip.qrd; an input
    // with no dot is passed whole.
    const size_t dot = file.input.rfind('.');
    file.kind = FileKindOf(dot == std::string::npos ? file.input : file.input.substr(dot + 1));
    return file;
}

int RunBatchConversion(const std::vector<std::string>& args, BatchTargets& targets, std::ostream& messages,
                       bool progressLine)
{
    Walk walk(targets, messages, progressLine);
    // Each -r sets the rate for the files after it; files before any -r use rate 0.
    std::string rate = "0";
    // Becomes false after "--"; from then on every argument is treated as a file.
    bool switches = true;
    try {
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& arg = args[i];
            const bool another = i + 1 < args.size();
            if (switches && arg == "--") {
                switches = false;  // a file's name may begin with "-" after it
            } else if (switches && startsWith(arg, "-r")) {
                // The rate is the text after the last 'r', so -r500 gives "500".
                rate = arg.substr(arg.rfind('r') + 1);
                if (!RecordCsvConverter::IsRateText(rate)) {
                    walk.usageError("the rate of " + arg +
                                    " is no number of milliseconds; a file named so goes after --");
                    return walk.finish(kExitNoFullStop);
                }
            } else if (switches && (startsWith(arg, "-d1") || startsWith(arg, "-d2")) && another) {
                // A load that fails stops the walk, with the files handled so far summarised.
                if (int result = walk.loadDatabase(startsWith(arg, "-d2"), args[++i]))
                    return walk.finish(result);
            } else if (switches && startsWith(arg, "-d")) {
                walk.usageError(startsWith(arg, "-d1") || startsWith(arg, "-d2")
                                    ? "the switch " + arg + " needs a CAN database file after it"
                                    : "unknown switch " + arg);
                return walk.finish(kExitBadDebugSwitch);
            } else if (arg.find('.') == std::string::npos) {
                walk.usageError("cannot use the argument \"" + arg + "\": a file name with its extension is expected");
                return walk.finish(kExitNoFullStop);
            } else {
                walk.convert(arg, rate);
            }
        }
    } catch (int code) {
        // A code that escaped a target ends the run with it rather than
        // ending the process unexplained.
        messages << "qalvosuite: stopped with status " << code << "\n";
        // finish summarises the files handled so far and returns the thrown code, unless it is 0,
        // in which case the counts decide.
        return walk.finish(code);
    }
    // Loading databases alone is not enough; at least one file argument is required.
    if (!walk.anyFile()) {
        walk.usageError("no file to convert");
        return walk.finish(kExitNoFullStop);
    }
    return walk.finish(kExitDone);
}

} // namespace qalvo
