#pragma once
// Runs the J2534 host test program (host/J2534HostTest.cpp) as a child
// process against a logger simulator of this process and answers its
// requests: "@vehicle NAME" sets the simulated vehicle ("29bit": the standard
// vehicle on CAN 29-bit 500 kbit/s; "pending": the engine answers mode 04
// with "response pending" and clears its codes 3 s later), "@delay MS" makes
// the logger answer MS milliseconds late, "@silent" makes it answer nothing
// (until the next "@delay"), "@kill" hangs the simulator up, as an unplugged
// logger does. Each request is answered with "ok" on the child's standard
// input.
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/LoggerSim.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace qalvo::test {

struct HostRun {
    std::string output;
    int status = -1;
};

inline sim::Vehicle Host_vehicle(const std::string& name)
{
    sim::Vehicle v = sim::Vehicle::standard();
    if (name == "29bit")
        v.protocol = 7;
    if (name == "pending")
        v.ecus[0].responsePending["04"] = {1, 3000};
    return v;
}

// argv[0] is the program; `folder` its current folder; `env` extra
// NAME=VALUE settings.
inline HostRun Run_host(const std::vector<std::string>& argv, const std::string& folder,
                        const std::vector<std::string>& env, sim::LoggerSim& sim, int timeoutSeconds = 240)
{
    HostRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return run;
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    std::string pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    bool exited = false;
    auto exitedAt = std::chrono::steady_clock::now();
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 200) < 0)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            run.output += "\n[killed after " + std::to_string(timeoutSeconds) + " s]\n";
            break;
        }
        // Programs the child started (wine's server) may hold the pipe open
        // after it ended: what the child wrote is read, then no more.
        if (!exited && waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            exitedAt = std::chrono::steady_clock::now();
        }
        if (exited && std::chrono::steady_clock::now() - exitedAt > std::chrono::milliseconds(300))
            break;
        if (!(p.revents & (POLLIN | POLLHUP)))
            continue;
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\r')
                continue; // Windows programs end lines with CR LF
            if (buffer[i] != '\n') {
                pending += buffer[i];
                continue;
            }
            run.output += pending + "\n";
            if (!pending.empty() && pending[0] == '@') {
                if (pending.rfind("@vehicle ", 0) == 0)
                    sim.setVehicle(Host_vehicle(pending.substr(9)));
                else if (pending.rfind("@delay ", 0) == 0) {
                    sim::Faults late;
                    late.replyDelayMs = std::atoi(pending.c_str() + 7);
                    sim.setFaults(late);
                } else if (pending == "@silent") {
                    sim::Faults silent;
                    silent.silent = true;
                    sim.setFaults(silent);
                } else if (pending == "@kill")
                    sim.hangUp();
                [[maybe_unused]] ssize_t w = write(in[1], "ok\n", 3);
            }
            pending.clear();
        }
    }
    run.output += pending;
    close(out[0]);
    close(in[1]);
    if (!exited)
        waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace qalvo::test
