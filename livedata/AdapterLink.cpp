#include "livedata/AdapterLink.h"

#include "platform/TraceLog.h"
#include "transport/IO_Module.h"

namespace qalvo {

void IoModuleAdapterLink::Purge()
{
    io_.Purge();
}

void IoModuleAdapterLink::Put_line(const std::string& text)
{
    io_.Put_line(text);
}

std::string IoModuleAdapterLink::Get_line(size_t capacity, uint32_t timeoutMs)
{
    return io_.Get_line(capacity, timeoutMs);
}

std::string IoModuleAdapterLink::Read_available(size_t capacity)
{
    std::string bytes;
    while (bytes.size() < capacity) {
        char b = 0;
        uint32_t count = 0;
        // A zero time-out takes a byte that is there and never waits for one.
        if (io_.Serial().Read(&b, 1, &count, nullptr, 0) != kSerialOk || count != 1)
            break;
        bytes.push_back(b);
    }
    if (!bytes.empty()) {
        std::string trace = bytes;
        for (char& c : trace)
            if (c == '\r')
                c = '\n';
        Write_tracelog(trace);
    }
    return bytes;
}

} // namespace qalvo
