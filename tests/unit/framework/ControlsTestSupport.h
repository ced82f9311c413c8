#pragma once

// Helpers for the control tests: synthetic mouse events, pixels of a component's snapshot, a
// recorder of what the host hears from a parameter, and a look-and-feel with the framework
// palette that does not depend on the product's drawing.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

#include "ColourIds.h"
#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "WaitFor.h"

namespace vtest
{
inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                                    juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                                    int clicks = 1, juce::Point<float> downPosition = {})
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now,
                             clicks, position != downPosition);
}

inline const juce::ModifierKeys rightButton { juce::ModifierKeys::rightButtonModifier };

// The component painted on its own, transparent where nothing is drawn.
inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

// Same colour within a small tolerance per channel (resampling and blending round).
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    auto close = [tolerance] (int x, int y) { return std::abs (x - y) <= tolerance; };
    return close (a.getAlpha(), b.getAlpha()) && close (a.getRed(), b.getRed())
        && close (a.getGreen(), b.getGreen()) && close (a.getBlue(), b.getBlue());
}

inline bool isTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Records what a host would hear from a parameter: gestures and values, in order.
struct HostRecorder : juce::AudioProcessorParameter::Listener
{
    explicit HostRecorder (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostRecorder() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float newValue) override
    {
        const juce::ScopedLock sl (lock);
        events.push_back ("value " + juce::String (newValue, 4).toStdString());
    }

    void parameterGestureChanged (int, bool starting) override
    {
        const juce::ScopedLock sl (lock);
        events.push_back (starting ? "begin" : "end");
    }

    int count (const std::string& prefix) const
    {
        const juce::ScopedLock sl (lock);
        int n = 0;
        for (const auto& e : events)
            n += e.rfind (prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> take()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (events, {});
    }

    juce::AudioProcessorParameter& parameter;
    juce::CriticalSection lock;
    std::vector<std::string> events;
};

inline const juce::Colour paletteGold { 0xFFE5CC84 };
inline const juce::Colour ringBlue { 0xFF3060E0 };

// JUCE's look-and-feel with the framework palette and ring colours set, leaving combo boxes to
// paint themselves as the framework's look-and-feels do.
struct PaletteLookAndFeel : juce::LookAndFeel_V4
{
    PaletteLookAndFeel()
    {
        setColour (morvane::ColourIds::paletteColour1Id, paletteGold);
        setColour (morvane::ColourIds::paletteColour2Id, juce::Colour (0xFF40C0A0));
        setColour (morvane::ColourIds::modulationColourId, ringBlue);
    }

    void drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) override {}

    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override
    {
        label.setBounds (box.getLocalBounds());
        label.setJustificationType (juce::Justification::centred);
        label.setFont (juce::Font (20.0f));
    }
};

// A state with the product-like parameters, for binding controls to.
struct ControlsState
{
    ControlsState() { processor.addProductLikeParameters(); }

    // As the editor's panel does before its controls go.
    ~ControlsState()
    {
        for (auto* p : state().parameters)
            p->unBind();
        state().dummyParameter->unBind();
    }

    morvane::PluginState& state() { return processor.pluginState; }
    morvane::DrelAudioParameter& parameter (const char* identifier) { return processor.parameter (identifier); }

    template <typename ParameterType>
    ParameterType& add (ParameterType* p)
    {
        state().addAudioParameter (p);
        return *p;
    }

    // Everything pending now is done: the messages posted so far, one round of the control
    // refresh (run here, as its timer runs it) and the messages that round posted. Checks that
    // nothing reaches the host or a control come after this, so they cannot pass early.
    [[nodiscard]] ::testing::AssertionResult settle()
    {
        if (auto posted = waitForPostedMessages(); ! posted)
            return posted;

        state().refreshMarkedControls();
        return waitForPostedMessages();
    }

    // The refresh timer has shown the latest change of every parameter on its controls.
    [[nodiscard]] ::testing::AssertionResult waitForRefreshes()
    {
        return waitFor ("the control refresh timer to collect every change", [this]
        {
            for (auto* p : state().parameters)
                if (p->isControlRefreshMarked())
                    return false;
            return ! state().dummyParameter->isControlRefreshMarked();
        });
    }

    ScopedDataHome home;
    StateTestProcessor processor;
    PaletteLookAndFeel lookAndFeel;
};
} // namespace vtest
