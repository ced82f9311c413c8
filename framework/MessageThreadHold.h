#pragma once

#include <juce_events/juce_events.h>

namespace morvane
{
// Holds the message thread still, as juce::MessageManagerLock does, for a host thread that must
// not touch message-thread objects while it runs. Unlike that lock, which retries for ever, it
// gives up once the message loop has been told to stop or is gone (a host shutting down): no
// message can then be posted to it, and the caller must do without.
class MessageThreadHold
{
public:
    MessageThreadHold()
    {
        for (;;)
        {
            const auto* manager = juce::MessageManager::getInstanceWithoutCreating();

            if (manager == nullptr)
                return;

            // Always true on the message thread itself; elsewhere it waits for the loop to let
            // this thread in, or fails at once when nothing can be posted to it any more.
            if (lock.tryEnter())
            {
                held = true;
                return;
            }

            manager = juce::MessageManager::getInstanceWithoutCreating();

            if (manager == nullptr || manager->hasStopMessageBeenSent())
                return;
        }
    }

    ~MessageThreadHold()
    {
        if (held)
            lock.exit();
    }

    bool isHeld() const noexcept { return held; }

private:
    juce::MessageManager::Lock lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
} // namespace morvane
