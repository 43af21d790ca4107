#pragma once
// The parameter table whose items are the signals of a CAN database (a DBC
// file). Table code "CDB" is CAN bus 1 (device letter 'E'), "CD2" bus 2 ('F').
//
// Index of a signal: message position (in identifier order) * 64 + signal
// position in its message. Record key: message identifier * 64 + start bit.
//
// The table keeps no controls: a chooser view (parameters/ui/CanDbChooserView.h)
// registers a listener while its controls exist and applies the updates that
// the operations below describe.
#include "parameters/CanDatabase.h"
#include "parameters/CanDbSignalLayout.h"
#include "parameters/PidData.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

// What a chooser view changes in its three combo boxes; each part applies
// only when its flag is set. Filled lists select their first entry.
struct CanDbChooserUpdate {
    bool setViewChoices = false;
    std::vector<std::string> viewChoices;
    bool setViewText = false;
    std::string viewText;
    bool setMessages = false;
    std::vector<std::string> messages;
    bool setSignals = false;
    std::vector<std::string> signals;
};

class CanDbPidData : public PidData {
public:
    static const char* const kByMessageId;   // "By Message ID"
    static const char* const kByMessageName; // "By Message Name"
    static const char* const kBySignalName;  // "By Signal Name"
    static const char* const kLoadData;      // "Load Data"

    CanDbPidData();
    ~CanDbPidData() override;

    // The database; a file remembered when the table was named is read at
    // the first question, so that a table that is given another file first
    // never reads it.
    const CanDatabase& database() const;
    char deviceLetter() const { return deviceLetter_; }
    // The settings value that remembers this bus's database file.
    const char* fileSetting() const;
    // The signal an index names; std::out_of_range for a gap or beyond.
    const CanDbSignal& signalAt(int64_t index) const;
    // The largest valid index; -1 when no message has a signal.
    int64_t largestIndex() const;

    std::vector<int64_t> indexes() const override;
    int64_t recordCount() const override;
    std::string deviceCode(int64_t index) const override;
    std::string shortName(int64_t index) const override;
    std::string displayName(int64_t index, int withUnits) const override;
    std::string displayNameUnits(int64_t index) const override;
    std::unique_ptr<Decode> makeDecoder(int64_t index) const override;
    // The decoders of the message's signals (kept by the table until it is
    // destroyed), or one raw decoder.
    DecodeList decodersForAddress(uint64_t rawAddress) override;
    std::string rawHeader(uint64_t rawAddress) const override;
    std::string decodeValue(int64_t index, const std::string& reply, DecodeFlags flags) const override;
    std::string deviceCodeFor(int mode, int pid) const override;
    std::string definitionLine(int64_t index) const override;
    std::vector<int> yearsOf(int64_t index) const override;
    std::vector<std::string> modelsOf(int64_t index) const override;
    uint64_t codeAt(int64_t index, const std::string& deviceCode, const std::string& name) const override;
    int64_t indexOfCode(const std::string& code) const override;
    std::vector<int64_t> selectAllIndexes() const override;
    std::vector<int64_t> selectedIndexes(const ChooserChoice& choice) const override;
    // Names the table and takes the file remembered for its bus, if any,
    // as its database (read when first needed).
    void setName(const std::string& name, int quiet) override;
    uint64_t databaseChecksum() const override;
    // 0 loaded; -1 failed with a message; -2000 failed quietly. A failed load
    // keeps the database, its fingerprint and the remembered path. Signals
    // the file holds but this table cannot offer are named in one message
    // unless quiet.
    int loadDatabase(const std::string& path, int quiet) override;

    // The signal's layout and decode spec.
    CanDbSignalLayout layoutAt(int64_t index) const;
    std::string specAt(int64_t index) const;

    // --- chooser logic ---
    // "%08llX - %s" of identifier and name.
    static std::string messageLabel(const CanDbMessage& message);
    // The five fixed view entries, and "DB: <file>" while a database file is
    // loaded.
    std::vector<std::string> viewChoices() const;
    // Entries of the message list and of the signal list of one of its
    // entries, for a view; empty for a text that is no view.
    std::vector<std::string> messageEntries(const std::string& view) const;
    std::vector<std::string> signalEntries(const std::string& view, size_t entry) const;
    // The contents of newly built chooser controls.
    CanDbChooserUpdate startChooser();
    // The reaction to a change of the view or the message list; "Load Data"
    // runs chooseDatabaseFile.
    CanDbChooserUpdate chooserChanged(const std::string& viewText, int messageSelection);
    // The index of the chosen signal; "Bad canCombo Value" for a text that
    // is no view.
    std::vector<int64_t> selectedIndexes(const std::string& viewText, int messageSelection,
                                         int signalSelection) const;
    // Asks for a DBC file and loads it.
    void chooseDatabaseFile();
    const std::string& lastView() const { return lastView_; }
    const std::string& lastMessageText() const { return lastMessageText_; }

    // A chooser view listens while its controls exist; with a listener the
    // loader refreshes the lists and the file dialog names no bus.
    using ChooserListener = std::function<void(const CanDbChooserUpdate&)>;
    int addChooserListener(ChooserListener listener);
    void removeChooserListener(int id);
    bool hasChooser() const { return !listeners_.empty(); }

private:
    const std::vector<CanDbMessage>* viewSource(const std::string& view) const;
    // Reads a file into the database: 0, or -1 after a message, or -2000 when quiet.
    int readFile(const std::string& path, int quiet) const;
    // The first message in identifier order with this identifier, or null.
    const CanDbMessage* messageWithId(uint64_t id, size_t& position) const;
    void notify(const CanDbChooserUpdate& update);

    char deviceLetter_ = 'E';
    // The database and the file it was read from; the remembered file waits
    // in pendingPath_ until the database is first asked for.
    mutable CanDatabase db_;
    mutable std::string loadedPath_;
    mutable std::string pendingPath_;
    int pendingQuiet_ = 0;
    std::string lastView_;
    std::string lastMessageText_;
    std::map<int, ChooserListener> listeners_;
    int nextListener_ = 1;
    // Decoders handed out in lists, by masked identifier; those of earlier
    // databases stay alive for lists still in use.
    std::map<uint64_t, std::vector<std::unique_ptr<Decode>>> decoders_;
    std::vector<std::unique_ptr<Decode>> retiredDecoders_;
};

} // namespace qalvo
