// Waiting in tests for a condition, never for a fixed time: polled with a generous limit that
// fails the test when the condition never comes, and whether another thread of this process
// has gone to sleep (so that what is to wake it can be tested).
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace quillfen::test {

// Polls done every millisecond until it answers true or seconds have passed; its last answer.
template <typename Done> bool waitUntil(double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The calling thread's id, as /proc/self/task names it.
inline pid_t thisThreadId() {
    return pid_t(syscall(SYS_gettid));
}

// Whether the thread of this process with that id sleeps in the kernel (state S: waiting on a
// futex, a condition or a read), as /proc shows it.
inline bool threadSleeps(pid_t thread) {
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    // "tid (name) state ...": the name may hold spaces and parentheses; the state follows the
    // last ')'.
    const size_t name = text.rfind(')');
    return name != std::string::npos && name + 2 < text.size() && text[name + 2] == 'S';
}

} // namespace quillfen::test
