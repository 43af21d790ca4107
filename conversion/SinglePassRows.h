#pragma once
// The rows of a bit-packed recording made while it is read the first time,
// so that its packed data is decoded once. The file is read in chunks of a
// couple of megabytes, each beginning at a guessed place in the packed data
// (as RecordSurvey plans them), on as many threads as the rows are made on.
// A chunk keeps its records; once every chunk before it is taken into the
// first pass, in file order, it is taken too, and then its records become
// rows, at times counted from the file's start. That holds as long as the
// columns found from the first chunk on are those of the whole file: a
// chunk that would change them (or that skipped damage, or whose start the
// chunk before did not meet as one pass would) ends it, and the caller
// reads the rest of the first pass and the rows the usual way, from the end
// of the last chunk taken.
#include "conversion/ColumnIndex.h"
#include "conversion/RecordScanner.h"
#include "conversion/RecordSurvey.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qalvo {

class RowSource;

class SinglePassRows {
public:
    // What taking a chunk into the first pass gives its rows: the columns
    // that take its records (null: the rows cannot be made in this pass)
    // and the time where it begins.
    struct Taken {
        std::shared_ptr<const RecordColumns> columns;
        uint64_t base = 0;
    };
    // Takes a chunk into the first pass, its positions counted from `offset`.
    using Take = std::function<Taken(const RecordSurvey::Chunk& chunk, uint64_t offset)>;

    // Chunks of about `chunkBytes` of the packed data from `packed` on, each
    // noting places every `placeBytes`.
    SinglePassRows(std::string path, uint64_t size, uint64_t packed, uint64_t chunkBytes, uint64_t placeBytes);
    ~SinglePassRows();
    SinglePassRows(const SinglePassRows&) = delete;
    SinglePassRows& operator=(const SinglePassRows&) = delete;

    // Reads the first chunk, from the file's start, on this thread.
    const RecordSurvey::Chunk& readFirst();
    // Whether the first chunk kept its records (it was not too long for that).
    bool keptFirst() const;
    // Goes on after the first chunk was taken, its time at 0.
    void goOn(std::shared_ptr<const RecordColumns> columns, const Take& take);

    size_t chunks() const { return survey_.planned(); }
    // Reads chunk k (once the first was read) and, once taken, makes its
    // rows, as RowPipeline's scan of stretch k; false when this pass stops.
    // `tick` is told now and then; its false stops it.
    bool scan(size_t k, RowSource& rows, const std::function<bool()>& tick);

    // Whether this pass was given up: the rows made are void.
    bool gaveUp() const;
    // After giving up: where the first pass goes on, in the file's
    // positions and time; false when it was read to the end.
    bool resumeAt(RecordScanner::Resume& at) const;
    // As RecordScanner::unreadTail, of the chunk that read to the end.
    uint64_t unreadTail() const { return unreadTail_; }
    uint64_t bytesRead() const { return survey_.bytesRead(); }

private:
    // Bytes not set until written: what a chunk does not fill stays out of memory.
    struct Buffer {
        Buffer() = default;
        explicit Buffer(size_t n);
        struct Free {
            void operator()(char* p) const;
        };
        std::unique_ptr<char[], Free> data;
        size_t size = 0;
    };
    class Kept;

    // Takes chunk k into the first pass (lock held): the columns to make
    // its rows with and the time where it begins, or null (none to make,
    // or given up: see gaveUp_).
    std::shared_ptr<const RecordColumns> take(const RecordSurvey::Chunk& chunk, size_t k, const Kept& kept,
                                              uint64_t& base);
    // A chunk was taken, its time beginning at `base`: where the next begins.
    void linked(const RecordSurvey::Chunk& chunk, uint64_t base);
    void giveUp();
    // A buffer for a chunk's records, and one to use again.
    Buffer buffer();
    void keep(Buffer&& bytes);

    const std::string path_;
    const uint64_t placeBytes_;
    const size_t most_;  // the bytes a chunk may keep
    const size_t chunkRecords_;  // what a chunk's records take, about
    static constexpr size_t kSpares = 16;
    std::mutex spareMutex_;
    std::vector<Buffer> spare_;
    RecordSurvey survey_;
    std::unique_ptr<Kept> first_;

    mutable std::mutex mutex_;
    std::condition_variable turn_;
    Take take_;
    std::shared_ptr<const RecordColumns> firstColumns_;
    size_t next_ = 1;           // the chunk taken next
    size_t link_ = SIZE_MAX;    // the chunk that the last one taken ended where; SIZE_MAX: the file's end
    uint64_t offset_ = 0;       // of link_'s positions
    bool gaveUp_ = false;
    bool resumes_ = false;      // the first pass goes on at resume_
    RecordScanner::Resume resume_;
    uint64_t unreadTail_ = 0;
};

} // namespace qalvo
