#pragma once

// Shared by the panel and editor tests: a processor with the panel bound to its state as the
// editor makes it, and where the input meter shows the threshold marker for a level.

#include "../engine/ProcessorTestSupport.h"

#include "MainUI.h"
#include "SarrowDefaultLookAndFeel.h"
#include "WaitFor.h"

#include <memory>

namespace etest
{
// The marker's y on the input meter for a threshold in decibels.
inline float markerFor (MainUI& panel, float decibels)
{
    auto& meter = *panel.inputMeter;
    return meter.yOf (AccurateLevelMeterComponent::proportionOf (meter.rangeRight, decibels));
}

// A processor and a panel bound to its state, as the editor makes them.
struct BoundPanel
{
    // As the editor does: the state's look-and-feel, then the binding.
    BoundPanel()
    {
        panel->setLookAndFeel (instance->pluginState.lookAndFeel.get());
        panel->bindToState (instance->pluginState);
    }

    // The controls show every parameter change made so far: the state's refresh timer has
    // collected each one, and what the refresh posted (the fader's value listeners) has run.
    [[nodiscard]] ::testing::AssertionResult controlsCaughtUp()
    {
        auto& state = instance->pluginState;
        const auto caughtUp = vtest::waitFor ("the panel's controls to show every change", [&state]
        {
            for (auto* p : state.parameters)
                if (p->isControlRefreshMarked())
                    return false;
            return true;
        });

        return caughtUp ? vtest::waitForPostedMessages() : caughtUp;
    }

    ptest::Instance instance;
    std::unique_ptr<MainUI> panel = std::make_unique<MainUI>();
};
} // namespace etest
