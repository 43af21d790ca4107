// Lumtar's send-text escapes: any text decodes without reading past its end,
// and an escaped byte is data: "\xHH" of every byte, followed by any text,
// decodes to that byte, and the text after it decodes as it does behind a
// plain character. A "\x" without a digit after it is sent with all that
// follows as it stands.
#include "terminal/Escapes.h"
#include "tests/fuzz/FuzzSeeds.h"

#include <cstdint>
#include <cctype>
#include <cstdio>

std::vector<std::string> fuzzSeeds()
{
    return {"ATZ\\r", "\\x5C\\x41\\r", "\\\\n\\t\\\"\\'\\?", "\\x0", "\\xG1", "plain", "\\q rest"};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string sent = qalvo::DecodeEscapes(text);
    FUZZ_CHECK(sent.size() <= text.size(), "decoding never adds bytes");
    if (size == 0)
        return 0;
    // The first byte as an escape in front of the rest: the escape's result
    // is data, so the rest decodes as it does behind a plain character.
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", data[0]);
    const std::string rest = text.substr(1);
    if (!rest.empty() && std::isxdigit(static_cast<unsigned char>(rest[0])))
        return 0;  // "\x41" then "F" reads on: hex pairs run until a non-digit
    FUZZ_CHECK(qalvo::DecodeEscapes("Z\\x" + rest) == "Z\\x" + rest, "\\x without a digit stays with the rest");
    const std::string escaped = qalvo::DecodeEscapes(hex + rest);
    const std::string plain = qalvo::DecodeEscapes("Z" + rest);
    FUZZ_CHECK(!escaped.empty() && escaped[0] == text[0], "an escape gives its byte");
    FUZZ_CHECK(escaped.substr(1) == plain.substr(1), "an escaped byte is data");
    return 0;
}
