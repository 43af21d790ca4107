#include "livedata/AdapterLink.h"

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
    return io_.Read_available(capacity);
}

bool IoModuleAdapterLink::Lost() const
{
    return io_.Lost();
}

} // namespace qalvo
