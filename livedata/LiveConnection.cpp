#include "livedata/LiveConnection.h"

#include "shell/IO_Module.h"

namespace qalvo {

void prepareLiveConnection(IO_Module& link)
{
    link.Purge();
    link.Put_line("passthru\r");
    std::vector<uint8_t> commands;
    for (uint8_t c = 0xE0; c <= 0xE9; ++c)
        commands.push_back(c);
    link.Set_message_filter(std::move(commands));
    link.timeoutMs = kLiveReadTimeoutMs;
}

} // namespace qalvo
