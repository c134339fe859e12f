// Work run on a thread of its own while the caller goes on.
#pragma once

#include <future>
#include <system_error>

namespace bindery {

// Runs `work(argument)` on a thread of its own, or here and now when no thread can be had.
template <typename Work, typename Argument>
auto start(Work work, Argument argument) -> std::future<decltype(work(argument))>
{
    try {
        return std::async(std::launch::async, work, argument);
    } catch (const std::system_error&) {
        std::promise<decltype(work(argument))> done;
        done.set_value(work(argument));
        return done.get_future();
    }
}

}  // namespace bindery
