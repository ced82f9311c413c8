// A restore tells the listeners of each string value and of the sequencer, last registered first;
// one that removes itself and others while it is told must leave the rest told once and the
// removed ones not at all.
#include <gtest/gtest.h>

#include "StateTestProcessor.h"
#include "TestSupport.h"

namespace
{
struct Told : morvane::StringParameter::Listener, morvane::SequencerSteps::Listener
{
    void stringParameterChanged (const juce::String&, const juce::String&) override { told(); }
    void sequencerChanged() override { told(); }

    void told()
    {
        ++calls;
        if (onCall)
            onCall();
    }

    int calls = 0;
    std::function<void()> onCall;
};

template <typename Listener>
void expectRemovalsWhileTelling (juce::Array<Listener*>& listeners, vtest::StateTestProcessor& p, const juce::String& text)
{
    Told a, b, c;
    for (auto* t : { &a, &b, &c })
        listeners.add (t);
    // The last one, told first, takes itself and the middle one away.
    c.onCall = [&] { listeners.removeFirstMatchingValue (&c); listeners.removeFirstMatchingValue (&b); };

    auto element = vtest::parse (text);
    ASSERT_NE (element, nullptr);
    p.pluginState.updateStateFromXML (element.get());

    EXPECT_EQ (c.calls, 1);
    EXPECT_EQ (b.calls, 0);
    EXPECT_EQ (a.calls, 1);
    listeners.clear();
}
} // namespace

TEST (RestoreListeners, MayRemoveThemselvesAndOthersWhileTold)
{
    vtest::ScopedDataHome home;
    vtest::StateTestProcessor p;
    p.pluginState.addStringParameter ("Theme", "dark");

    {
        SCOPED_TRACE ("string value");
        expectRemovalsWhileTelling (p.pluginState.stringParameters[0]->listeners, p, R"(<PluginState Theme="light"/>)");
    }
    {
        SCOPED_TRACE ("sequencer");
        expectRemovalsWhileTelling (p.pluginState.sequencerSteps.listeners, p,
                                    R"(<PluginState><SeqPreset Version="2" Seq="" Steps="8"/></PluginState>)");
    }
}
