#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace morvane
{
// A combo box that paints its own text, outline and hover glow in the control's palette colour.
// With arrows it shows "<" and ">" buttons while hovered, which step through the items; it can
// also show a progress bar along its top edge.
class DrelComboBox : public juce::ComboBox,
                     public juce::ComboBox::Listener,
                     public juce::Button::Listener,
                     public juce::Timer
{
public:
    explicit DrelComboBox (bool withArrows = false);
    ~DrelComboBox() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void buttonClicked (juce::Button*) override;
    void timerCallback() override;
    void comboBoxChanged (juce::ComboBox*) override;

    // Links a progress value (0..1, owned elsewhere and outliving the link) and checks it this
    // many times a second; null unlinks and stops checking.
    void setProgressSource (const float* source, int checksPerSecond = 30);

    const float* progressSource = nullptr;
    float lastProgress = 0.0f;
    const bool hasArrows;
    std::unique_ptr<juce::TextButton> previousButton;
    std::unique_ptr<juce::TextButton> nextButton;
    bool drawOutline = true;
    juce::int32 currentIndex = 0;

private:
    // Kept from the enter and exit events of the box and of its arrows, which it listens to.
    bool pointerOver = false;

    bool isArrow (const juce::Component* c) const noexcept;
    void setArrowsVisible (bool shouldBeVisible);
    juce::Label* findTextLabel() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrelComboBox)
};
} // namespace morvane
