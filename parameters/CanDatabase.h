#pragma once
// A CAN database read from a DBC file: its messages and signals in three
// sorted views, and the 64-bit fingerprint that tells configurations and
// recordings whether they were made with the same database.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace qalvo {

struct CanDbSignal {
    std::string messageName;   // message the signal was read under
    uint64_t messageId = 0;    // that message's identifier (29 bits)
    std::string name;
    uint64_t readIndex = 0;    // message position * 64 + signals it held before, at reading time
    uint64_t startBit = 0;     // as written in the file
    uint64_t length = 0;       // in bits
    uint64_t byteOrder = 0;    // 1 little-endian (Intel), 0 big-endian (Motorola)
    uint8_t isSigned = 0;      // 1 for "-"
    double factor = 0;
    double offset = 0;
    double minimum = 0;
    double maximum = 0;
    std::vector<uint64_t> valueNumbers; // raw values of the value table
    std::vector<std::string> valueTexts;// their texts, same order
    std::string unit;
    uint64_t key = 0;          // messageId * 64 + startBit: the signal in parameter codes
    uint8_t valueType = 0;     // 0 integer, 1 IEEE single, 2 IEEE double (SIG_VALTYPE_)
};

// Signals a load read but did not take, as "message.signal", by reason.
struct CanDbRefusedSignals {
    std::vector<std::string> invalid;        // no length, a byte order other than 0 or 1, a scale or offset that is no number, a float of the wrong length
    std::vector<std::string> pastByte7;      // bits past the eighth data byte (CAN FD)
    std::vector<std::string> beyondSixtyFourth; // after the 64th signal of a message
    bool empty() const { return invalid.empty() && pastByte7.empty() && beyondSixtyFourth.empty(); }
    // The one message that names them (at most a few per reason).
    std::string message() const;
};

// The signals of one view entry: positions in the database's one store of
// signals, so that the three views share every signal instead of copying it.
// Valid while the database that handed it out holds the same load.
class CanDbSignalList {
public:
    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CanDbSignal;
        using difference_type = std::ptrdiff_t;
        using pointer = const CanDbSignal*;
        using reference = const CanDbSignal&;

        iterator() = default;
        iterator(const CanDbSignal* store, const uint32_t* at) : store_(store), at_(at) {}
        reference operator*() const { return store_[*at_]; }
        pointer operator->() const { return &store_[*at_]; }
        reference operator[](difference_type n) const { return store_[at_[n]]; }
        iterator& operator++() { ++at_; return *this; }
        iterator operator++(int) { iterator old = *this; ++at_; return old; }
        iterator& operator--() { --at_; return *this; }
        iterator operator--(int) { iterator old = *this; --at_; return old; }
        iterator& operator+=(difference_type n) { at_ += n; return *this; }
        iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.at_ == b.at_; }
        friend bool operator!=(const iterator& a, const iterator& b) { return a.at_ != b.at_; }
        friend bool operator<(const iterator& a, const iterator& b) { return a.at_ < b.at_; }

    private:
        const CanDbSignal* store_ = nullptr;
        const uint32_t* at_ = nullptr;
    };
    using const_iterator = iterator;
    using value_type = CanDbSignal;

    CanDbSignalList() = default;
    CanDbSignalList(const CanDbSignal* store, const uint32_t* positions, size_t count)
        : store_(store), positions_(positions), count_(count)
    {
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const CanDbSignal& operator[](size_t i) const { return store_[positions_[i]]; }
    const CanDbSignal& front() const { return (*this)[0]; }
    const CanDbSignal& back() const { return (*this)[count_ - 1]; }
    iterator begin() const { return iterator(store_, positions_); }
    iterator end() const { return iterator(store_, positions_ + count_); }

private:
    const CanDbSignal* store_ = nullptr;
    const uint32_t* positions_ = nullptr;
    size_t count_ = 0;
};

struct CanDbMessage {
    CanDbSignalList signals; // in file order
    std::string name;
    uint64_t id = 0;
};

class CanDatabase {
public:
    enum class LoadResult { Loaded, CannotOpen, NoMessages };

    // Holds the "NoData" placeholder in every view and fingerprint 0.
    CanDatabase();
    // The views point into the database's own store: a copy would point into
    // the original, a move keeps them valid.
    CanDatabase(const CanDatabase&) = delete;
    CanDatabase& operator=(const CanDatabase&) = delete;
    CanDatabase(CanDatabase&&) = default;
    CanDatabase& operator=(CanDatabase&&) = default;

    // Reads the file. Anything but Loaded leaves the database as it was.
    LoadResult load(const std::string& path);
    // Parses DBC text; false (and the database unchanged) when it has no
    // message line.
    bool parse(const std::string& text);

    // One entry per (identifier, name), sorted by identifier.
    const std::vector<CanDbMessage>& messagesById() const { return byId_; }
    // The same messages sorted by name.
    const std::vector<CanDbMessage>& messagesByName() const { return byName_; }
    // One entry per signal name (id 0) holding every signal of that name.
    const std::vector<CanDbMessage>& signalsByName() const { return bySignal_; }
    // 0 until a database has been loaded.
    uint64_t fingerprint() const { return fingerprint_; }
    // What the last successful load left out. The fingerprint covers those
    // signals too, so that it names the file whatever this program takes of it.
    const CanDbRefusedSignals& refused() const { return refused_; }

private:
    std::vector<CanDbSignal> store_;         // every signal read, in file order
    std::vector<uint32_t> idOrderSignals_;   // store positions, message by message in identifier order
    std::vector<uint32_t> nameOrderSignals_; // store positions, signal name by signal name
    std::vector<CanDbMessage> byId_;
    std::vector<CanDbMessage> byName_;
    std::vector<CanDbMessage> bySignal_;
    uint64_t fingerprint_ = 0;
    CanDbRefusedSignals refused_;
};

} // namespace qalvo
