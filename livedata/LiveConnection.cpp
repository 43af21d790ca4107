#include "livedata/LiveConnection.h"

#include "transport/IO_Module.h"

namespace qalvo {

void prepareLiveConnection(IO_Module& link)
{
    link.Purge();
    link.Put_line("passthru\r");
    // The logger answers the command before its stream starts; left unread,
    // that answer would be taken for the reply to the first request.
    link.Get_line(kReplyCapacity, kPassthruAnswerMs);
    std::vector<uint8_t> commands;
    for (uint8_t c = 0xE0; c <= 0xE9; ++c)
        commands.push_back(c);
    link.Set_message_filter(std::move(commands));
    link.timeoutMs = kLiveReadTimeoutMs;
}

} // namespace qalvo
