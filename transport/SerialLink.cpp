#include "transport/SerialLink.h"

namespace qalvo {

bool Ends_with_prompt(const std::string& reply)
{
    return !reply.empty() && (reply.back() == '>' || reply.back() == '%');
}

} // namespace qalvo
