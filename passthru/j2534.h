/* The SAE J2534-1 (04.04) pass-through interface as QALVO32 offers it: the
 * message and configuration records, the constants it uses, and the 14
 * functions it exports. Usable from C and C++ hosts. Every number is 32 bits
 * wide, as on the 32-bit Windows hosts the interface was made for. */
#ifndef QALVO_J2534_H
#define QALVO_J2534_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define PTAPI __stdcall
#else
#define PTAPI
#endif

typedef uint32_t J2534_ULONG;

#define PASSTHRU_MSG_DATA_SIZE 4128

typedef struct {
    J2534_ULONG ProtocolID;
    J2534_ULONG RxStatus;
    J2534_ULONG TxFlags;
    J2534_ULONG Timestamp; /* microseconds */
    J2534_ULONG DataSize;
    J2534_ULONG ExtraDataIndex;
    unsigned char Data[PASSTHRU_MSG_DATA_SIZE];
} PASSTHRU_MSG;

typedef struct {
    J2534_ULONG Parameter;
    J2534_ULONG Value;
} SCONFIG;

typedef struct {
    J2534_ULONG NumOfParams;
    SCONFIG* ConfigPtr;
} SCONFIG_LIST;

typedef struct {
    J2534_ULONG NumOfBytes;
    unsigned char* BytePtr;
} SBYTE_ARRAY;

/* Protocol ids */
#define J1850VPW 0x01
#define J1850PWM 0x02
#define ISO9141 0x03
#define ISO14230 0x04
#define CAN 0x05
#define ISO15765 0x06
#define SCI_A_ENGINE 0x07
#define SCI_A_TRANS 0x08
#define SCI_B_ENGINE 0x09
#define SCI_B_TRANS 0x0A
/* The logger's analog inputs: its own id, and the J2534-2 one. */
#define QALVO_ANALOG_IN 0x800B
#define ANALOG_IN_1 0xC000

/* Status codes */
#define STATUS_NOERROR 0x00
#define ERR_NOT_SUPPORTED 0x01
#define ERR_INVALID_CHANNEL_ID 0x02
#define ERR_INVALID_PROTOCOL_ID 0x03
#define ERR_NULL_PARAMETER 0x04
#define ERR_INVALID_IOCTL_VALUE 0x05
#define ERR_INVALID_FLAGS 0x06
#define ERR_FAILED 0x07
#define ERR_DEVICE_NOT_CONNECTED 0x08
#define ERR_TIMEOUT 0x09
#define ERR_INVALID_MSG 0x0A
#define ERR_INVALID_TIME_INTERVAL 0x0B
#define ERR_EXCEEDED_LIMIT 0x0C
#define ERR_INVALID_MSG_ID 0x0D
#define ERR_DEVICE_IN_USE 0x0E
#define ERR_INVALID_IOCTL_ID 0x0F
#define ERR_BUFFER_EMPTY 0x10
#define ERR_BUFFER_FULL 0x11
#define ERR_BUFFER_OVERFLOW 0x12
#define ERR_PIN_INVALID 0x13
#define ERR_CHANNEL_IN_USE 0x14
#define ERR_MSG_PROTOCOL_ID 0x15
#define ERR_INVALID_FILTER_ID 0x16
#define ERR_NO_FLOW_CONTROL 0x17
#define ERR_NOT_UNIQUE 0x18
#define ERR_INVALID_BAUDRATE 0x19
#define ERR_INVALID_DEVICE_ID 0x1A

/* Ioctl ids */
#define GET_CONFIG 0x01
#define SET_CONFIG 0x02
#define READ_VBATT 0x03
#define FIVE_BAUD_INIT 0x04
#define FAST_INIT 0x05
#define CLEAR_TX_BUFFER 0x07
#define CLEAR_RX_BUFFER 0x08
#define CLEAR_PERIODIC_MSGS 0x09
#define CLEAR_MSG_FILTERS 0x0A
#define CLEAR_FUNCT_MSG_LOOKUP_TABLE 0x0B
#define ADD_TO_FUNCT_MSG_LOOKUP_TABLE 0x0C
#define DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE 0x0D
#define READ_PROG_VOLTAGE 0x0E

/* Configuration parameters */
#define DATA_RATE 0x01
#define LOOPBACK 0x03
#define NODE_ADDRESS 0x04
#define NETWORK_LINE 0x05
#define P1_MIN 0x06
#define P1_MAX 0x07
#define P2_MIN 0x08
#define P2_MAX 0x09
#define P3_MIN 0x0A
#define P3_MAX 0x0B
#define P4_MIN 0x0C
#define P4_MAX 0x0D
#define W1 0x0E
#define W2 0x0F
#define W3 0x10
#define W4 0x11
#define W5 0x12
#define TIDLE 0x13
#define TINIL 0x14
#define TWUP 0x15
#define PARITY 0x16
#define BIT_SAMPLE_POINT 0x17
#define SYNC_JUMP_WIDTH 0x18
#define W0 0x19
#define T1_MAX 0x1A
#define T2_MAX 0x1B
#define T4_MAX 0x1C
#define T5_MAX 0x1D
#define ISO15765_BS 0x1E
#define ISO15765_STMIN 0x1F
#define DATA_BITS 0x20
#define FIVE_BAUD_MOD 0x21
#define BS_TX 0x22
#define STMIN_TX 0x23
#define T3_MAX 0x24
#define ISO15765_WFT_MAX 0x25
#define CAN_MIXED_FORMAT 0x8000
#define ACTIVE_CHANNELS 0x8020
#define SAMPLE_RATE 0x8021
#define SAMPLES_PER_READING 0x8022
#define READINGS_PER_MSG 0x8023
#define AVERAGING_METHOD 0x8024
#define SAMPLE_RESOLUTION 0x8025
#define INPUT_RANGE_LOW 0x8026
#define INPUT_RANGE_HIGH 0x8027

/* RxStatus bits */
#define TX_MSG_TYPE 0x0001
#define START_OF_MESSAGE 0x0002
#define ISO15765_FIRST_FRAME 0x0002
#define RX_BREAK 0x0004
#define TX_DONE 0x0008
#define ISO15765_PADDING_ERROR 0x0010
#define ISO15765_ADDR_TYPE 0x0080

/* TxFlags and connect flags */
#define ISO15765_FRAME_PAD 0x0040
#define CAN_29BIT_ID 0x0100
#define ISO9141_NO_CHECKSUM 0x0200
#define WAIT_P3_MIN_ONLY 0x0200
#define CAN_ID_BOTH 0x0800

/* CAN_MIXED_FORMAT values */
#define CAN_MIXED_FORMAT_OFF 0
#define CAN_MIXED_FORMAT_ON 1
#define CAN_MIXED_FORMAT_ALL_FRAMES 2

/* Filter types */
#define PASS_FILTER 0x01
#define BLOCK_FILTER 0x02
#define FLOW_CONTROL_FILTER 0x03

/* The ids QALVO32 hands out. */
#define QALVO_DEVICE_ID 77
#define QALVO_CHANNEL_ID 88

/* Room for the text PassThruGetLastError copies, its terminating zero included. */
#define PASSTHRU_LAST_ERROR_SIZE 80

J2534_ULONG PTAPI PassThruOpen(void* pName, J2534_ULONG* pDeviceID);
J2534_ULONG PTAPI PassThruClose(J2534_ULONG DeviceID);
J2534_ULONG PTAPI PassThruConnect(J2534_ULONG DeviceID, J2534_ULONG ProtocolID, J2534_ULONG Flags,
                                  J2534_ULONG BaudRate, J2534_ULONG* pChannelID);
J2534_ULONG PTAPI PassThruDisconnect(J2534_ULONG ChannelID);
J2534_ULONG PTAPI PassThruReadMsgs(J2534_ULONG ChannelID, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                   J2534_ULONG Timeout);
J2534_ULONG PTAPI PassThruWriteMsgs(J2534_ULONG ChannelID, PASSTHRU_MSG* pMsg, J2534_ULONG* pNumMsgs,
                                    J2534_ULONG Timeout);
J2534_ULONG PTAPI PassThruStartPeriodicMsg(J2534_ULONG ChannelID, PASSTHRU_MSG* pMsg, J2534_ULONG* pMsgID,
                                           J2534_ULONG TimeInterval);
J2534_ULONG PTAPI PassThruStopPeriodicMsg(J2534_ULONG ChannelID, J2534_ULONG MsgID);
J2534_ULONG PTAPI PassThruStartMsgFilter(J2534_ULONG ChannelID, J2534_ULONG FilterType, PASSTHRU_MSG* pMaskMsg,
                                         PASSTHRU_MSG* pPatternMsg, PASSTHRU_MSG* pFlowControlMsg,
                                         J2534_ULONG* pFilterID);
J2534_ULONG PTAPI PassThruStopMsgFilter(J2534_ULONG ChannelID, J2534_ULONG FilterID);
J2534_ULONG PTAPI PassThruSetProgrammingVoltage(J2534_ULONG DeviceID, J2534_ULONG PinNumber, J2534_ULONG Voltage);
J2534_ULONG PTAPI PassThruReadVersion(J2534_ULONG DeviceID, char* pFirmwareVersion, char* pDllVersion,
                                      char* pApiVersion);
J2534_ULONG PTAPI PassThruGetLastError(char* pErrorDescription);
J2534_ULONG PTAPI PassThruIoctl(J2534_ULONG ChannelID, J2534_ULONG IoctlID, void* pInput, void* pOutput);

#ifdef __cplusplus
}
#endif

#endif
