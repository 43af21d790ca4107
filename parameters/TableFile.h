#pragma once
// Parameter table files: RC4-enciphered text, one record per line, fields
// separated by '\'. The loader (used by the PidData file constructor) and the
// build tool that enciphers the shipped tables share everything here.
#include "parameters/PidRecord.h"
#include "platform/DataDir.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

// Integer codes a failed table load throws (as plain int).
enum TableFileError : int {
    kTableDecipherFailed = -3000, // deciphered text is not a table (wrong key, not a table file)
    kTableBadLine = -3001,        // bad mode field, missing separators or an over-long line
    kTableUnknownCode = -3002,    // decode spec letter without a decoder
    kTableMissing = -3003,        // missing, unreadable, empty or without any record line
};

// Longest line, its line end included.
constexpr size_t kTableLineWindow = 9000;

// One RC4 pass over the data, in place. A key length of 0 uses a built-in
// 5-byte default key. The same pass enciphers and deciphers.
void rc4Crypt(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength);

// The byte buffer that carries one RC4 pass.
class CipherBuffer {
public:
    CipherBuffer(const uint8_t* bytes, size_t length);
    explicit CipherBuffer(const std::string& bytes);

    void setKey(const uint8_t* key, size_t keyLength);
    void setEnciphered(bool enciphered) { enciphered_ = enciphered; }
    bool isEnciphered() const { return enciphered_; }
    void encipher();
    void decipher();

    // The bytes, followed by one zero byte that is not counted in length().
    const uint8_t* data() const { return data_.data(); }
    size_t length() const { return data_.size() - 1; }
    std::string bytes() const { return std::string(reinterpret_cast<const char*>(data_.data()), length()); }

private:
    std::vector<uint8_t> data_; // always ends in the extra zero byte
    bool enciphered_ = false;
    std::vector<uint8_t> key_;
};

// The 16-byte key of a table type (0 for the general tables, the vehicle-make
// index for maker tables). Any int is accepted.
std::array<uint8_t, 16> buildTableKey(int tableType);

// The plaintext enciphered (or a file's bytes deciphered) with the key of a table type.
std::string cipherTableText(const std::string& bytes, int tableType);

// The hexadecimal reading of parameter masks: up to 8 digits read as one
// number; longer texts as a high part (first 8 characters) shifted left by 4
// bits per remaining character, plus the remaining characters as the low
// part. More than 16 characters: only the last 16 count. A character that is
// not hexadecimal ends its part, as "%x" does. PidData::parseHex64 is this.
uint64_t parseHex64(const std::string& text);

// True for the decode spec letters a table line may start its spec with
// (T, V, J, S, A, B, X, D); 'C' occurs only inside other specs.
bool isTableDecodeLetter(char letter);

// Splits one line (without its line end) into a record; the key is left 0.
// Throws kTableBadLine or kTableUnknownCode; shows the message first unless quiet.
PidRecord parseTableLine(const std::string& line, bool quiet);

// Splits a deciphered table into lines (CR, LF or CR LF; blank lines skipped;
// the last line counts without a line end) and records, then assigns the keys.
// Throws as parseTableLine, kTableDecipherFailed when the text does not start
// with '-' or a digit, and kTableMissing when it holds no record line.
// `fileName` only names the file in messages.
std::vector<PidRecord> parseTableText(const std::string& plaintext, const std::string& fileName,
                                      bool quiet);

// Reads, deciphers and parses a table file. A relative name is looked up in
// TableDataDir(). Throws the TableFileError codes.
std::vector<PidRecord> readTableFile(const std::string& fileName, int tableType, bool quiet);

// Record keys: (mode * 10000 + PID) * 1000 + n with bits 56 to 63 set, n
// counting the records of one run of equal mode and PID from 0.
uint64_t tableRecordKey(int32_t mode, int32_t pid, int64_t n);
void assignRecordKeys(std::vector<PidRecord>& records);

// `fileName` unchanged when absolute, else in TableDataDir().
std::string tableFilePath(const std::string& fileName);

} // namespace qalvo
