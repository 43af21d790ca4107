// The live scan tool's requests against the simulated logger over a
// pseudo-terminal, with the stream switched on as the window does it.
#include "livedata/AdapterLink.h"
#include "livedata/LiveConnection.h"
#include "livedata/RawCanMonitor.h"
#include "livedata/TroubleCodes.h"
#include "livedata/ValuePolling.h"
#include "livedata/VehicleReset.h"

#include "parameters/PidFormatTable.h"
#include "transport/IO_Module.h"
#include "platform/TraceLog.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/LoggerSim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

using namespace qalvo;
using namespace std::chrono_literals;

namespace {

class LiveSerial : public ::testing::Test {
protected:
    void start(sim::Vehicle vehicle)
    {
        Close_tracelog();
        sim = std::make_unique<sim::LoggerSim>(std::move(vehicle));
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        connect();
    }
    // A new connection, as a newly opened window makes it.
    void connect()
    {
        req.reset();
        adapter.reset();
        io.reset();
        io = std::make_unique<IO_Module>(sim->slavePath());
        ASSERT_TRUE(io->Open_port());
        prepareLiveConnection(*io);
        adapter = std::make_unique<IoModuleAdapterLink>(*io);
        req = std::make_unique<VehicleRequests>(*adapter);
    }
    void TearDown() override
    {
        req.reset();
        adapter.reset();
        io.reset();
        if (sim)
            sim->stop();
        Close_tracelog();
    }
    // The standard vehicle without bus traffic: replies only.
    static sim::Vehicle quietCar()
    {
        sim::Vehicle v = sim::Vehicle::standard();
        v.busFrames.clear();
        return v;
    }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    std::unique_ptr<sim::LoggerSim> sim;
    std::unique_ptr<IO_Module> io;
    std::unique_ptr<IoModuleAdapterLink> adapter;
    std::unique_ptr<VehicleRequests> req;
};

} // namespace

TEST_F(LiveSerial, ResetFindsProtocolAndSupport)
{
    start(quietCar());
    EXPECT_EQ(io->timeoutMs, 500u);
    ResetResult r = resetVehicle(*req);
    ASSERT_TRUE(r.ok) << r.failureMessage;
    EXPECT_EQ(r.protocolNumber, 6);
    EXPECT_EQ(r.protocolText, "ISO 15765-4 (CAN 11/500)");
    // Both ECUs' masks, ORed.
    for (int pid : {0x01, 0x0C, 0x0D, 0x1F, 0x21, 0x33, 0x42, 0x49, 0x51})
        EXPECT_TRUE(isPidSupported(r.pidSupport, pid)) << pid;
    for (int pid : {0x02, 0x0E, 0x22})
        EXPECT_FALSE(isPidSupported(r.pidSupport, pid)) << pid;
    EXPECT_EQ(r.pidSupport[3], 0u);
    EXPECT_EQ(supportedTids(r.tidSupport), (std::vector<int>{0x01, 0x21, 0x39}));

    // A second Reset, now with headers on, works the same.
    ResetResult again = resetVehicle(*req);
    ASSERT_TRUE(again.ok) << again.failureMessage;
    EXPECT_EQ(again.pidSupport, r.pidSupport);
    EXPECT_EQ(again.tidSupport, r.tidSupport);

    // The next window's connection finds the adapter as this one left it
    // (headers on) and, after an echo was switched on too, still connects.
    connect();
    EXPECT_TRUE(sim->settings().headers);
    io->Put_line("ATE1\r");
    io->Get_line(kReplyCapacity, 500);
    again = resetVehicle(*req);
    ASSERT_TRUE(again.ok) << again.failureMessage;
    EXPECT_EQ(again.pidSupport, r.pidSupport);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(LiveSerial, AdaptersAsUsersHaveThem)
{
    // Slow answers and a search before the first; a blank after the last byte.
    sim::Vehicle car = quietCar();
    car.adapter.slow = true;
    car.adapter.trailingSpace = true;
    start(car);
    ResetResult r = resetVehicle(*req);
    ASSERT_TRUE(r.ok) << r.failureMessage;
    EXPECT_EQ(r.protocolNumber, 6);
    EXPECT_EQ(r.protocolText, "ISO 15765-4 (CAN 11/500)");
    EXPECT_TRUE(isPidSupported(r.pidSupport, 0x0C));
    EXPECT_EQ(mode01PollText(req->requestEcuMessages(0x010C), findPidRow(0x0C)), "1726.0 rpm");

    // A bus that never answers is reported as it is; nothing reads protocol 0.
    for (const char* error : {"BUS INIT: ...ERROR", "UNABLE TO CONNECT"}) {
        car.adapter = {};
        car.adapter.connectError = error;
        start(car);
        r = resetVehicle(*req);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.protocolNumber, 0);
        EXPECT_NE(r.failureMessage.find(error), std::string::npos) << r.failureMessage;
        EXPECT_EQ(r.failureMessage.find("SEARCHING"), std::string::npos) << r.failureMessage;
    }
}

TEST_F(LiveSerial, TroubleCodesReadClearRead)
{
    start(quietCar());
    ASSERT_TRUE(resetVehicle(*req).ok);
    // Both ECUs' codes, each naming its ECU.
    auto rows = readTroubleCodes(*req);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].code, "P0133");
    EXPECT_EQ(rows[1].code, "P01AB");
    EXPECT_EQ(rows[2].code, "P0700");
    EXPECT_EQ(rows[2].ecu, "7E9");
    EXPECT_EQ(rows[3].state, "Pending");
    EXPECT_EQ(rows[3].code, "P0300");
    EXPECT_EQ(rows[3].ecu, "7E8");
    EXPECT_EQ(rows[4].code, "No DTCs");
    EXPECT_EQ(rows[4].ecu, "7E9");
    EXPECT_EQ(clearTroubleCodes(*req), "Codes cleared successfully.");
    rows = readTroubleCodes(*req);
    ASSERT_EQ(rows.size(), 4u);
    for (const DtcRow& row : rows)
        EXPECT_EQ(row.code, "No DTCs");
    EXPECT_TRUE(sim->vehicle().ecus[0].storedCodes.empty());
}

TEST_F(LiveSerial, PollingValuesTestsAndScans)
{
    start(quietCar());
    ASSERT_TRUE(resetVehicle(*req).ok);
    const int rpm = findPidRow(0x0C);
    auto answers = req->requestEcuMessages(mode01RequestNumber(rpm));
    EXPECT_EQ(mode01PollText(answers, rpm), "1726.0 rpm");
    EXPECT_EQ(pollReturnValue(answers, 0x010C), 0x1AF8u);
    // Both ECUs answer the speed.
    answers = req->requestEcuMessages(0x010D);
    metricUnits = 1;
    EXPECT_EQ(mode01PollText(answers, findPidRow(0x0D)), "50.0 kph | 50.0 kph");
    metricUnits = 0;
    // A PID nobody has: NO DATA.
    EXPECT_EQ(req->requestEcuTexts(0x0102), std::vector<std::string>{"0"});

    TidPollResult tid = tidPollTexts(req->requestEcuMessages(tidRequestNumber("0x01")));
    EXPECT_EQ(tid.columns[0], "0x0a");

    ScanPollResult vin = scanPollTexts(0x09, 0x02, req->requestEcuMessages(0x0902));
    ASSERT_TRUE(vin.answered);
    EXPECT_EQ(vin.vinMessage.substr(0, 22), "VIN: 1QSIM00000A123456");
}

TEST_F(LiveSerial, RawCanFramesFillTheMonitorAndRequestsStillWork)
{
    start(sim::Vehicle::standard());
    RawCanMonitor monitor;
    std::set<std::string> ids;
    uint8_t frame[64];
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (ids.size() < 3 && std::chrono::steady_clock::now() < until) {
        const int n = io->get_Message(frame, sizeof frame);
        auto u = monitor.processFrame(frame, n, false, false, 1, 1);
        if (u.isCan)
            ids.insert(monitor.rows()[size_t(u.row)].id);
    }
    EXPECT_EQ(ids, (std::set<std::string>{"E0 0x0C9", "E0 0x3E9", "E3 0x18FEF100"}));
    // Frames pile up while nobody reads; a request still gets its reply.
    std::this_thread::sleep_for(300ms);
    ResetResult r = resetVehicle(*req);
    ASSERT_TRUE(r.ok) << r.failureMessage;
    EXPECT_TRUE(isPidSupported(r.pidSupport, 0x0C));
}
