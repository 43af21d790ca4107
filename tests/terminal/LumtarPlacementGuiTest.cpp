// Lumtar started again and again under a window manager, as a person uses
// it: each start opens where the last close left the window, at its size.
#include "terminal/LumtarSettings.h"
#include "tests/support/TestFiles.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using qalvo::LumtarSettings;
using qalvo::test::TempDir;

namespace {

// Runs `command` through the shell and returns everything it printed; if popen fails, the result
// is "".
std::string output(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    return out;
}

// Spawns `args[0]`, looked up on the PATH, with this process's environment. The argv pointers
// point into `args`, so `args` must stay alive until posix_spawnp returns.
pid_t start(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << args[0];
    return pid;
}

// A pid of zero or less is skipped, so a failed start never sends kill 0 or -1, which would signal
// a whole process group.
void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

struct Place {
    int left, top, width, height;
    bool operator==(const Place& o) const
    {
        return left == o.left && top == o.top && width == o.width && height == o.height;
    }
};

std::ostream& operator<<(std::ostream& out, const Place& p)
{
    return out << p.left << "," << p.top << " " << p.width << "x" << p.height;
}

// The frame the window manager drew around window `id`: the window's place
// less the border, as the program sees its own place and size.
Place frameOf(const std::string& id)
{
    int left = 0, right = 0, top = 0, bottom = 0;
    // The extents come as left, right, top, bottom. If the property is missing, sscanf leaves all
    // four at zero and the frame equals the window.
    std::sscanf(output("xprop -id " + id + " _NET_FRAME_EXTENTS").c_str(),
                "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top, &bottom);
    Place p {};
    std::istringstream info(output("xwininfo -id " + id));
    // Every line is tried against all four patterns, and only the one that matches writes its
    // field.
    for (std::string line; std::getline(info, line);) {
        std::sscanf(line.c_str(), " Absolute upper-left X: %d", &p.left);
        std::sscanf(line.c_str(), " Absolute upper-left Y: %d", &p.top);
        std::sscanf(line.c_str(), " Width: %d", &p.width);
        std::sscanf(line.c_str(), " Height: %d", &p.height);
    }
    // For example, a window at 401,330 of 850x502 with extents 1,1,30,1 gives a frame at 400,300
    // of 852x533.
    return {p.left - left, p.top - top, p.width + left + right, p.height + top + bottom};
}

// Reads the settings file with the program's own loader, so the test compares against what the
// next start will read.
Place saved(const std::string& settings)
{
    LumtarSettings s;
    s.Load(settings);
    return {s.Left, s.Top, s.Width, s.Height};
}

// The id of the main window once it is up, or "".
std::string waitForWindow()
{
    // Tries up to 200 times, 50 ms apart, so it gives up after about ten seconds.
    for (int i = 0; i < 200; ++i) {
        const std::string id = output("xdotool search --name 'Lumtar v0.06' 2>/dev/null | head -1");
        if (!id.empty())
            return id.substr(0, id.find('\n'));
        std::this_thread::sleep_for(50ms);
    }
    return std::string();
}

TEST(LumtarPlacement, TenStartsEachOpenWhereTheLastCloseLeftTheWindow)
{
    if (output("command -v openbox").empty())
        GTEST_SKIP() << "no window manager (openbox) to place windows";
    const pid_t manager = start({"openbox", "--sm-disable"});
    // Waits up to five seconds for the manager to set its check property on the root window, so
    // the first start is placed by it.
    for (int i = 0; i < 100 && output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") == std::string::npos; ++i)
        std::this_thread::sleep_for(50ms);
    TempDir home;
    const std::string settings = home / "lumtar.ini";
    // The first start must open at 400,300 with size 852x533. The last entry of `moves` matches
    // this, so the file ends as it began.
    qalvo::test::WriteFile(settings, "[Main]\nTop=300\nLeft=400\nWidth=852\nHeight=533\n");
    ::setenv("QALVO_LUMTAR_CONFIG", settings.c_str(), 1);
    ::setenv("LUMTAR_DEVICE_ROOT", home.path().c_str(), 1);

    const Place moves[] = {{120, 90, 852, 533}, {500, 350, 700, 450}, {333, 222, 900, 600}, {60, 400, 640, 480},
                           {700, 100, 560, 420}, {10, 10, 1000, 700}, {250, 250, 852, 533}, {420, 310, 852, 533},
                           {90, 500, 800, 500}, {400, 300, 852, 533}};
    int restored = 0;
    for (const Place& move : moves) {
        // Read before the start: this is what the previous close saved.
        const Place want = saved(settings);
        const pid_t lumtar = start({LUMTAR_PROGRAM});
        const std::string id = waitForWindow();
        ASSERT_FALSE(id.empty());
        // The frame is known, the window placed and sized: until then it may still change.
        Place got {};
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(50ms);
            got = frameOf(id);
            if (got == want)
                break;
        }
        EXPECT_EQ(got, want);
        restored += got == want;
        // The user moves and sizes it, then closes it.
        const Place border = frameOf(id);
        // windowsize sets the inner window, so the border is taken off the wanted frame. For
        // example, a move to 700x450 with extras 2 and 31 asks for 698x419.
        const int extraWidth = border.width - std::stoi(output("xwininfo -id " + id + " | sed -n 's/ *Width: //p'"));
        const int extraHeight = border.height - std::stoi(output("xwininfo -id " + id + " | sed -n 's/ *Height: //p'"));
        const int moved = std::system(("xdotool windowmove " + id + " " + std::to_string(move.left) + " " +
                                       std::to_string(move.top) + " windowsize " + id + " " +
                                       std::to_string(move.width - extraWidth) + " " +
                                       std::to_string(move.height - extraHeight)).c_str());
        EXPECT_EQ(moved, 0);
        // Waits until the frame matches before stopping, so the close saves the final place rather
        // than one still changing.
        for (int i = 0; i < 100 && !(frameOf(id) == move); ++i)
            std::this_thread::sleep_for(50ms);
        // SIGTERM closes the program, and the close must have written `move`.
        stop(lumtar);
        EXPECT_EQ(saved(settings), move);
    }
    // All ten starts must have reached their saved place.
    EXPECT_EQ(restored, 10);
    stop(manager);
}

} // namespace
