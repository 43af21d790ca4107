// The 14 functions the library exports. Each writes one call line to
// "errorlog.txt" and hands the call to the one device record of the process.
// Hosts may call them from several threads at once (a reader and a writer,
// say): one lock, the gate, guards the record; a read that waits for its
// messages lets go of it while it waits.
#include "passthru/MessageText.h"
#include "passthru/PassThruDevice.h"
#include "passthru/PortOverrideEnumerator.h"
#include "passthru/j2534.h"
#include "transport/ErrorLog.h"
#include "transport/IO_Link.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#if defined(_WIN32)
#define QALVO_EXPORT
#else
#define QALVO_EXPORT __attribute__((visibility("default")))
#endif

using namespace qalvo;

namespace {

const char* const kNotOpened = "Device not opened";

// Declared before the record so that they outlive it at the end of the
// process: the record's end still writes to the log.
Gate gate;
const bool errorLogMade = Make_errorlog();
std::shared_ptr<PassThruDevice> activeDevice;
// The last error while no record exists: why the last open failed, or
// kNotOpened.
std::string lastErrorOutside = kNotOpened;

unsigned Pointer(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

// Calls while no record exists: the ids they name were never handed out (or
// no longer stand).
J2534_ULONG No_device()
{
    return ERR_INVALID_DEVICE_ID;
}
J2534_ULONG No_channel()
{
    return ERR_INVALID_CHANNEL_ID;
}

std::shared_ptr<PassThruDevice> Make_device()
{
    DeviceBuild build = LibraryDeviceBuild();
    build.enumerator = PortOverrideEnumerator::FromEnvironment();
    return std::make_shared<PassThruDevice>(std::move(build), gate);
}

} // namespace

extern "C" {

QALVO_EXPORT J2534_ULONG PTAPI PassThruOpen(void* pName, J2534_ULONG* pDeviceID)
{
    std::unique_lock<Gate> lock(gate);
    const char* name = static_cast<const char*>(pName);
    Write_errorlog(Format_log_line("\n\nPassThruOpen(%.200s,0x%X)\n", name ? name : "NULL", Pointer(pDeviceID)));
    if (activeDevice)
        return ERR_DEVICE_IN_USE;
    if (!pDeviceID) {
        lastErrorOutside = "Null parameter";
        return ERR_NULL_PARAMETER;
    }
    activeDevice = Make_device();
    J2534_ULONG status = activeDevice->Open(name, pDeviceID);
    if (status != STATUS_NOERROR) {
        // Nothing stays open, so a later open can try again; the reason stays
        // for PassThruGetLastError.
        lastErrorOutside = activeDevice->lastError;
        activeDevice.reset();
    }
    return status;
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruClose(J2534_ULONG DeviceID)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruClose(%u)\n", static_cast<unsigned>(DeviceID)));
    if (!activeDevice || activeDevice->Closed() || DeviceID != QALVO_DEVICE_ID)
        return ERR_INVALID_DEVICE_ID;
    // The record stays the active one while it closes (its periodic thread
    // ends meanwhile), so that no second record opens the port before it is free.
    std::shared_ptr<PassThruDevice> device = activeDevice;
    device->Close(lock);
    activeDevice.reset();
    lastErrorOutside = kNotOpened;
    return STATUS_NOERROR;
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruConnect(J2534_ULONG DeviceID, J2534_ULONG ProtocolID, J2534_ULONG Flags,
                                               J2534_ULONG BaudRate, J2534_ULONG* pChannelID)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("\n\nPassThruConnect(%u,%u,%u,%u,0x%X)\n", static_cast<unsigned>(DeviceID),
                                   static_cast<unsigned>(ProtocolID), static_cast<unsigned>(Flags),
                                   static_cast<unsigned>(BaudRate), Pointer(pChannelID)));
    if (!activeDevice)
        return No_device();
    std::shared_ptr<PassThruDevice> device = activeDevice;
    return device->Connect(DeviceID, ProtocolID, Flags, BaudRate, pChannelID, lock);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruDisconnect(J2534_ULONG ChannelID)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruDisconnect(%u)\n\n", static_cast<unsigned>(ChannelID)));
    if (!activeDevice)
        return No_channel();
    std::shared_ptr<PassThruDevice> device = activeDevice;
    return device->Disconnect(ChannelID, lock);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruReadMsgs(J2534_ULONG ChannelID, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                                J2534_ULONG Timeout)
{
    std::unique_lock<Gate> lock(gate);
    const std::string call = Format_log_line("PassThruReadMsgs(%u,*,%u,%u)\n", static_cast<unsigned>(ChannelID),
                                             pNumMsgs ? static_cast<unsigned>(*pNumMsgs) : 0u,
                                             static_cast<unsigned>(Timeout));
    if (!activeDevice) {
        Write_errorlog(call);
        if (pNumMsgs)
            *pNumMsgs = 0;
        return No_channel();
    }
    // The record stays alive while the read waits, even if another thread
    // closes it meanwhile.
    std::shared_ptr<PassThruDevice> device = activeDevice;
    J2534_ULONG status = device->Read_msgs(ChannelID, pMsg, pNumMsgs, Timeout, lock);
    // A host that polls an empty queue repeats the same read many times a
    // second: the run goes to the log once, with its count.
    if (status == ERR_BUFFER_EMPTY && *pNumMsgs == 0) {
        Write_errorlog_repeat(call + "Returning 0 messages\n");
        return status;
    }
    Write_errorlog(call);
    if (!pMsg || !pNumMsgs)
        return status;
    Write_errorlog(Format_log_line("Returning %u messages\n", static_cast<unsigned>(*pNumMsgs)));
    if (device->protocolId != CAN) {
        for (J2534_ULONG i = 0; i < *pNumMsgs; ++i)
            Write_errorlog(Dump_message(" READ ProtocolID: %u, RxStatus: %u\n", pMsg[i]));
    }
    return status;
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruWriteMsgs(J2534_ULONG ChannelID, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                                 J2534_ULONG Timeout)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruWriteMsgs(%u,*,%u,%u)\n", static_cast<unsigned>(ChannelID),
                                   pNumMsgs ? static_cast<unsigned>(*pNumMsgs) : 0u, static_cast<unsigned>(Timeout)));
    if (!activeDevice) {
        if (pNumMsgs)
            *pNumMsgs = 0;
        return No_channel();
    }
    // The record stays alive while the write waits for the logger.
    std::shared_ptr<PassThruDevice> device = activeDevice;
    return device->Write_msgs(ChannelID, pMsg, pNumMsgs, Timeout, lock);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruStartPeriodicMsg(J2534_ULONG ChannelID, PASSTHRU_MSG* pMsg,
                                                        J2534_ULONG* pMsgID, J2534_ULONG TimeInterval)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruStartPeriodicMsg(%u,*,*,%u)\n", static_cast<unsigned>(ChannelID),
                                   static_cast<unsigned>(TimeInterval)));
    if (!activeDevice)
        return No_channel();
    return activeDevice->Start_periodic_msg(ChannelID, pMsg, pMsgID, TimeInterval);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruStopPeriodicMsg(J2534_ULONG ChannelID, J2534_ULONG MsgID)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruStopPeriodicMsg(%u,%u)\n", static_cast<unsigned>(ChannelID),
                                   static_cast<unsigned>(MsgID)));
    if (!activeDevice)
        return No_channel();
    return activeDevice->Stop_periodic_msg(ChannelID, MsgID);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruStartMsgFilter(J2534_ULONG ChannelID, J2534_ULONG FilterType,
                                                      PASSTHRU_MSG* pMaskMsg, PASSTHRU_MSG* pPatternMsg,
                                                      PASSTHRU_MSG* pFlowControlMsg, J2534_ULONG* pFilterID)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruStartMsgFilter(%u,%u,*,*,*,0x%X)\n", static_cast<unsigned>(ChannelID),
                                   static_cast<unsigned>(FilterType), Pointer(pFilterID)));
    if (!activeDevice)
        return No_channel();
    return activeDevice->Start_msg_filter(ChannelID, FilterType, pMaskMsg, pPatternMsg, pFlowControlMsg, pFilterID);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruStopMsgFilter(J2534_ULONG ChannelID, J2534_ULONG FilterID)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruStopMsgFilter(%u,%u)\n", static_cast<unsigned>(ChannelID),
                                   static_cast<unsigned>(FilterID)));
    if (!activeDevice)
        return No_channel();
    return activeDevice->Stop_msg_filter(ChannelID, FilterID);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruSetProgrammingVoltage(J2534_ULONG DeviceID, J2534_ULONG PinNumber,
                                                             J2534_ULONG Voltage)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruSetProgrammingVoltage(%u,%u,%u)\n", static_cast<unsigned>(DeviceID),
                                   static_cast<unsigned>(PinNumber), static_cast<unsigned>(Voltage)));
    if (!activeDevice)
        return No_device();
    return activeDevice->Set_programming_voltage(DeviceID, PinNumber, Voltage);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruReadVersion(J2534_ULONG DeviceID, char* pFirmwareVersion, char* pDllVersion,
                                                   char* pApiVersion)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruReadVersion(%u,0x%X,0x%X,0x%X)\n", static_cast<unsigned>(DeviceID),
                                   Pointer(pFirmwareVersion), Pointer(pDllVersion), Pointer(pApiVersion)));
    if (!activeDevice)
        return No_device();
    return activeDevice->Read_version(DeviceID, pFirmwareVersion, pDllVersion, pApiVersion);
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruGetLastError(char* pErrorDescription)
{
    std::unique_lock<Gate> lock(gate);
    const std::string& text = activeDevice ? activeDevice->lastError : lastErrorOutside;
    // A question that brings no news: a host that polls an empty queue asks
    // it after each read, and the pair is logged as one run.
    Write_errorlog_repeat(
        Format_log_line("PassThruGetLastError(0x%X) = %.200s\n", Pointer(pErrorDescription), text.c_str()));
    if (!pErrorDescription)
        return ERR_NULL_PARAMETER;
    std::size_t n = std::min<std::size_t>(text.size(), PASSTHRU_LAST_ERROR_SIZE - 1);
    std::memcpy(pErrorDescription, text.data(), n);
    pErrorDescription[n] = '\0';
    return STATUS_NOERROR;
}

QALVO_EXPORT J2534_ULONG PTAPI PassThruIoctl(J2534_ULONG ChannelID, J2534_ULONG IoctlID, void* pInput,
                                             void* pOutput)
{
    std::unique_lock<Gate> lock(gate);
    Write_errorlog(Format_log_line("PassThruIoctl(%u,%u,0x%X,0x%X)\n", static_cast<unsigned>(ChannelID),
                                   static_cast<unsigned>(IoctlID), Pointer(pInput), Pointer(pOutput)));
    if (!activeDevice)
        return IoctlID == READ_VBATT || IoctlID == READ_PROG_VOLTAGE ? No_device() : No_channel();
    std::shared_ptr<PassThruDevice> device = activeDevice;
    return device->Ioctl(ChannelID, IoctlID, pInput, pOutput, lock);
}

} // extern "C"

#if defined(_WIN32)
#include <windows.h>

// Nothing to set up or tear down per process or thread.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
#endif
