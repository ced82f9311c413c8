#pragma once

#include <juce_events/juce_events.h>

namespace morvane
{
// Holds the message thread still, as juce::MessageManagerLock does, for a host thread that must
// not touch message-thread objects while it runs. Unlike that lock it never waits for ever on a
// loop that cannot answer: it gives up once the message loop has been told to stop or is gone (a
// host shutting down, or the last component of the module released), also when that happens
// while it waits. The caller then goes on without it (a destructor, a save) or refuses (a
// restore). On the message thread itself it is always held.
class MessageThreadHold
{
public:
    MessageThreadHold();
    ~MessageThreadHold();

    bool isHeld() const noexcept { return held; }

private:
    juce::MessageManager::Lock lock;
    bool held = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadHold)
};
} // namespace morvane
