#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane
{
// The value bubble: a parameter's name and value text next to the slider it belongs to. The
// outline and fill come from the look-and-feel's drawBubble, the text from paintContent.
class PopupDisplayComponent : public juce::BubbleComponent
{
public:
    explicit PopupDisplayComponent (juce::Slider& slider);
    ~PopupDisplayComponent() override;

    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics& g, int width, int height) override;

    juce::Component::SafePointer<juce::Slider> targetSlider;
    juce::Font font;
    juce::String text;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupDisplayComponent)
};
} // namespace morvane
