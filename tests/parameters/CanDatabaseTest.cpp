#include "parameters/CanDatabase.h"
#include "parameters/CanDbSignalLayout.h"

#include "tests/fixtures/DbcFixtures.h"
#include "tests/parameters/LocaleFixture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qalvo;

namespace {

const std::string kTwoLines = "BO_ 1 A: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n";

uint64_t fingerprintOf(const std::string& text)
{
    CanDatabase db;
    EXPECT_TRUE(db.parse(text)) << text;
    return db.fingerprint();
}

std::vector<std::string> names(const std::vector<CanDbMessage>& view)
{
    std::vector<std::string> out;
    for (const auto& m : view)
        out.push_back(m.name);
    return out;
}

std::vector<std::string> signalNames(const CanDbMessage& m)
{
    std::vector<std::string> out;
    for (const auto& s : m.signals)
        out.push_back(s.name);
    return out;
}

size_t signalCount(const CanDatabase& db)
{
    size_t n = 0;
    for (const auto& m : db.messagesById())
        n += m.signals.size();
    return n;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t i = s.find(from); i != std::string::npos; i = s.find(from, i + to.size()))
        s.replace(i, from.size(), to);
    return s;
}

using Lines = std::vector<std::string>;

struct WholeFile {
    std::string path;
    size_t messages;
    size_t signals;
    size_t signalsWithTexts;
};

// Every message and signal of the file is read, in every view.
void expectLoadedWhole(const WholeFile& f)
{
    CanDatabase db;
    ASSERT_EQ(db.load(f.path), CanDatabase::LoadResult::Loaded) << f.path;
    EXPECT_EQ(db.messagesById().size(), f.messages) << f.path;
    EXPECT_EQ(db.messagesByName().size(), f.messages) << f.path;
    EXPECT_EQ(signalCount(db), f.signals) << f.path;
    size_t withTexts = 0, byName = 0;
    for (const auto& m : db.messagesById())
        for (const auto& s : m.signals)
            withTexts += !s.valueTexts.empty();
    for (const auto& m : db.signalsByName())
        byName += m.signals.size();
    EXPECT_EQ(withTexts, f.signalsWithTexts) << f.path;
    EXPECT_EQ(byName, f.signals) << f.path;
    EXPECT_NE(db.fingerprint(), 0u);
    for (size_t i = 1; i < db.messagesById().size(); ++i)
        EXPECT_LE(db.messagesById()[i - 1].id, db.messagesById()[i].id);
}

void expectFingerprint(const std::string& path, uint64_t fingerprint)
{
    CanDatabase db;
    ASSERT_EQ(db.load(path), CanDatabase::LoadResult::Loaded) << path;
    EXPECT_EQ(db.fingerprint(), fingerprint) << path;
    EXPECT_TRUE(db.refused().empty()) << path << "\n" << db.refused().message();
}

} // namespace

TEST(CanDatabase, StartsWithTheNoDataPlaceholder)
{
    CanDatabase db;
    EXPECT_EQ(db.fingerprint(), 0u);
    for (const auto* view : {&db.messagesById(), &db.messagesByName(), &db.signalsByName()}) {
        ASSERT_EQ(view->size(), 1u);
        const CanDbMessage& m = view->front();
        EXPECT_EQ(m.name, "NoData");
        EXPECT_EQ(m.id, 0u);
        ASSERT_EQ(m.signals.size(), 1u);
        const CanDbSignal& s = m.signals[0];
        EXPECT_EQ(s.name, "NoData");
        EXPECT_EQ(s.messageName, "NoData");
        EXPECT_EQ(s.length, 0u);
        EXPECT_EQ(s.byteOrder, 1u);
        EXPECT_EQ(s.isSigned, 1);
        EXPECT_EQ(s.factor, 1.0);
        EXPECT_EQ(s.key, 0u);
    }
}

TEST(CanDatabase, ReadsMessageAndSignalFields)
{
    CanDatabase db;
    ASSERT_TRUE(db.parse("BO_ 291 Engine: 8 ECU\n"
                         " SG_ Temp : 7|12@0- (0.5,-40) [-40|100] \"degC\" GW\n"
                         " SG_ Mode m1 : 20|4@1+ (1,0) [0|0] \"\" GW\n"
                         " SG_ Short : 3|2@1+\n"));
    ASSERT_EQ(db.messagesById().size(), 1u);
    const CanDbMessage& m = db.messagesById()[0];
    EXPECT_EQ(m.id, 291u);
    EXPECT_EQ(m.name, "Engine");
    ASSERT_EQ(signalNames(m), (Lines{"Temp", "Mode", "Short"}));
    const CanDbSignal& t = m.signals[0];
    EXPECT_EQ(t.messageName, "Engine");
    EXPECT_EQ(t.messageId, 291u);
    EXPECT_EQ(t.startBit, 7u);
    EXPECT_EQ(t.length, 12u);
    EXPECT_EQ(t.byteOrder, 0u);
    EXPECT_EQ(t.isSigned, 1);
    EXPECT_EQ(t.factor, 0.5);
    EXPECT_EQ(t.offset, -40.0);
    EXPECT_EQ(t.minimum, -40.0);
    EXPECT_EQ(t.maximum, 100.0);
    EXPECT_EQ(t.unit, "degC");
    EXPECT_EQ(t.key, 291u * 64 + 7);
    EXPECT_EQ(t.readIndex, 0u);
    EXPECT_EQ(m.signals[1].readIndex, 1u);
    EXPECT_EQ(m.signals[1].key, 291u * 64 + 20);
    // fields the line does not carry stay 0
    const CanDbSignal& s = m.signals[2];
    EXPECT_EQ(s.startBit, 3u);
    EXPECT_EQ(s.length, 2u);
    EXPECT_EQ(s.isSigned, 0);
    EXPECT_EQ(s.factor, 0.0);
    EXPECT_EQ(s.unit, "");
}

class CanDatabaseLocales : public test::LocaleTest {};
QALVO_LOCALE_SUITE(CanDatabaseLocales);

TEST_P(CanDatabaseLocales, ReadsNumbersInCNotation)
{
    CanDatabase db;
    ASSERT_TRUE(db.parse("BO_ 1 A: 8 X\n SG_ S : 0|16@1+ (0.0625,-12.5) [-1.5|2.25] \"\" X\n"));
    const CanDbSignal& s = db.messagesById()[0].signals[0];
    EXPECT_EQ(s.factor, 0.0625);
    EXPECT_EQ(s.offset, -12.5);
    EXPECT_EQ(s.minimum, -1.5);
    EXPECT_EQ(s.maximum, 2.25);
}

TEST(CanDatabase, FingerprintIsStableAcrossReloadsAndLineEnds)
{
    const uint64_t f = fingerprintOf(kTwoLines);
    EXPECT_NE(f, 0u);
    EXPECT_EQ(fingerprintOf(kTwoLines), f);
    EXPECT_EQ(fingerprintOf(replaceAll(kTwoLines, "\n", "\r\n")), f);
    EXPECT_EQ(fingerprintOf(replaceAll(kTwoLines, "\n", "\r")), f);
    // a longer last line is read without its line end
    EXPECT_EQ(fingerprintOf(kTwoLines.substr(0, kTwoLines.size() - 1)), f);

    test::TempDir dir;
    test::WriteFile(dir / "a.dbc", kTwoLines);
    test::WriteFile(dir / "b.dbc", replaceAll(kTwoLines, "\n", "\r\n"));
    CanDatabase db;
    ASSERT_EQ(db.load(dir / "a.dbc"), CanDatabase::LoadResult::Loaded);
    EXPECT_EQ(db.fingerprint(), f);
    ASSERT_EQ(db.load(dir / "b.dbc"), CanDatabase::LoadResult::Loaded);
    EXPECT_EQ(db.fingerprint(), f);
}

TEST(CanDatabase, FingerprintChangesWithWhatDecodingUses)
{
    const std::string base = "BO_ 1 A: 8 X\n SG_ S : 0|8@1+ (0.01,0) [0|10] \"V\" X\n";
    const uint64_t f = fingerprintOf(base);
    struct Change {
        const char* what;
        std::string from, to;
        bool changes;
    };
    const Change changes[] = {
        {"unit", "\"V\"", "\"A\"", true},
        {"scale", "(0.01,", "(0.02,", true},
        {"whole scale", "(0.01,", "(2,", true},
        {"offset", ",0)", ",-40.5)", true},
        {"small offset", ",0)", ",0.25)", true},
        {"start bit", "0|8", "1|8", true},
        {"length", "0|8", "0|9", true},
        {"byte order", "@1+", "@0+", true},
        {"sign", "@1+", "@1-", true},
        {"signal name", "SG_ S ", "SG_ T ", true},
        {"message name", " A:", " B:", true},
        {"identifier", "BO_ 1 ", "BO_ 2 ", true},
        {"minimum", "[0|", "[-5|", false},
        {"maximum", "|10]", "|99]", false},
        {"receiver", " X\n", " Y\n", false},
    };
    for (const Change& c : changes) {
        const std::string text = replaceAll(base, c.from, c.to);
        ASSERT_NE(text, base) << c.what;
        if (c.changes)
            EXPECT_NE(fingerprintOf(text), f) << c.what;
        else
            EXPECT_EQ(fingerprintOf(text), f) << c.what;
    }
    EXPECT_NE(fingerprintOf(base + "VAL_ 1 S 1 \"On\" 0 \"Off\" ;\n"), f);
    EXPECT_NE(fingerprintOf(base + "VAL_ 1 S 1 \"On\" 0 \"Off\" ;\n"),
              fingerprintOf(base + "VAL_ 1 S 1 \"On\" 0 \"Of\" ;\n"));
    EXPECT_NE(fingerprintOf(base + "VAL_ 1 S 1 \"On\" 0 \"Off\" ;\n"),
              fingerprintOf(base + "VAL_ 1 S 1 \"On\" 2 \"Off\" ;\n"));
}

TEST(CanDatabase, MasksExtendedIdentifiersOfMessagesAndValueTables)
{
    CanDatabase db;
    ASSERT_TRUE(db.parse("BO_ 2364539904 EEC1: 8 X\n"
                         " SG_ Torque : 16|8@1+ (1,-125) [0|0] \"%\" X\n"
                         "\n"
                         "VAL_ 2364539904 Torque 251 \"Error\" 255 \"NA\" ;\n"));
    const CanDbSignal& s = db.messagesById()[0].signals[0];
    EXPECT_EQ(db.messagesById()[0].id, 0x0CF00400u);
    EXPECT_EQ(s.messageId, 0x0CF00400u);
    EXPECT_EQ(s.key, 0x0CF00400ull * 64 + 16);
    EXPECT_EQ(s.valueNumbers, (std::vector<uint64_t>{251, 255}));
    EXPECT_EQ(s.valueTexts, (Lines{"Error", "NA"}));
}

TEST(CanDatabase, MergesEqualMessagesAndSortsTheViews)
{
    CanDatabase db;
    ASSERT_TRUE(db.parse("BO_ 16 beta: 8 X\n SG_ One : 0|8@1+ (1,0) [0|0] \"\" X\n"
                         "BO_ 5 Zeta: 8 X\n SG_ Two : 0|8@1+ (1,0) [0|0] \"\" X\n"
                         "BO_ 16 beta: 8 X\n SG_ Three : 8|8@1+ (1,0) [0|0] \"\" X\n"
                         "BO_ 16 Alpha: 8 X\n SG_ One : 16|8@1+ (1,0) [0|0] \"\" X\n"
                         "BO_ 7 Alph: 8 X\n"
                         "BO_ 8 \xE4rger: 8 X\n"));
    EXPECT_EQ(names(db.messagesById()), (Lines{"Zeta", "Alph", "\xE4rger", "beta", "Alpha"}));
    EXPECT_EQ(names(db.messagesByName()), (Lines{"Alph", "Alpha", "Zeta", "beta", "\xE4rger"}));
    EXPECT_EQ(signalNames(db.messagesById()[3]), (Lines{"One", "Three"}));
    EXPECT_EQ(signalNames(db.messagesByName()[3]), (Lines{"One", "Three"}));
    // the second signal of beta was read when beta stood at position 1
    EXPECT_EQ(db.messagesById()[3].signals[1].readIndex, 1u * 64 + 1);

    EXPECT_EQ(names(db.signalsByName()), (Lines{"One", "Three", "Two"}));
    const CanDbMessage& one = db.signalsByName()[0];
    EXPECT_EQ(one.id, 0u);
    ASSERT_EQ(one.signals.size(), 2u);
    EXPECT_EQ(one.signals[0].messageName, "beta");
    EXPECT_EQ(one.signals[1].messageName, "Alpha");
}

TEST(CanDatabase, SignalLinesBelongToTheMessageBlockTheyFollow)
{
    CanDatabase db;
    ASSERT_TRUE(db.parse(" SG_ Orphan : 0|8@1+ (1,0) [0|0] \"\" X\n"
                         "BO_ 1 A: 8 X\n"
                         " SG_ Space : 0|8@1+ (1,0) [0|0] \"\" X\n"
                         "\tSG_ Tab : 8|8@1+ (1,0) [0|0] \"\" X\n"
                         "   SG_ Spaces : 16|8@1+ (1,0) [0|0] \"\" X\n"
                         "\n"
                         " SG_ AfterBlank : 24|8@1+ (1,0) [0|0] \"\" X\n"
                         "BO_ 2 B: 8 X\n"
                         " SG_ InB : 0|8@1+ (1,0) [0|0] \"\" X\n"
                         "CM_ SG_ 2 InB \"comment\";\n"
                         " SG_ AfterComment : 8|8@1+ (1,0) [0|0] \"\" X\n"));
    ASSERT_EQ(db.messagesById().size(), 2u);
    EXPECT_EQ(signalNames(db.messagesById()[0]), (Lines{"Space", "Tab", "Spaces"}));
    EXPECT_EQ(signalNames(db.messagesById()[1]), Lines{"InB"});
}

TEST(CanDatabase, ReadsValueTables)
{
    CanDatabase db;
    ASSERT_TRUE(db.parse("BO_ 1 A: 8 X\n"
                         " SG_ S : 0|8@1- (1,0) [0|0] \"\" X\n"
                         " SG_ W : 8|16@1- (1,0) [0|0] \"\" X\n"
                         " SG_ U : 24|8@1+ (1,0) [0|0] \"\" X\n"
                         " SG_ Q : 32|8@1+ (1,0) [0|0] \"\" X\n"
                         " SG_ N : 40|8@1+ (1,0) [0|0] \"\" X\n"
                         "VAL_ 1 S -1 \"Error, severe\" 0 \"Zero\" ;\n"
                         "VAL_ 1 W -2 \"Minus two\";\n"
                         "VAL_ 1 U 1  \"One\"   2 \"Two\";\n"
                         "VAL_ 1 Q 1 Active 2 Passive ;\n"
                         "VAL_ 1 N 1 \"One\" 2 \"Tw\n"
                         "VAL_ 1 U 3 \"Three\" ;\n"));
    const auto& sig = db.messagesById()[0].signals;
    EXPECT_EQ(sig[0].valueNumbers, (std::vector<uint64_t>{0xFF, 0}));
    EXPECT_EQ(sig[0].valueTexts, (Lines{"Error; severe", "Zero"}));
    EXPECT_EQ(sig[1].valueNumbers, (std::vector<uint64_t>{0xFFFE}));
    // a later table replaces an earlier one
    EXPECT_EQ(sig[2].valueNumbers, (std::vector<uint64_t>{3}));
    EXPECT_EQ(sig[2].valueTexts, Lines{"Three"});
    // no quotes: the line ends, nothing attached
    EXPECT_TRUE(sig[3].valueTexts.empty());
    // an unclosed quote ends the line after the entries before it
    EXPECT_EQ(sig[4].valueNumbers, (std::vector<uint64_t>{1}));
    // every view lists the one signal that carries the table, not a copy of it
    EXPECT_EQ(&db.messagesByName()[0].signals[0], &sig[0]);
    EXPECT_EQ(db.signalsByName()[2].name, "S");
    EXPECT_EQ(&db.signalsByName()[2].signals[0], &sig[0]);
}

TEST(CanDatabase, ReadsTheTextUpToTheRules)
{
    struct Case {
        const char* what;
        std::string text;
        Lines signals; // of message 1
    };
    const std::string sigA = " SG_ A : 0|8@1+ (1,0) [0|0] \"\" X";
    const std::string sigB = " SG_ B : 8|8@1+ (1,0) [0|0] \"\" X";
    const Case cases[] = {
        {"last line without line end", "BO_ 1 M: 8 X\n" + sigA + "\n" + sigB, {"A", "B"}},
        {"short last piece", "BO_ 1 M: 8 X\n" + sigA + "\nAB", {"A"}},
        {"NUL after the first line end", "BO_ 1 M: 8 X\n" + sigA + "\n" + std::string(1, '\0') + sigB + "\n", {"A"}},
        {"NUL in a later line", "BO_ 1 M: 8 X\n" + sigA + "\n" + sigB + "\n" + std::string("X\0Y\n", 4) + sigA + "\n", {"A", "B"}},
    };
    for (const Case& c : cases) {
        CanDatabase db;
        ASSERT_TRUE(db.parse(c.text)) << c.what;
        EXPECT_EQ(signalNames(db.messagesById()[0]), c.signals) << c.what;
    }
}

TEST(CanDatabase, FailedLoadsKeepTheDatabase)
{
    test::TempDir dir;
    test::WriteFile(dir / "first.dbc", "BO_ 1 First: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
    test::WriteFile(dir / "second.dbc", "BO_ 2 Second: 8 X\n SG_ T : 0|8@1+ (1,0) [0|0] \"\" X\n");
    test::WriteFile(dir / "empty.dbc", "VERSION \"\"\n\nBU_: X\n");
    CanDatabase db;
    ASSERT_EQ(db.load(dir / "first.dbc"), CanDatabase::LoadResult::Loaded);
    const uint64_t first = db.fingerprint();
    EXPECT_EQ(db.load(dir / "missing.dbc"), CanDatabase::LoadResult::CannotOpen);
    EXPECT_EQ(db.load(dir.path()), CanDatabase::LoadResult::CannotOpen);
    EXPECT_EQ(db.load(""), CanDatabase::LoadResult::CannotOpen);
    EXPECT_EQ(db.load(dir / "empty.dbc"), CanDatabase::LoadResult::NoMessages);
    EXPECT_EQ(names(db.messagesById()), Lines{"First"});
    EXPECT_EQ(db.signalsByName()[0].signals[0].messageName, "First");
    EXPECT_EQ(db.fingerprint(), first);

    ASSERT_EQ(db.load(dir / "second.dbc"), CanDatabase::LoadResult::Loaded);
    EXPECT_EQ(names(db.messagesById()), Lines{"Second"});
    EXPECT_EQ(names(db.signalsByName()), Lines{"T"});
    EXPECT_EQ(db.messagesByName()[0].signals[0].messageName, "Second");
    EXPECT_NE(db.fingerprint(), first);
}

TEST(CanDatabase, LoadsOurOwnFilesWhole)
{
    // Counted in the files by hand; the generated one by its layout
    // (tests/fixtures/DbcGenerator.h): 1400 messages of seven signals, two
    // with value tables, 100 of two singles and 100 of one double.
    const WholeFile files[] = {
        // a value table names a signal that no message has; the message of
        // identifier 0xC0000000 is read as identifier 0
        {test::OwnDbc("chassis.dbc"), 13, 44, 10},
        // CR LF line ends, 29-bit identifiers
        {test::OwnDbc("powertrain.dbc"), 6, 28, 2},
        {test::GeneratedDbcPath(), 1600, 1400 * 7 + 100 * 2 + 100, 1400 * 2},
    };
    for (const WholeFile& f : files)
        expectLoadedWhole(f);
}

TEST(CanDatabase, LoadsTheRealFilesWhole)
{
    QALVO_SKIP_WITHOUT_REAL_DBC_DIR();
    const std::string dir = test::RealDbcDir() + "/";
    // messages and signal lines counted in the files by hand (grep)
    const WholeFile files[] = {
        {dir + "acura_ilx_2016_nidec.dbc", 36, 69, 1},
        // one of its 10 value tables names a signal that no message has
        {dir + "gm_global_a_lowspeed.dbc", 13, 27, 9},
        // one of its 172 value tables names a signal that message 568 lacks
        {dir + "tesla_can.dbc", 44, 572, 171},
        {dir + "toyota_2017_ref_pt.dbc", 143, 1315, 0},
    };
    for (const WholeFile& f : files)
        expectLoadedWhole(f);
}

TEST(CanDatabase, FingerprintsOfOurOwnFilesStayAsConfigurationsStoredThem)
{
    // Configuration files and recordings carry these; a change of the reader
    // must not change them.
    expectFingerprint(test::OwnDbc("chassis.dbc"), 0x2DEDE9CF2CBCFC08ull);
    expectFingerprint(test::OwnDbc("powertrain.dbc"), 0x70A8B734BA2514F8ull);
    expectFingerprint(test::GeneratedDbcPath(), 0x01E1D99DD60EA8E3ull);
}

TEST(CanDatabase, FingerprintsOfTheRealFilesStayAsConfigurationsStoredThem)
{
    QALVO_SKIP_WITHOUT_REAL_DBC_DIR();
    const std::pair<const char*, uint64_t> files[] = {
        {"acura_ilx_2016_nidec.dbc", 0x9EB147F88FBFBEC2ull},
        {"gm_global_a_lowspeed.dbc", 0xC52A6A85B2FF609Full},
        {"tesla_can.dbc", 0xA7E6A3E8E1238D1Bull},
        {"toyota_2017_ref_pt.dbc", 0x243502CC4DEF32B8ull},
    };
    for (const auto& [name, fingerprint] : files)
        expectFingerprint(test::RealDbcDir() + "/" + name, fingerprint);
}

TEST(CanDatabase, RefusesSignalsAClassicFrameCannotCarry)
{
    struct Case {
        const char* line;      // a signal of message 1
        const char* valueType; // SIG_VALTYPE_ of it, or ""
        int refusedAs;         // 0 kept, 1 past byte 7, 2 invalid
    };
    const Case cases[] = {
        {" SG_ S : 56|8@1+ (1,0) [0|0] \"\" X", "", 0},
        {" SG_ S : 0|64@1+ (1,0) [0|0] \"\" X", "", 0},
        {" SG_ S : 7|64@0+ (1,0) [0|0] \"\" X", "", 0},
        {" SG_ S : 62|3@0+ (1,0) [0|0] \"\" X", "", 0}, // Motorola: bits 62, 61, 60 of byte 7
        {" SG_ S : 57|8@1+ (1,0) [0|0] \"\" X", "", 1},
        {" SG_ S : 500|8@1+ (1,0) [0|0] \"\" X", "", 1},
        {" SG_ S : 0|65@1+ (1,0) [0|0] \"\" X", "", 1},
        {" SG_ S : 56|16@0+ (1,0) [0|0] \"\" X", "", 1}, // Motorola from byte 7 into byte 8
        {" SG_ S : 519|8@0+ (1,0) [0|0] \"\" X", "", 1},
        {" SG_ S : 8|0@1+ (1,0) [0|0] \"\" X", "", 2},
        {" SG_ S : 8|8@2+ (1,0) [0|0] \"\" X", "", 2}, // no byte order of the format
        {" SG_ S : 8|8@1+ (nan,0) [0|0] \"\" X", "", 2},
        {" SG_ S : 8|8@1+ (inf,0) [0|0] \"\" X", "", 2},
        {" SG_ S : 8|8@1+ (1,-inf) [0|0] \"\" X", "", 2},
        {" SG_ S : 0|16@1- (1,0) [0|0] \"\" X", "1", 2},
        {" SG_ S : 0|32@1- (1,0) [0|0] \"\" X", "2", 2},
        {" SG_ S : 0|32@1- (1,0) [0|0] \"\" X", "1", 0},
        {" SG_ S : 7|64@0- (1,0) [0|0] \"\" X", "2", 0},
    };
    for (const Case& c : cases) {
        std::string text = std::string("BO_ 1 M: 64 X\n SG_ Keep : 0|1@1+ (1,0) [0|0] \"\" X\n") + c.line + "\n";
        if (*c.valueType)
            text += std::string("\nSIG_VALTYPE_ 1 S : ") + c.valueType + ";\n";
        CanDatabase db;
        ASSERT_TRUE(db.parse(text)) << c.line;
        const bool kept = c.refusedAs == 0;
        for (const auto* view : {&db.messagesById(), &db.messagesByName()})
            EXPECT_EQ(signalNames(view->at(0)), kept ? (Lines{"Keep", "S"}) : Lines{"Keep"}) << c.line;
        EXPECT_EQ(names(db.signalsByName()), kept ? (Lines{"Keep", "S"}) : Lines{"Keep"}) << c.line;
        EXPECT_EQ(db.refused().pastByte7, c.refusedAs == 1 ? Lines{"M.S"} : Lines{}) << c.line;
        EXPECT_EQ(db.refused().invalid, c.refusedAs == 2 ? Lines{"M.S"} : Lines{}) << c.line;
        // The fingerprint still names the file as written.
        CanDatabase without;
        ASSERT_TRUE(without.parse("BO_ 1 M: 64 X\n SG_ Keep : 0|1@1+ (1,0) [0|0] \"\" X\n"));
        EXPECT_NE(db.fingerprint(), without.fingerprint()) << c.line;
    }
}

TEST(CanDatabase, KeepsSixtyFourSignalsOfAMessageAndNamesTheRest)
{
    std::string text = "BO_ 7 Big: 64 X\n SG_ FD : 500|8@1+ (1,0) [0|0] \"\" X\n";
    for (int i = 0; i < 67; ++i)
        text += " SG_ S" + std::to_string(i) + " : " + std::to_string(i % 64) + "|1@1+ (1,0) [0|0] \"\" X\n";
    text += "BO_ 8 AllFD: 64 X\n SG_ Far : 200|8@1+ (1,0) [0|0] \"\" X\n"
            "BO_ 9 NoSignals: 0 X\n";
    CanDatabase db;
    ASSERT_TRUE(db.parse(text));
    // The refused FD signal does not count; the message of only FD signals offers nothing.
    EXPECT_EQ(names(db.messagesById()), (Lines{"Big", "NoSignals"}));
    EXPECT_EQ(names(db.messagesByName()), (Lines{"Big", "NoSignals"}));
    const auto& big = db.messagesById()[0].signals;
    ASSERT_EQ(big.size(), 64u);
    EXPECT_EQ(big.front().name, "S0");
    EXPECT_EQ(big.back().name, "S63");
    EXPECT_EQ(db.signalsByName().size(), 64u);
    EXPECT_EQ(db.refused().beyondSixtyFourth, (Lines{"Big.S64", "Big.S65", "Big.S66"}));
    EXPECT_EQ(db.refused().pastByte7, (Lines{"Big.FD", "AllFD.Far"}));

    const std::string message = db.refused().message();
    for (const char* name : {"Big.FD", "AllFD.Far", "Big.S64", "Big.S66", "CAN FD", "64th"})
        EXPECT_NE(message.find(name), std::string::npos) << name << "\n" << message;
}

TEST(CanDatabase, NamesAFewRefusedSignalsAndCountsTheRest)
{
    std::string text = "BO_ 1 M: 64 X\n";
    for (int i = 0; i < 25; ++i)
        text += " SG_ F" + std::to_string(i) + " : " + std::to_string(64 + 8 * i) + "|8@1+ (1,0) [0|0] \"\" X\n";
    CanDatabase db;
    ASSERT_TRUE(db.parse(text));
    const std::string message = db.refused().message();
    EXPECT_NE(message.find("M.F9 and 15 more"), std::string::npos) << message;
    EXPECT_EQ(message.find("M.F10"), std::string::npos) << message;
}

TEST(CanDatabase, ReadsFloatTypes)
{
    CanDatabase db;
    ASSERT_TRUE(db.parse("VERSION \"\"\n\nNS_ :\n\tSIG_VALTYPE_\n\n"
                         "BO_ 2364539904 M: 8 X\n"
                         " SG_ Single : 0|32@1- (1,0) [0|0] \"\" X\n"
                         " SG_ Double : 0|64@1- (1,0) [0|0] \"\" X\n"
                         " SG_ Plain : 32|32@1- (1,0) [0|0] \"\" X\n"
                         "\n"
                         "SIG_VALTYPE_ 2364539904 Single : 1;\n"
                         "SIG_VALTYPE_ 2364539904 Double: 2;\n"
                         "SIG_VALTYPE_ 2364539904 Plain : 3;\n"));
    const auto& s = db.messagesById()[0].signals;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].valueType, 1);
    EXPECT_EQ(s[1].valueType, 2);
    EXPECT_EQ(s[2].valueType, 0);
    EXPECT_EQ(db.signalsByName()[0].signals[0].valueType, 2); // every view carries it
}
