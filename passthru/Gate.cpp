#include "passthru/Gate.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qalvo {

#if defined(_WIN32)

static_assert(sizeof(SRWLOCK) == sizeof(void*), "an SRWLOCK is one pointer");
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*), "a CONDITION_VARIABLE is one pointer");

void Gate::lock()
{
    AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_));
}

void Gate::unlock()
{
    ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(&lock_));
}

void Signal::Wait_until(std::unique_lock<Gate>& lock, Clock::time_point until)
{
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0)
        return;
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_),
                              reinterpret_cast<PSRWLOCK>(&lock.mutex()->lock_), static_cast<DWORD>(left), 0);
}

void Signal::Wait(std::unique_lock<Gate>& lock)
{
    SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_),
                              reinterpret_cast<PSRWLOCK>(&lock.mutex()->lock_), INFINITE, 0);
}

void Signal::Notify_all()
{
    WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}

#else

void Gate::lock()
{
    mutex_.lock();
}

void Gate::unlock()
{
    mutex_.unlock();
}

void Signal::Wait_until(std::unique_lock<Gate>& lock, Clock::time_point until)
{
    std::unique_lock<std::mutex> inner(lock.mutex()->mutex_, std::adopt_lock);
    condition_.wait_until(inner, until);
    inner.release();
}

void Signal::Wait(std::unique_lock<Gate>& lock)
{
    std::unique_lock<std::mutex> inner(lock.mutex()->mutex_, std::adopt_lock);
    condition_.wait(inner);
    inner.release();
}

void Signal::Notify_all()
{
    condition_.notify_all();
}

#endif

void Turns::Take(std::unique_lock<Gate>& lock)
{
    const unsigned long long mine = next_++;
    while (serving_ != mine)
        changed_.Wait(lock);
}

bool Turns::Try_take()
{
    if (Busy())
        return false;
    ++next_;
    return true;
}

void Turns::Give()
{
    ++serving_;
    changed_.Notify_all();
}

} // namespace qalvo
