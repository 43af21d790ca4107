#include "conversion/RecordScanner.h"

#include "conversion/RecordedDataFile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace qalvo {

RecordScanner::RecordScanner(PackedReader& reader)
    // The ring has a word of slack after it, so that a record's data handed
    // out of the ring may be read eight bytes at a time.
    : reader_(reader), ring_(kRingSize + kSlack), data_(kDataSize + kSlack)
{
}

RecordScanner::~RecordScanner()
{
    close();
}

bool RecordScanner::open(const std::string& path)
{
    return openAt(path, 0, 0);
}

RecordScanner::Resume RecordScanner::rawPlace(uint64_t position, uint64_t total)
{
    Resume at;
    at.position = position;
    at.total = total;
    at.fillFrom = position - position % kHalfSize;
    at.mark.fileByte = at.fillFrom;
    return at;
}

bool RecordScanner::openAt(const std::string& path, const Resume& at, const Resume* until)
{
    close();
    // The ring is filled from where the reader's state is known; the
    // fill limits then are those of a pass from the file's start, which
    // fills to the start of a half each time.
    readPosition_ = at.fillFrom;
    fillLimit_ = at.fillFrom;
    total_ = at.total;
    atEnd_ = true;
    damage_.clear();
    readError_ = 0;
    unreadTail_ = 0;
    tailChecked_ = false;
    raw_ = !at.mark.packed && at.mark.rawFrom == 0;
    marks_.fill(HalfMark());
    switchedAt_ = UINT64_MAX;
    watchFill_ = until ? until->fillFrom : UINT64_MAX;
    watchedFill_ = false;
    reader_.resetAt(at.mark.fileByte);
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        return false;
    if (at.mark.fileByte > 0 && ::fseeko(file_, off_t(at.mark.fileByte), SEEK_SET) != 0) {
        close();
        return false;
    }
    reader_.resumeAt(at.mark, at.fillFrom, file_);
    atEnd_ = false;
    keepMark();
    lookAhead();
    readPosition_ = std::min(at.position, fillLimit_);
    return true;
}

bool RecordScanner::resumeHere(Resume& at) const
{
    const uint64_t half = readPosition_ - readPosition_ % kHalfSize;
    const HalfMark& kept = marks_[(half / kHalfSize) % marks_.size()];
    // A half where the file switched to bit-packed data was filled partly
    // raw and partly decoded: no reader state gives it again.
    if (kept.position != half || (switchedAt_ != UINT64_MAX && switchedAt_ >= half))
        return false;
    at.position = readPosition_;
    at.total = total_;
    at.fillFrom = half;
    at.mark = kept.mark;
    return true;
}

void RecordScanner::keepMark()
{
    if (fillLimit_ == watchFill_ && !atEnd_)
        watchedFill_ = true, watchedMark_ = reader_.mark();
    if (fillLimit_ % kHalfSize == 0 && !atEnd_)
        marks_[(fillLimit_ / kHalfSize) % marks_.size()] = {fillLimit_, reader_.mark()};
}

void RecordScanner::close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    atEnd_ = true;
}

void RecordScanner::lookAhead()
{
    // Keep at least half a ring ahead, filling up to the next half boundary
    // each time; the space filled never reaches back to readPosition_.
    while (!atEnd_ && fillLimit_ - readPosition_ < kHalfSize) {
        const size_t index = static_cast<size_t>(fillLimit_ % kRingSize);
        const size_t ask = kHalfSize - index % kHalfSize;
        size_t got = 0;
        if (watchFill_ > fillLimit_ && watchFill_ - fillLimit_ < ask) {
            // In two reads, to note the reader between them.
            const size_t first = size_t(watchFill_ - fillLimit_);
            got = reader_.read(ring_.data() + index, first, file_);
            if (got == first) {
                watchedFill_ = true;
                watchedMark_ = reader_.mark();
                got += reader_.read(ring_.data() + index + got, ask - got, file_);
            }
        } else {
            got = reader_.read(ring_.data() + index, ask, file_);
        }
        fillLimit_ += got;
        if (got < ask) {
            atEnd_ = true;
            noteShortRead();
        }
        keepMark();
    }
}

void RecordScanner::noteShortRead()
{
    // A read that failed is no end of the file: the caller must not take
    // what came before it for the whole recording.
    if (std::ferror(file_) && readError_ == 0)
        readError_ = errno != 0 ? errno : EIO;
}

int RecordScanner::getByte()
{
    if (readPosition_ == fillLimit_) {
        lookAhead();
        if (readPosition_ == fillLimit_)
            return -1;
    }
    return ring_[static_cast<size_t>(readPosition_++ % kRingSize)];
}

bool RecordScanner::take(uint8_t* destination, size_t n)
{
    while (n > 0) {
        if (readPosition_ == fillLimit_) {
            lookAhead();
            if (readPosition_ == fillLimit_)
                return false;
        }
        const size_t index = static_cast<size_t>(readPosition_ % kRingSize);
        const size_t chunk = std::min({n, static_cast<size_t>(fillLimit_ - readPosition_), kRingSize - index});
        std::memcpy(destination, ring_.data() + index, chunk);
        destination += chunk;
        readPosition_ += chunk;
        n -= chunk;
    }
    return true;
}

bool RecordScanner::takeNumber(unsigned width, uint64_t& value)
{
    uint8_t bytes[8];
    value = 0;
    if (!take(bytes, width))
        return false;
    for (unsigned i = 0; i < width; ++i)
        value = (value << 8) | bytes[i];
    return true;
}

namespace {

// The layouts of all 256 type bytes.
const std::array<RecordedDataFile::Layout, 256> kLayouts = [] {
    std::array<RecordedDataFile::Layout, 256> table;
    for (int t = 0; t < 256; ++t)
        table[size_t(t)] = RecordedDataFile::layoutOf(uint8_t(t));
    return table;
}();

const RecordedDataFile::Layout& layoutAt(uint8_t type)
{
    return kLayouts[type];
}

uint64_t bigEndianWord(const uint8_t* p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap64(w);
}

} // namespace

bool RecordScanner::nextInPlace(DataRecord& record)
{
    // A record whose header and data lie whole before the fill limit and the
    // end of the ring is read straight from the ring. The header is read a
    // word at a time: the ring's slack makes the longest header plus a word
    // readable. The ring index of the last record's end is kept, so that
    // finding the next does not wait for a division.
    if (indexedPosition_ != readPosition_) {
        indexedPosition_ = readPosition_;
        readIndex_ = static_cast<size_t>(readPosition_ % kRingSize);
    }
    const size_t index = readIndex_;
    const uint64_t ahead = fillLimit_ - readPosition_;
    if (ahead < kLongestHeader || index + kLongestHeader > kRingSize)
        return false;
    const uint8_t* p = ring_.data() + index;
    const uint8_t type = p[0];
    const RecordedDataFile::Layout& layout = kLayouts[type];
    if (!layout.valid || type == RecordedDataFile::kConfiguration)
        return false;  // also the zero bytes between records; a configuration is checked first
    const uint64_t head = bigEndianWord(p + 1);
    const uint16_t t = static_cast<uint16_t>(head >> 48);
    size_t at = 3;
    uint32_t step = t & 0x7FFFu;
    if (RecordedDataFile::timeFieldWidth(t) == 4) {
        step = RecordedDataFile::timeStep(t, static_cast<uint16_t>(head >> 32));
        at = 5;
    }
    // Length and identifier follow each other: at most 6 bytes.
    const uint64_t fields = bigEndianWord(p + at);
    const unsigned lengthBits = 8u * layout.lengthWidth, identifierBits = 8u * layout.identifierWidth;
    const uint64_t length = fields >> (64 - lengthBits);
    const uint64_t identifier = identifierBits == 0 ? 0 : (fields << lengthBits) >> (64 - identifierBits);
    at += layout.lengthWidth + layout.identifierWidth;
    if (at + length > ahead || index + at + length > kRingSize)
        return false;
    readPosition_ += at + length;
    indexedPosition_ = readPosition_;
    readIndex_ = index + at + length;
    if (readIndex_ == kRingSize)
        readIndex_ = 0;
    if (!copied(type)) {
        // Most records: the data stays where it lies, valid until the next
        // call as a copy would be.
        total_ += step;
        record.type = type;
        record.valid = true;
        record.step = step;
        record.total = total_;
        record.identifier = identifier & layout.identifierMask;
        record.data = p + at;
        record.length = static_cast<uint32_t>(length);
        record.keyLength = 0;
        return true;
    }
    begin(record, type, step);
    std::memcpy(data_.data(), p + at, static_cast<size_t>(length));
    finish(record, layout, length, identifier);
    return true;
}

void RecordScanner::begin(DataRecord& record, uint8_t type, uint32_t step)
{
    record.type = type;
    record.valid = false;
    record.step = step;
    total_ += step;
    record.total = total_;
    record.identifier = 0;
    record.data = data_.data();
    record.length = 0;
    record.keyLength = 0;
    data_[0] = 0;
}

void RecordScanner::finish(DataRecord& record, const RecordedDataFile::Layout& layout, uint64_t length,
                           uint64_t identifier)
{
    if (record.data == data_.data())
        data_[static_cast<size_t>(length)] = 0;
    record.valid = true;
    record.length = static_cast<uint32_t>(length);
    record.identifier = identifier & layout.identifierMask;
    if (record.type == RecordedDataFile::kObdReply) {
        const uint32_t key = RecordedDataFile::replyKey(record.data, record.length, record.keyLength);
        record.identifier = (record.identifier << 32) | key;
    }

    // Only bytes that came in raw form can start a bit stream; a switch
    // met inside packed data is the stream's own content.
    if (record.type == RecordedDataFile::kInfo && RecordedDataFile::startsPacking(record) &&
        readPosition_ >= reader_.rawFrom()) {
        // Decoded up to a watched fill at most, so that the reader's state
        // there is noted as where a pass that fills to it stands.
        const uint64_t to = watchFill_ > readPosition_ && watchFill_ < fillLimit_ ? watchFill_ : fillLimit_;
        raw_ = false;
        const size_t written = reader_.beginPacked(ring_.data(), kRingSize, readPosition_, fillLimit_, file_, to);
        fillLimit_ = readPosition_ + written;
        atEnd_ = written < to - readPosition_;
        if (atEnd_)
            noteShortRead();
        // The reader's states kept for what it now decodes anew are void.
        switchedAt_ = readPosition_;
        for (HalfMark& kept : marks_)
            if (kept.position != UINT64_MAX && kept.position > readPosition_)
                kept = HalfMark();
        if (watchFill_ != UINT64_MAX && watchFill_ > readPosition_)
            watchedFill_ = false;
        keepMark();
    }
}

bool RecordScanner::plausibleAt(uint64_t at, int depth, unsigned whole) const
{
    uint64_t p = at;
    while (p < fillLimit_ && peek(p) == 0)
        ++p;
    if (p == fillLimit_)
        return atEnd_ && whole == 0;  // the data ends here
    const RecordedDataFile::Layout& layout = layoutAt(peek(p));
    if (!layout.valid)
        return false;
    if (depth == 0)
        return true;
    auto number = [&](uint64_t from, unsigned width, uint64_t& value) {
        value = 0;
        if (from + width > fillLimit_)
            return false;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | peek(from + i);
        return true;
    };
    uint64_t t = 0, length = 0, identifier = 0;
    uint64_t q = p + 1;
    if (!number(q, 2, t))
        return false;
    q += RecordedDataFile::timeFieldWidth(uint16_t(t));
    if (!number(q, layout.lengthWidth, length) || !number(q + layout.lengthWidth, layout.identifierWidth, identifier))
        return false;
    q += layout.lengthWidth + layout.identifierWidth;
    // A CAN frame carries at most 64 data bytes (CAN FD), an OBD reply its
    // key, a configuration or info record something.
    const uint8_t type = peek(p);
    if (RecordedDataFile::isCanFrame(type) && length > 64)
        return false;
    if ((type == RecordedDataFile::kObdReply && length < 2) ||
        ((type == RecordedDataFile::kConfiguration || type == RecordedDataFile::kInfo) && length == 0))
        return false;
    if (q + length > fillLimit_)
        return false;  // what the look-ahead cannot show is not taken on trust
    if (type == RecordedDataFile::kConfiguration && !configurationTextAt(q, length))
        return false;
    return plausibleAt(q + length, depth - 1, whole > 0 ? whole - 1 : 0);
}

bool RecordScanner::configurationTextAt(uint64_t at, uint64_t length) const
{
    // As far as the look-ahead shows it: a text longer than that is taken on trust.
    return RecordedDataFile::isConfigurationText([&](uint64_t i) { return peek(at + i); },
                                                 std::min(length, fillLimit_ - std::min(at, fillLimit_)));
}

bool RecordScanner::recordsGoOnAt(uint64_t at, unsigned whole) const
{
    uint64_t p = at;
    while (p < fillLimit_ && peek(p) == 0)
        ++p;
    return p < fillLimit_ && plausibleAt(p, 3, whole);
}

bool RecordScanner::resynchronise()
{
    const uint64_t from = readPosition_ - 1;  // the byte that named no type
    lookAhead();
    uint64_t to = from + 1;
    uint64_t step = 0;
    if (!recordsGoOnAt(to)) {
        // Where only the type byte was damaged, the record reads as one of
        // some type after which the records go on: only it is lost, and its
        // time step still counts. Of several such readings the shortest,
        // which loses least, is taken.
        const uint64_t ahead = std::min<uint64_t>(kLongestHeader, fillLimit_ - from);
        const uint16_t t = ahead >= 3 ? uint16_t((peek(from + 1) << 8) | peek(from + 2)) : 0;
        const unsigned timeWidth = RecordedDataFile::timeFieldWidth(t);
        for (int type = 1; type < 256 && ahead >= 3; ++type) {
            const RecordedDataFile::Layout& layout = layoutAt(uint8_t(type));
            const uint64_t at = 1 + timeWidth, end = at + layout.lengthWidth + layout.identifierWidth;
            if (!layout.valid || end > ahead)
                continue;
            uint64_t length = 0;
            for (uint64_t i = at; i < at + layout.lengthWidth; ++i)
                length = (length << 8) | peek(from + i);
            const uint64_t next = from + end + length;
            if (next <= fillLimit_ && (to == from + 1 || next < to) && recordsGoOnAt(next)) {
                to = next;
                step = RecordedDataFile::timeStep(t, timeWidth == 4 ? uint16_t((peek(from + 3) << 8) | peek(from + 4)) : 0);
            }
        }
    }
    readPosition_ = to;
    if (to == from + 1 && !recordsGoOnAt(to)) {
        if (scanOn(from))
            return true;
        damage_.push_back(damageAt(from, fillLimit_ - from));  // to the end
        return false;
    }
    total_ += step;
    damage_.push_back(damageAt(from, readPosition_ - from));
    return readPosition_ < fillLimit_;
}

bool RecordScanner::scanOn(uint64_t from, unsigned whole)
{
    // The next place where records follow each other again; the stretch
    // adds no time.
    for (;; ++readPosition_) {
        lookAhead();
        if (readPosition_ == fillLimit_)
            break;
        if (recordsGoOnAt(readPosition_, whole)) {
            damage_.push_back(damageAt(from, readPosition_ - from));
            return true;
        }
    }
    return false;
}

RecordScanner::Damage RecordScanner::damageAt(uint64_t from, uint64_t length) const
{
    // Positions count decoded bytes: the file's offsets while every byte
    // came raw. Raw bytes after packed data follow the reader's place in
    // the file byte for byte, also when they straddle two of its bytes.
    if (raw_)
        return {from, length, false};
    if (!reader_.packed() && from >= reader_.rawFrom()) {
        const PackedReader::Mark at = reader_.mark();
        return {(at.fileByte * 8 + at.bit - 8 * (reader_.delivered() - from)) / 8, length, false};
    }
    return {from, length, true};
}

bool RecordScanner::seekRecords()
{
    for (;; ++readPosition_) {
        lookAhead();
        if (readPosition_ == fillLimit_)
            return false;
        if (peek(readPosition_) != 0 && recordsGoOnAt(readPosition_))
            return true;
    }
}

bool RecordScanner::endPass()
{
    if (!tailChecked_) {
        tailChecked_ = true;
        bool anyData = false;
        const uint64_t after = reader_.bytesAfterEnd(file_, anyData);
        if (anyData)
            unreadTail_ = after;
    }
    return false;
}

bool RecordScanner::next(DataRecord& record)
{
    if (!file_)
        return false;
    if (fillLimit_ - readPosition_ < kHalfSize)
        lookAhead();
    if (nextInPlace(record))
        return true;
    return nextSlowly(record);
}

bool RecordScanner::nextSlowly(DataRecord& record)
{
    for (;;) {
        int type = 0;
        for (;;) {
            type = getByte();
            if (type < 0)
                return endPass();
            if (type == 0)
                continue;
            if (layoutAt(uint8_t(type)).valid)
                break;
            if (!resynchronise())
                return endPass();
        }
        const uint64_t start = readPosition_ - 1;
        const RecordedDataFile::Layout& layout = layoutAt(uint8_t(type));
        uint64_t t = 0, low = 0, length = 0, identifier = 0;
        if (takeNumber(2, t) &&
            (RecordedDataFile::timeFieldWidth(static_cast<uint16_t>(t)) != 4 || takeNumber(2, low)) &&
            takeNumber(layout.lengthWidth, length) && takeNumber(layout.identifierWidth, identifier)) {
            // A configuration that is no text is damage that begins with
            // its type byte: the real records it would swallow are read.
            if (type == RecordedDataFile::kConfiguration && !configurationTextAt(readPosition_, length)) {
                readPosition_ = start + 1;
                if (scanOn(start))
                    continue;
                damage_.push_back(damageAt(start, fillLimit_ - start));  // to the end
                return endPass();
            }
            begin(record, static_cast<uint8_t>(type),
                  RecordedDataFile::timeStep(static_cast<uint16_t>(t), static_cast<uint16_t>(low)));
            if (take(data_.data(), static_cast<size_t>(length))) {
                finish(record, layout, length, identifier);
                return true;
            }
            total_ -= record.step;
        }
        // A record the file cuts off ends a recording that stopped while it
        // was written: its missing bytes are not ours to guess. Where records
        // go on after its type byte, its header was damaged instead. (The
        // look-ahead has ended; the ring still holds what lies within half
        // of it.) A single record that reads whole up to the file's end is
        // more likely a piece of the cut one: two must follow.
        readPosition_ = start + 1;
        if (fillLimit_ - start > kHalfSize || !scanOn(start, 2)) {
            readPosition_ = fillLimit_;
            return endPass();
        }
    }
}

} // namespace qalvo
