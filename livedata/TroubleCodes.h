#pragma once
// Diagnostic trouble codes: their text form, their category, the makers'
// descriptions, and the rows of the trouble-code page from the replies to
// modes $03, $07 and $04.
#include "livedata/DtcDescriptionFile.h"
#include "livedata/EcuReplies.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

class VehicleRequests;

struct DtcDescription {
    int make;                 // vehicle make index (MakeName); kDtcTableEnd ends the table
    int systemClass;          // 0 P, 1 B, 2 C, 3 U
    uint16_t number;          // the low 14 bits of the code
    const char* description;
    const char* unused1;
    const char* unused2;
};

constexpr int kDtcTableEnd = 33;
extern const DtcDescription dtcDescriptionTable[];

// "P0133": the system letter and the low 14 bits.
std::string decodeDTC(uint16_t code);
// "Powertrain, ISO/SAE, Fuel and Air Metering".
std::string describeDTC(uint16_t code);

struct DtcDetail {
    std::string make;
    std::string description;
};
// Every description of the code's class and number, in table order: from
// the installed code tables when there are any, else from our own table.
std::vector<DtcDetail> PopulateDTCinfo(uint16_t code);
std::vector<DtcDetail> dtcDetails(const std::vector<DtcDescriptionRow>& installed, uint16_t code);

struct DtcRow {
    std::string state;  // "Active" or "Pending"
    std::string code;   // "P0133", or the text of a row without a code
    std::string type;   // describeDTC, empty for a text row
    int number;         // the code, -1 for a text row
    std::string ecu;    // the ECU that answered ("7E9"); empty when none is known
};

// The rows of one reply, `replyByte` "43" or "47": every ECU that answered
// gives its codes, or "No DTCs" when it has none.
std::vector<DtcRow> dtcRowsFromReply(const std::vector<EcuMessage>& messages, ReplyFormat format,
                                     const std::string& replyByte, const std::string& state);
// Asks for the stored (mode $03) and pending (mode $07) codes.
std::vector<DtcRow> readTroubleCodes(VehicleRequests& requests);

// The confirmation asked before clearing.
extern const char* const kClearDtcQuestion;
// Sends mode $04 and returns the message to show.
std::string clearTroubleCodes(VehicleRequests& requests);

} // namespace qalvo
