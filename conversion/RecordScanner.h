#pragma once
// Cuts a recorded file into DataRecord records for one pass. It keeps a
// look-ahead of the decoded file in a ring of two 50,000-byte halves, refilled
// through the PackedReader (so the packing switch is transparent to callers).
// The data of configuration, info and reply records is copied out of the
// ring and NUL-terminated; that of other records is handed out in the ring
// where it lies whole there, which is where nearly all of them lie.
#include "conversion/DataRecord.h"
#include "conversion/PackedReader.h"
#include "conversion/RecordedDataFile.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qalvo {

class RecordScanner {
public:
    static constexpr size_t kRingSize = 100000;
    static constexpr size_t kHalfSize = kRingSize / 2;
    static constexpr size_t kDataSize = 65536;
    // Readable bytes after any record's data, wherever it is handed out.
    static constexpr size_t kSlack = 8;

    // The reader is the conversion's; every open resets it.
    explicit RecordScanner(PackedReader& reader);
    ~RecordScanner();
    RecordScanner(const RecordScanner&) = delete;
    RecordScanner& operator=(const RecordScanner&) = delete;

    // A place between two records where a later pass may begin: its
    // position, the time there, and where the reader stood at `fillFrom`,
    // less than half a ring before it, where the ring is filled from.
    struct Resume {
        uint64_t position = 0;
        uint64_t total = 0;
        uint64_t fillFrom = 0;
        PackedReader::Mark mark;
        // The same place where positions count from `offset` bytes earlier.
        Resume movedBy(uint64_t offset) const
        {
            Resume moved = *this;
            moved.position += offset;
            moved.fillFrom += offset;
            if (offset != 0 && moved.mark.rawFrom != UINT64_MAX)
                moved.mark.rawFrom += offset;
            return moved;
        }
    };

    // Starts a pass from the file's first byte; false when it cannot be opened.
    bool open(const std::string& path);
    // Starts a pass at a place an earlier pass noted (resumeHere): it reads
    // on as a pass from the start would. With `until`, where the reader
    // stands when the ring is filled to until->fillFrom is noted (reached).
    bool openAt(const std::string& path, const Resume& at, const Resume* until = nullptr);
    // The place at a position met while every byte before it was raw (so
    // that it is the file's offset), the time there being `total`.
    static Resume rawPlace(uint64_t position, uint64_t total);
    bool openAt(const std::string& path, uint64_t position, uint64_t total)
    {
        return openAt(path, rawPlace(position, total));
    }
    // The place after the last record returned; false where a later pass
    // cannot begin (in the ring's half where the file switched to bit-packed
    // data, or that the reader's state was not kept for).
    bool resumeHere(Resume& at) const;
    // Whether this pass stands at `at` as the pass that noted it stood
    // there: at its position, the reader where it was at `at.fillFrom` (as
    // `until` of openAt). A bit-packed stream read from a wrong bit soon
    // decodes the right bytes again: the position alone does not show it.
    bool reached(const Resume& at) const
    {
        return readPosition_ == at.position && watchedFill_ && watchedMark_ == at.mark;
    }
    // Where the next record is looked for: after the last one returned.
    uint64_t position() const { return readPosition_; }
    // Moves on to the first place from here where a record begins that
    // three more follow (or the data ends), as after damage, without noting
    // any; false when none comes.
    bool seekRecords();
    // True while no switch to bit-packed data has come in this pass.
    bool allRaw() const { return raw_; }
    void close();
    // The next record; false at the end of the pass. A record that the file
    // cuts off ends the pass. A byte where a record should begin that names
    // no record type starts a damaged stretch: the pass reads on from the
    // next place where records follow each other again, and the stretch,
    // which adds no time, is noted in damage().
    bool next(DataRecord& record);

    // A damaged stretch: where it begins and how long it is, counted in the
    // file's bytes (of its unpacked data where it lies in bit-packed data).
    struct Damage {
        uint64_t offset;
        uint64_t length;
        bool packed;
    };
    const std::vector<Damage>& damage() const { return damage_; }
    // Bytes of the file after the end mark of its bit-packed data, when any
    // of them is not zero: data the pass could not read.
    uint64_t unreadTail() const { return unreadTail_; }
    // The error of a read that failed (the pass then ended early); 0 when
    // every read succeeded.
    int readError() const { return readError_; }

    uint64_t total() const { return total_; }
    // Bytes read from the file in this pass.
    uint64_t fileBytes() const { return reader_.fileBytes(); }

private:
    // Type, time field, length and identifier at their widest.
    static constexpr size_t kLongestHeader = 1 + 4 + 2 + 4;

    void lookAhead();
    void noteShortRead();
    // Keeps the reader's state at the fill limit when it is a half's start.
    void keepMark();
    // Skips to the next place where a record is plausible; false at the end.
    bool resynchronise();
    // A record at `at` (past any zero bytes) whose header reads, whose length
    // suits its type and after which `depth` more such records follow or
    // the data ends, once `whole` records came before it. False where the
    // look-ahead cannot show it.
    bool plausibleAt(uint64_t at, int depth, unsigned whole = 0) const;
    // A record at `at` (past any zero bytes) that three more follow, or at
    // least `whole` whole records up to the end of the data.
    bool recordsGoOnAt(uint64_t at, unsigned whole = 1) const;
    // Whether the `length` bytes at `at` read as a configuration's text.
    bool configurationTextAt(uint64_t at, uint64_t length) const;
    // From readPosition_ on, the next place where records go on (as
    // recordsGoOnAt); the stretch from `from` is noted as damage. False
    // (nothing noted) when none comes.
    bool scanOn(uint64_t from, unsigned whole = 1);
    // The pass ends: notes data left after an end mark. False.
    bool endPass();
    // A damaged stretch from position `from`: by its file offset where it
    // lies in raw bytes, else by its position in the unpacked data.
    Damage damageAt(uint64_t from, uint64_t length) const;
    uint8_t peek(uint64_t at) const { return ring_[static_cast<size_t>(at % kRingSize)]; }
    bool nextInPlace(DataRecord& record);
    // A record read byte by byte: across the ring's end, after damage, at the end.
    bool nextSlowly(DataRecord& record);
    // Records whose data is copied and NUL-terminated, for the readers of
    // its text; they are few.
    static bool copied(uint8_t type)
    {
        return type == RecordedDataFile::kConfiguration || type == RecordedDataFile::kInfo ||
               type == RecordedDataFile::kObdReply;
    }
    void begin(DataRecord& record, uint8_t type, uint32_t step);
    void finish(DataRecord& record, const RecordedDataFile::Layout& layout, uint64_t length, uint64_t identifier);
    int getByte();
    bool take(uint8_t* destination, size_t n);
    bool takeNumber(unsigned width, uint64_t& value);

    PackedReader& reader_;
    std::FILE* file_ = nullptr;
    std::vector<uint8_t> ring_;
    std::vector<uint8_t> data_;
    // Positions count decoded bytes from the start of the pass; the ring
    // index is the position modulo kRingSize.
    uint64_t readPosition_ = 0;
    uint64_t fillLimit_ = 0;
    // The ring index of indexedPosition_.
    uint64_t indexedPosition_ = 0;
    size_t readIndex_ = 0;
    bool atEnd_ = true;
    bool raw_ = true;
    uint64_t total_ = 0;
    std::vector<Damage> damage_;
    int readError_ = 0;
    uint64_t unreadTail_ = 0;
    bool tailChecked_ = false;
    // The reader's state at the start of the last few halves filled, by
    // half number modulo their count; position UINT64_MAX: none.
    struct HalfMark {
        uint64_t position = UINT64_MAX;
        PackedReader::Mark mark;
    };
    std::array<HalfMark, 4> marks_;
    // The position after the last record that switched to bit-packed data.
    uint64_t switchedAt_ = UINT64_MAX;
    uint64_t watchFill_ = UINT64_MAX;
    bool watchedFill_ = false;
    PackedReader::Mark watchedMark_;
};

} // namespace qalvo
