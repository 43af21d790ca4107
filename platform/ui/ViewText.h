#pragma once
// Texts between the logic (8-bit bytes in std::string) and the toolkit.
#include <string>

#include <wx/string.h>

namespace qalvo {

inline wxString fromBytes(const std::string& text)
{
    return wxString::From8BitData(text.data(), text.size());
}

// The string must outlive the buffer To8BitData gives, so the copy is made here.
inline std::string toBytes(const wxString& text)
{
    const wxScopedCharBuffer bytes = text.To8BitData();
    return std::string(bytes.data(), bytes.length());
}

} // namespace qalvo
