#pragma once
// What the J2534 host test program's cases share: the library's 14
// functions, each call checked against the code J2534-1 gives for the case
// ("ok ..." or "FAILED ..." per check), messages and the usual sequences of
// a host (open, connect, filters, configuration, reading answers).
#include "passthru/j2534.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

using Clock = std::chrono::steady_clock;

struct Api {
    J2534_ULONG(PTAPI* Open)(void*, J2534_ULONG*);
    J2534_ULONG(PTAPI* Close)(J2534_ULONG);
    J2534_ULONG(PTAPI* Connect)(J2534_ULONG, J2534_ULONG, J2534_ULONG, J2534_ULONG, J2534_ULONG*);
    J2534_ULONG(PTAPI* Disconnect)(J2534_ULONG);
    J2534_ULONG(PTAPI* ReadMsgs)(J2534_ULONG, PASSTHRU_MSG*, J2534_ULONG*, J2534_ULONG);
    J2534_ULONG(PTAPI* WriteMsgs)(J2534_ULONG, PASSTHRU_MSG*, J2534_ULONG*, J2534_ULONG);
    J2534_ULONG(PTAPI* StartPeriodicMsg)(J2534_ULONG, PASSTHRU_MSG*, J2534_ULONG*, J2534_ULONG);
    J2534_ULONG(PTAPI* StopPeriodicMsg)(J2534_ULONG, J2534_ULONG);
    J2534_ULONG(PTAPI* StartMsgFilter)(J2534_ULONG, J2534_ULONG, PASSTHRU_MSG*, PASSTHRU_MSG*, PASSTHRU_MSG*,
                                       J2534_ULONG*);
    J2534_ULONG(PTAPI* StopMsgFilter)(J2534_ULONG, J2534_ULONG);
    J2534_ULONG(PTAPI* SetProgrammingVoltage)(J2534_ULONG, J2534_ULONG, J2534_ULONG);
    J2534_ULONG(PTAPI* ReadVersion)(J2534_ULONG, char*, char*, char*);
    J2534_ULONG(PTAPI* GetLastError)(char*);
    J2534_ULONG(PTAPI* Ioctl)(J2534_ULONG, J2534_ULONG, void*, void*);
};

extern Api api;

// Loads the library and finds the 14 functions; false (and why) otherwise.
bool Load(const char* path);
#if defined(_WIN32)
// The FunctionLibrary of the first device whose vendor is Qalvo LLC.
std::string Find_in_registry();
#endif

std::string Last_error();
// One check: "ok WHAT" or "FAILED WHAT".
void Check(bool ok, const std::string& what);
// One call's J2534 code against the one J2534-1 gives for the case.
void Code(J2534_ULONG got, J2534_ULONG want, const std::string& call);
// The checks that failed so far.
int Failures();
long long Ms_since(Clock::time_point start);
// Asks the program that runs this one to act on the simulator ("delay 150",
// "vehicle 29bit", "kill") and waits for its answer.
void Ask(const char* request);

PASSTHRU_MSG Msg(J2534_ULONG protocol, std::vector<unsigned char> data, J2534_ULONG txFlags = 0);
std::vector<unsigned char> Id(std::uint32_t id);
std::uint32_t Id_of(const PASSTHRU_MSG& m);
std::string Hex(std::uint32_t v);

J2534_ULONG Open();
J2534_ULONG Connect(J2534_ULONG device, J2534_ULONG protocol, J2534_ULONG flags, J2534_ULONG want = STATUS_NOERROR);
J2534_ULONG Write(J2534_ULONG channel, PASSTHRU_MSG m, J2534_ULONG timeout = 500);
J2534_ULONG Filter(J2534_ULONG channel, J2534_ULONG type, PASSTHRU_MSG mask, PASSTHRU_MSG pattern,
                   PASSTHRU_MSG* flow, J2534_ULONG want, const std::string& what);
void Flow_control_filter(J2534_ULONG channel, std::uint32_t response, std::uint32_t request, J2534_ULONG flags,
                         std::vector<J2534_ULONG>& ids);
void Set_config(J2534_ULONG channel, std::vector<SCONFIG> params, J2534_ULONG want, const std::string& what);
J2534_ULONG Get_config(J2534_ULONG channel, J2534_ULONG parameter);
// Reads one message at a time (as compliance hosts do) until `timeout` ms
// pass without one; returns the received messages that are not the host's
// own (loop-back copies and indications are counted in *own).
std::vector<PASSTHRU_MSG> Read_answers(J2534_ULONG channel, J2534_ULONG timeout, std::vector<PASSTHRU_MSG>* own);
bool Answered_by(const std::vector<PASSTHRU_MSG>& answers, std::uint32_t id, unsigned char service);

// The cases of ObdComplianceOrder.cpp.
void Case_obd_order(int delayMs);

} // namespace host
