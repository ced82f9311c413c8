#pragma once

#include <juce_core/juce_core.h>

namespace morvane
{
// Calls every listener from the last registered to the first. A listener may remove itself (or
// others) during its call: the index is pulled back into the list before each call.
template <typename ListenerType, typename Call>
void callListenersLastToFirst (juce::Array<ListenerType*>& listeners, Call&& call)
{
    for (int i = listeners.size(); --i >= 0;)
    {
        i = juce::jmin (i, listeners.size() - 1);

        if (i < 0)
            break;

        call (*listeners.getUnchecked (i));
    }
}
} // namespace morvane
