// Turns on the line to the logger: given in the order they were asked for,
// whoever asks (a host call or the periodic thread), and never taken past
// someone who waits.
#include "passthru/Gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qalvo {
namespace {

// Threads that ask for the line one after another while it is held; each
// notes its name when its turn comes.
class Askers {
public:
    Askers(Gate& gate, Turns& turns) : gate_(gate), turns_(turns) {}
    ~Askers() { Join(); }
    // Starts `name` asking, and returns once it waits for its turn (it asks
    // under the gate and lets go of the gate only to wait).
    void Ask(const std::string& name)
    {
        const std::size_t before = Count(asked_);
        threads_.emplace_back([this, name] {
            std::unique_lock<Gate> lock(gate_);
            ++asked_;
            Turn turn(turns_, lock);
            served_.push_back(name);
        });
        while (Count(asked_) == before)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Join()
    {
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }
    std::vector<std::string> Served()
    {
        std::unique_lock<Gate> lock(gate_);
        return served_;
    }

private:
    std::size_t Count(const std::size_t& n)
    {
        std::unique_lock<Gate> lock(gate_);
        return n;
    }
    Gate& gate_;
    Turns& turns_;
    std::vector<std::thread> threads_;
    std::size_t asked_ = 0;           // under the gate
    std::vector<std::string> served_; // under the gate
};

TEST(Turns, AreServedInTheOrderTheyWereAskedFor)
{
    for (const std::vector<std::string>& order : {std::vector<std::string>{"host read", "periodic", "host write"},
                                                  std::vector<std::string>{"periodic", "host write", "host read"}}) {
        Gate gate;
        Turns turns;
        Askers askers(gate, turns);
        {
            std::unique_lock<Gate> lock(gate);
            ASSERT_TRUE(turns.Try_take()); // the line is in use meanwhile
        }
        for (const std::string& name : order)
            askers.Ask(name);
        EXPECT_TRUE(askers.Served().empty()) << "served while the line was in use";
        {
            std::unique_lock<Gate> lock(gate);
            EXPECT_TRUE(turns.Busy());
            // Nobody takes the line past those who wait for it.
            EXPECT_FALSE(turns.Try_take());
            turns.Give();
        }
        askers.Join();
        EXPECT_EQ(askers.Served(), order);
        std::unique_lock<Gate> lock(gate);
        EXPECT_FALSE(turns.Busy());
        EXPECT_TRUE(turns.Try_take());
        turns.Give();
    }
}

} // namespace
} // namespace qalvo
