// CSV fields written and read back as RFC 4180 has them.
#include "platform/CsvField.h"

#include <gtest/gtest.h>

using namespace qalvo;

TEST(CsvField, FieldsRoundTripThroughCells)
{
    const std::vector<std::vector<std::string>> cases = {
        {"plain", "two words"},
        {"a,b", "say \"hi\"", ""},
        {"line\r\nbreak", "\"", ","},
        {"", ""},
    };
    for (const auto& fields : cases) {
        std::string cells;
        for (const std::string& f : fields)
            appendCsvCell(cells, f);
        EXPECT_EQ(splitCsvCells(cells), fields) << cells;
    }
    EXPECT_EQ(csvField("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(csvField("ab"), "ab");
    // The last cell may lack its comma.
    EXPECT_EQ(splitCsvCells("x,\"y,z\""), (std::vector<std::string>{"x", "y,z"}));
}
