#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace morvane
{
class PluginState;

// The framework's default look-and-feel: the dark toolkit scheme with a gold palette, outline-only
// buttons, and its own pop-up menus, bubbles, labels, rotary sliders and corner resizer. The
// plug-in state creates and owns one; a product installs its own subclass in its place.
class SarrowDefaultLookAndFeel : public juce::LookAndFeel_V4
{
public:
    SarrowDefaultLookAndFeel();
    ~SarrowDefaultLookAndFeel() override;

    // Every text is set in this one installed typeface, so the editor looks the same on every
    // machine rather than on whatever the system picks as its default sans-serif.
    static constexpr const char* typefaceName = "DejaVu Sans";
    static juce::Font plainFont (float height);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isMouseOver, bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOver, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isButtonDown) override;

    void drawBubble (juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                     const juce::Rectangle<float>& body) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    // The state that owns this look-and-feel; set by the state when it installs it.
    PluginState* pluginState = nullptr;
    float scale = 1.0f;

protected:
    // The resize corner's four diagonals, a tenth of the smaller side thick.
    static void drawResizerDiagonals (juce::Graphics&, int w, int h, juce::Colour);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SarrowDefaultLookAndFeel)
};
} // namespace morvane
