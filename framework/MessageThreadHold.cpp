#include "MessageThreadHold.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace morvane
{
// Whether no message can be posted to the loop any more: it was told to stop, or it is gone.
static bool loopHasStopped()
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->hasStopMessageBeenSent();
}

MessageThreadHold::MessageThreadHold()
{
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();

    if (manager == nullptr)
        return;

    // The message thread, or a thread that holds it already, gets the lock at once.
    if (manager->currentThreadHasLockedMessageManager())
    {
        held = lock.tryEnter();
        return;
    }

    if (loopHasStopped())
        return;

    // The lock posts a message and waits for the loop to serve it, with no bound: a loop that
    // stops (or is deleted) before it gets there would leave this thread waiting for ever. A
    // watcher ends that wait once the loop has stopped.
    std::mutex watch;
    std::condition_variable wake;
    bool settled = false;

    std::thread watcher ([&]
    {
        std::unique_lock<std::mutex> guard (watch);

        while (! settled)
        {
            if (loopHasStopped())
            {
                lock.abort();
                return;
            }

            wake.wait_for (guard, std::chrono::milliseconds (2));
        }
    });

    for (;;)
    {
        if (lock.tryEnter())
        {
            held = true;
            break;
        }

        // A false from tryEnter is either the watcher's abort or a spurious one: retry only while
        // the loop can still answer.
        if (loopHasStopped())
            break;
    }

    {
        const std::lock_guard<std::mutex> guard (watch);
        settled = true;
    }

    wake.notify_one();
    watcher.join();
}

MessageThreadHold::~MessageThreadHold()
{
    if (held)
        lock.exit();
}
} // namespace morvane
