#pragma once
// The dialogs that logic needs (messages, questions, choices, progress) go
// through this interface so that nothing in the logic blocks on a modal box:
// the views implement it with wx dialogs, the batch converter with standard
// error, and the tests with a recording fake.
#include <string>
#include <vector>

namespace qalvo {

enum class DialogIcon { Information, Error, Warning, Question };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A message box with an OK button.
    virtual void Message(const std::string& text, const std::string& caption = "Message",
                         DialogIcon icon = DialogIcon::Information) = 0;
    // A yes/no question; true only for Yes. Escape and closing the box
    // answer No.
    virtual bool Question(const std::string& text, const std::string& caption) = 0;
    // A single choice from a list; the chosen index, or -1 when cancelled.
    virtual int ChooseOne(const std::string& text, const std::string& caption,
                          const std::vector<std::string>& choices) = 0;
    // A folder chooser; empty when cancelled.
    virtual std::string ChooseFolder(const std::string& prompt, const std::string& start) = 0;
    // A file chooser for opening; empty when cancelled. `wildcard` is in the
    // toolkit's "Description|*.ext" form.
    virtual std::string ChooseFile(const std::string& prompt, const std::string& start,
                                   const std::string& wildcard) = 0;
    // Asks the application to leave its main loop after the current event.
    virtual void RequestExit() = 0;
    // A file chooser for saving, starting in `folder` with the file name
    // `name`; the chosen path, empty when cancelled. Without a window to ask
    // in, the answer is "cancelled".
    virtual std::string ChooseSaveFile(const std::string& prompt, const std::string& folder,
                                       const std::string& name, const std::string& wildcard);
};

// The process-wide dialog interface; standard error until a view installs its own.
Dialogs& dialogs();
// Installs `d` (not owned) and returns the previous one; nullptr restores the default.
Dialogs* setDialogs(Dialogs* d);

// Writes messages to standard error and answers every question with its
// cancel/no form: what a batch run without a window needs.
class StderrDialogs : public Dialogs {
public:
    void Message(const std::string& text, const std::string& caption, DialogIcon icon) override;
    bool Question(const std::string& text, const std::string& caption) override;
    int ChooseOne(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& choices) override;
    std::string ChooseFolder(const std::string& prompt, const std::string& start) override;
    std::string ChooseFile(const std::string& prompt, const std::string& start,
                           const std::string& wildcard) override;
    void RequestExit() override;
    bool exitRequested() const { return exitRequested_; }

private:
    bool exitRequested_ = false;
};

// Shows everything through `shown` and writes each message to standard
// error as well, as StderrDialogs does: a program that cannot start leaves
// its reason where it was started from (a terminal, the session's log), not
// only in a box.
class EchoedDialogs : public Dialogs {
public:
    explicit EchoedDialogs(Dialogs& shown) : shown_(shown) {}
    void Message(const std::string& text, const std::string& caption, DialogIcon icon) override;
    bool Question(const std::string& text, const std::string& caption) override;
    int ChooseOne(const std::string& text, const std::string& caption,
                  const std::vector<std::string>& choices) override;
    std::string ChooseFolder(const std::string& prompt, const std::string& start) override;
    std::string ChooseFile(const std::string& prompt, const std::string& start,
                           const std::string& wildcard) override;
    std::string ChooseSaveFile(const std::string& prompt, const std::string& folder, const std::string& name,
                               const std::string& wildcard) override;
    void RequestExit() override;

private:
    Dialogs& shown_;
    StderrDialogs echo_;
};

} // namespace qalvo
