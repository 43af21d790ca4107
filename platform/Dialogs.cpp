#include "platform/Dialogs.h"

#include <cstdio>

namespace qalvo {

namespace {
StderrDialogs& defaultDialogs()
{
    static StderrDialogs d;
    return d;
}
Dialogs* current = nullptr;
} // namespace

Dialogs& dialogs()
{
    return current ? *current : defaultDialogs();
}

Dialogs* setDialogs(Dialogs* d)
{
    Dialogs* previous = current;
    current = d;
    return previous;
}

void StderrDialogs::Message(const std::string& text, const std::string& caption, DialogIcon)
{
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

bool StderrDialogs::Question(const std::string& text, const std::string& caption)
{
    std::fprintf(stderr, "%s: %s (answered no)\n", caption.c_str(), text.c_str());
    return false;
}

int StderrDialogs::ChooseOne(const std::string& text, const std::string& caption,
                             const std::vector<std::string>&)
{
    std::fprintf(stderr, "%s: %s (cancelled)\n", caption.c_str(), text.c_str());
    return -1;
}

std::string StderrDialogs::ChooseFolder(const std::string& prompt, const std::string&)
{
    std::fprintf(stderr, "%s (cancelled)\n", prompt.c_str());
    return {};
}

std::string StderrDialogs::ChooseFile(const std::string& prompt, const std::string&, const std::string&)
{
    std::fprintf(stderr, "%s (cancelled)\n", prompt.c_str());
    return {};
}

std::string Dialogs::ChooseSaveFile(const std::string& prompt, const std::string&, const std::string&,
                                    const std::string&)
{
    std::fprintf(stderr, "%s (cancelled)\n", prompt.c_str());
    return {};
}

void StderrDialogs::RequestExit()
{
    exitRequested_ = true;
}

void EchoedDialogs::Message(const std::string& text, const std::string& caption, DialogIcon icon)
{
    echo_.Message(text, caption, icon);
    shown_.Message(text, caption, icon);
}

bool EchoedDialogs::Question(const std::string& text, const std::string& caption)
{
    return shown_.Question(text, caption);
}

int EchoedDialogs::ChooseOne(const std::string& text, const std::string& caption,
                             const std::vector<std::string>& choices)
{
    return shown_.ChooseOne(text, caption, choices);
}

std::string EchoedDialogs::ChooseFolder(const std::string& prompt, const std::string& start)
{
    return shown_.ChooseFolder(prompt, start);
}

std::string EchoedDialogs::ChooseFile(const std::string& prompt, const std::string& start,
                                      const std::string& wildcard)
{
    return shown_.ChooseFile(prompt, start, wildcard);
}

std::string EchoedDialogs::ChooseSaveFile(const std::string& prompt, const std::string& folder,
                                          const std::string& name, const std::string& wildcard)
{
    return shown_.ChooseSaveFile(prompt, folder, name, wildcard);
}

void EchoedDialogs::RequestExit()
{
    shown_.RequestExit();
}

} // namespace qalvo
