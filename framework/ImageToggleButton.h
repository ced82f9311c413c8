#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "DragComponent.h"

namespace morvane
{
// A toggle button drawn from three images (on, off, and off while hovered) or, in text mode,
// through the look-and-feel with a hover glow. With click-toggling turned off it is a momentary
// button that shows its off image while held down.
class ImageToggleButton : public juce::ToggleButton,
                          public DragComponent,
                          public juce::Button::Listener
{
public:
    ImageToggleButton();
    ~ImageToggleButton() override;

    // Stores the three pictures and leaves text mode.
    void setImages (juce::Image on, juce::Image off, juce::Image over);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void buttonClicked (juce::Button*) override;

    // The picture that paint shows now (empty in text mode).
    const juce::Image& getImageToShow() const;

    bool showStateText = false;
    bool isPressed = false;
    bool textMode = true;
    juce::Image onImage;
    juce::Image offImage;
    juce::Image overImage;

private:
    // Kept from the button's own enter and exit events.
    bool pointerOver = false;
    // A pop-up press belongs to the parameter's menu: it never clicks the button.
    bool popupPressInProgress = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageToggleButton)
};
} // namespace morvane
