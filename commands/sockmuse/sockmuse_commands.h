/*
 * Declares the object that turns one numbered host call into a member function, the status codes
 * it answers with, and the connection record that the host and worker threads share. A call builds
 * a Command and then invokes run, which reads the parameter count before choosing the command; the
 * parameter helpers depend on that count. Commands reach sessions and connections through ids and
 * report through the status slot. In a connection, workerLock guards the thread object, while busy
 * is the lock around socket use.
 */
#pragma once

// Sockmuse's commands and the records behind them. One Command object runs
// one call on the host's thread; the data threads work on the same records.

#include "sockmuse_block.h"

#include "command_interface/command_interface.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sockmuse {

// These numbers reach the host unchanged through Command::status, so renumbering one changes what
// calling procedures see.
enum Status : int16_t {
    kStatusDone = 0,
    kStatusNoMemory = 2,
    kStatusBadParams = 3,
    kStatusScheduleFull = 5,
    kStatusSocket = 6,
    kStatusNoBlock = 7,
    kStatusBadId = 8,
    kStatusDnsTimeout = 9,
    kStatusPingPartial = 11,
    kStatusFileOpen = 12,
    kStatusFileIo = 14,
    kStatusWrongMode = 15,
};

// A connection record. The fields before the thread follow the shared
// layout's order; the rest is ours.
struct TcpConnection {
    // -1 means no socket. Closing code swaps in -1 and closes what it got, so one descriptor is
    // closed once.
    int32_t socket = -1;
    char tag = 'B';
    int32_t inUse = 0;
    void* keptNull = nullptr;
    int32_t postOrPut = 0;
    int32_t get = 0;
    int32_t headerEnd = 0;
    int32_t receiveFlag = 0;
    TcpSession* session = nullptr;
    int32_t keptZero = 0;
    int32_t state = kClosed;
    // Lock count used by lockConnection and unlockConnection: 0 is free.
    int32_t busy = 0;
    sockaddr_in peer {};
    int32_t peerLength = 16;
    int32_t sendLength = 0;
    // Position within the session counted from 1, so record 0 of the array has number 1.
    int32_t number = 0;
    std::string sendText;
    std::string sendBinary;
    int32_t contentLength = 0;
    int32_t receiveSize = 0;
    int32_t requestLength = 0;
    int32_t bodyAdjust = 0;
    // Filled to its full size when the record is set up and released again by closeConnection.
    std::vector<char> receiveBuffer;
    char prefix[1024] = {};
    char path[256] = {};
    std::FILE* file = nullptr;

    // The number the host knows this record by; it must be unregistered before the record is
    // freed.
    int32_t id = 0;
    std::mutex workerLock; // hands the worker over between the host and the listener
    std::thread worker;
};

void processLoad();
void processUnload();

class Command {
public:
    Command(HostCallback callback, uint8_t* block, HWND window);
    void run(int entry);

private:
    // Parameters follow the count slot directly, so parameter 1 is kSlotParamCount + 1.
    int32_t slot(int parameter) const { return kSlotParamCount + parameter; }
    bool has(int parameter) const { return parameter <= m_count; }
    void status(int16_t value);
    double numberParam(int parameter);
    int32_t intParam(int parameter);
    std::string textParam(int parameter, int maxLength);
    std::string handleParam(int parameter, int32_t type);
    int32_t fieldRefParam(int parameter);
    void setNumber(int parameter, double value);
    void setText(int parameter, const std::string& text);
    void setHandle(int32_t toSlot, int32_t type, const std::string& bytes);
    int fieldType(int parameter); // 15 binary, 0 character, -1 not found

    TcpSession* sessionParam(int parameter);
    TcpConnection* connectionParam(int parameter);

    void about();
    void disposeSession();
    void close();
    void readLine();
    void readFileData();
    void setListFormat();
    void readListData();
    void sendListData();
    void setParsedArgsList();
    void readBytes();
    void dataAvailable();
    void sendFileData();
    void sendData();
    void blockHandlers();
    void statusCommand();
    void openClient();
    void openServer();
    void setServerHandlers();
    void callerID();
    void deferSend();
    void setServerModes();
    void setSendTime();
    void setChunkSize();
    void setTimeout();
    void newSession();
    void scheduleProcedure();
    void nameToIPNum();
    void ipNumToString();
    void ipStringToNum();
    void version();
    void readFromLog();
    void writeToLog();
    void base64Command(bool encode);
    void md5Digest();
    void makeCramResponse();
    void hexDecode();
    void hexEncode();
    void wrapBinary();
    void expandKeys();
    void dnsQuery();
    void mailExchangeHosts();
    void ping();
    void ipNumToName();
    void localIPAddress();

    HostCallback m_callback;
    uint8_t* m_block;
    int m_count = 0;
};

} // namespace sockmuse
