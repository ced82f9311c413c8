#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane
{
class PluginState;

// The framework's default look-and-feel. The plug-in state creates and owns one; a product
// installs its own subclass in its place.
class SarrowDefaultLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SarrowDefaultLookAndFeel();
    ~SarrowDefaultLookAndFeel() override;

    // The state that owns this look-and-feel; set by the state when it installs it.
    PluginState* pluginState = nullptr;
    float scale = 1.0f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarrowDefaultLookAndFeel)
};
} // namespace morvane
