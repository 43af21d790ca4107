#pragma once
// Switches the process to a locale with a decimal comma (as GTK may do at
// start-up) for the lifetime of the object. When the system has no such
// locale installed, one is compiled once into a temporary folder.
#include "tests/support/TestFiles.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <memory>
#include <string>

namespace qalvo::test {

class CommaLocale {
public:
    CommaLocale()
    {
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current ? current : "C";
        active_ = trySet("de_DE.UTF-8") || trySet("de_DE.utf8") || (compile() && trySet("de_DE.UTF-8"));
    }
    ~CommaLocale()
    {
        std::setlocale(LC_ALL, saved_.c_str());
        std::locale::global(std::locale::classic());
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool active() const { return active_; }

private:
    static bool trySet(const char* name)
    {
        if (!std::setlocale(LC_ALL, name))
            return false;
        if (std::strcmp(std::localeconv()->decimal_point, ",") != 0)
            return false;
        try {
            std::locale::global(std::locale(name));
        } catch (...) {
        }
        return true;
    }
    static bool compile()
    {
        static std::unique_ptr<TempDir> dir;
        if (!dir) {
            dir = std::make_unique<TempDir>();
            const std::string cmd = "localedef -i de_DE -f UTF-8 '" + (*dir / "de_DE.UTF-8")
                + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0)
                return false;
            setenv("LOCPATH", dir->path().c_str(), 1);
        }
        return true;
    }

    std::string saved_;
    bool active_ = false;
};

} // namespace qalvo::test
