#pragma once
// The makers' descriptions of trouble codes from the code tables of the
// scantool package (an Allegro datafile, "/usr/share/scantool/codes.dat"),
// read at run time when it is installed. Its rows read
// "P0002<TAB>Generic<TAB>Fuel Volume Regulator Control Circuit Range/Performance".
#include <cstdint>
#include <string>
#include <vector>

namespace qalvo {

extern const char* const kScantoolCodesPath;

struct DtcDescriptionRow {
    int make = -1;             // make index (MakeName); -1 when no index fits
    std::string makeName;      // the make as the file names it
    int systemClass = 0;       // 0 P, 1 B, 2 C, 3 U
    uint16_t number = 0;       // the low 14 bits of the code
    std::string description;
};

// Every code row of the file's objects in file order; empty when the file
// is missing or is no unpacked datafile.
std::vector<DtcDescriptionRow> readScantoolCodes(const std::string& path);
// The make index of a make as the file spells it ("Landrover", "Bmw"); -1
// for a make without one.
int makeIndexOf(const std::string& makeName);

} // namespace qalvo
