// Which answer lines a command takes for its own: a request never takes
// "OK", a voltage or the resync's protocol number; a voltage is known by its
// form, so an echo or a snapshot of digits is none; "response pending" frames
// with and without their header.
#include "transport/LoggerAnswer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qalvo {
namespace {

TEST(LoggerAnswer, EachKindOpensWithItsOwnLinesOnly)
{
    using K = AnswerKind;
    struct Case {
        K kind;
        const char* line;
        bool opens;
    };
    const std::string zeros(40, '0');
    const std::vector<Case> cases = {
        {K::Setting, "OK", true},
        {K::Setting, "?", true},
        {K::Setting, "12.6V", false},
        {K::Setting, "7E8 06 41 00 BE 3F B8 13 00", false},
        {K::Voltage, "12.6V", true},
        {K::Voltage, "9.0v", true},
        {K::Voltage, "020101", false}, // a request's echo
        {K::Voltage, zeros.c_str(), false},
        {K::Voltage, "6", false}, // the resync's answer
        {K::Voltage, "12V", false},
        {K::Voltage, "12.V", false},
        {K::Voltage, "OK", false},
        {K::Snapshot, zeros.c_str(), true},
        {K::Snapshot, "E4000000", false},
        {K::Request, "7E8 06 41 00 BE 3F B8 13 00", true},
        {K::Request, "NO DATA", true},
        {K::Request, "?", true},
        {K::Request, "OK", false},
        {K::Request, "12.6V", false},
        {K::Request, "A6", false},
        {K::Monitor, "OK", true},
        {K::Monitor, "0.100 0C9 00", false},
        {K::Resync, "6", true},
        {K::Resync, "A6", true},
        {K::Resync, "A", true}, // protocol 10, not "automatic" alone
        {K::Resync, "?", false},
        {K::Resync, "OK", false},
        {K::Resync, "12.6V", false},
        {K::Resync, "66", false},
        {K::Resync, "7E8 03 41 0D 32", false},
        {K::Text, "ELM327 v1.3 compatible", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << " line \"" << c.line << "\"");
        EXPECT_EQ(Opens_answer(c.kind, c.line), c.opens);
    }
}

TEST(LoggerAnswer, ResponsePendingFramesWithOrWithoutTheirHeader)
{
    struct Case {
        const char* line;
        bool pending;
    };
    for (const Case& c : {Case{"7E8 03 7F 04 78 00 00 00 00", true}, Case{"18 DA F1 10 03 7F 31 78 00 00 00 00", true},
                          Case{"7F 04 78", true}, Case{"03 7F 14 78", true},
                          Case{"7E8 03 7F 04 22 00 00 00 00", false}, // another negative response
                          Case{"7E8 06 41 00 7F 04 78 00", false},    // the bytes inside other data
                          Case{"7E8 10 14 49 02 01 7F 04 78", false}, Case{"NO DATA", false}, Case{"", false}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Is_response_pending(c.line), c.pending);
    }
}

TEST(LoggerAnswer, AWholeAnswerFitsByItsFirstLineAfterTheEcho)
{
    EXPECT_TRUE(Answer_fits(AnswerKind::Setting, "ATE0\r", "ATE0\rOK\r\r>"));
    EXPECT_TRUE(Answer_fits(AnswerKind::Voltage, "ATRV\r", "\r\n12.6V\r\r>"));
    EXPECT_FALSE(Answer_fits(AnswerKind::Voltage, "ATRV\r", "OK\r\r>"));
    EXPECT_FALSE(Answer_fits(AnswerKind::Setting, "ATE0\r", ">"));
    EXPECT_TRUE(Answer_fits(AnswerKind::EndSession, "\x1A", "\r>"));
    EXPECT_TRUE(Is_echo("ATRV", "ATRV\r"));
    EXPECT_FALSE(Is_echo("ATRV", "ATDPN\r"));
}

} // namespace
} // namespace qalvo
