/*
 * Paints a combo box by hand. When built with arrows, it lays step buttons over its outer fifths,
 * and they show only while the pointer is over the box. An arrow click moves currentIndex by one
 * and selects that item asynchronously; the change notification then reads the index back and
 * hides the arrows. The built-in label stays hidden while its text is drawn in the palette colour.
 * A timer polls an outside progress value and repaints only when that value moves.
 */
#include "DrelComboBox.h"
#include "ColourIds.h"
#include "HoverGlow.h"

namespace morvane
{
DrelComboBox::DrelComboBox (bool withArrows)
    : hasArrows (withArrows)
{
    // Listening to itself keeps currentIndex in step with selections made from the pop-up menu,
    // not only with arrow steps.
    addListener (this);
    setRepaintsOnMouseActivity (true);

    if (hasArrows)
    {
        previousButton = std::make_unique<juce::TextButton> ("<");
        nextButton = std::make_unique<juce::TextButton> (">");

        // Arrows start hidden. As their mouse listener, the box also receives enter, exit and
        // press events over them.
        for (auto* arrow : { previousButton.get(), nextButton.get() })
        {
            addChildComponent (arrow);
            arrow->setAlwaysOnTop (true);
            arrow->addListener (this);
            arrow->addMouseListener (this, false);
        }
    }
}

DrelComboBox::~DrelComboBox()
{
    stopTimer();
    nextButton.reset();
    previousButton.reset();
}

bool DrelComboBox::isArrow (const juce::Component* c) const noexcept
{
    // Null is never an arrow, even in a box built without arrows, whose two pointers are then both
    // null.
    return c != nullptr && (c == previousButton.get() || c == nextButton.get());
}

juce::Label* DrelComboBox::findTextLabel() const
{
    for (auto* child : getChildren())
        if (auto* textLabel = dynamic_cast<juce::Label*> (child))
            return textLabel;

    return nullptr;
}

//==============================================================================
void DrelComboBox::mouseEnter (const juce::MouseEvent&)
{
    pointerOver = true;
    setArrowsVisible (true);
    repaint();
}

void DrelComboBox::mouseExit (const juce::MouseEvent&)
{
    pointerOver = false;
    setArrowsVisible (false);
    repaint();
}

void DrelComboBox::setArrowsVisible (bool shouldBeVisible)
{
    if (hasArrows)
    {
        previousButton->setVisible (shouldBeVisible);
        nextButton->setVisible (shouldBeVisible);
    }
}

void DrelComboBox::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the arrows reach this box as their mouse listener; they only step.
    if (isArrow (e.eventComponent))
        return;

    juce::ComboBox::mouseDown (e);
}

void DrelComboBox::resized()
{
    juce::ComboBox::resized();

    if (hasArrows)
    {
        const auto w = (float) getWidth();
        const auto h = getHeight();
        // For a 100-pixel box, the left arrow spans 0 to 20 and the right one 80 to 100, both at
        // full height.
        previousButton->setBounds (0, 0, juce::roundToInt (0.2f * w), h);
        nextButton->setBounds (juce::roundToInt (0.8f * w), 0, juce::roundToInt (0.2f * w), h);
    }

    // The text is painted by hand.
    if (auto* textLabel = findTextLabel())
        textLabel->setVisible (false);
}

//==============================================================================
void DrelComboBox::buttonClicked (juce::Button* button)
{
    // At either end, or for any other button, nothing changes: with 3 items and currentIndex 2, a
    // next click returns here.
    auto index = currentIndex;

    if (button == previousButton.get() && index > 0)
        --index;
    else if (button == nextButton.get() && index < getNumItems() - 1)
        ++index;
    else
        return;

    currentIndex = index;
    setSelectedId (getItemId (index), juce::sendNotificationAsync);
}

void DrelComboBox::comboBoxChanged (juce::ComboBox*)
{
    // This is -1 when nothing is selected; a next click then moves to item 0, while a previous
    // click does nothing.
    currentIndex = getSelectedItemIndex();
    setArrowsVisible (false);
    repaint();
}

void DrelComboBox::setProgressSource (const float* source, int checksPerSecond)
{
    progressSource = source;

    if (source != nullptr)
        startTimerHz (juce::jmax (1, checksPerSecond));
    else
        stopTimer();

    repaint();
}

void DrelComboBox::timerCallback()
{
    // Repaints only when the value has moved since the last check, so a still bar costs no
    // painting.
    if (progressSource != nullptr && *progressSource != lastProgress)
    {
        lastProgress = *progressSource;
        repaint();
    }
}

//==============================================================================
void DrelComboBox::paint (juce::Graphics& g)
{
    const auto c = paletteColourOf (*this);
    const auto w = getWidth();
    const auto h = getHeight();

    if (pointerOver && isEnabled())
    {
        fillHoverGlow (g, *this, c);

        if (hasArrows)
        {
            g.setColour (c.darker (0.6f).withAlpha ((juce::uint8) 0x99));
            g.fillRect (0, 0, (int) (0.2f * (float) w), h);
            g.fillRect ((int) (0.8f * (float) w), 0, (int) (0.2f * (float) w), h);
        }
    }

    juce::ComboBox::paint (g);

    if (auto* textLabel = findTextLabel())
    {
        const auto font = textLabel->getFont();
        const auto area = textLabel->getBorderSize().subtractedFrom (textLabel->getBounds());
        // As many lines as whole font heights fit in the label area, at least one: an area 30 high
        // with a 14-high font gives 2.
        const auto lines = juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight()));

        g.setColour (c);
        g.setFont (font);
        g.drawFittedText (textLabel->getText(), area, textLabel->getJustificationType(), lines,
                          textLabel->getMinimumHorizontalScale());
    }

    if (drawOutline)
    {
        g.setColour (c);
        g.drawRect (getLocalBounds().toFloat(), 1.0f);
    }

    if (! isEnabled())
    {
        g.setColour (juce::Colour (0x80000000));
        g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 5.0f);
    }
}

void DrelComboBox::paintOverChildren (juce::Graphics& g)
{
    if (progressSource == nullptr)
        return;

    const auto progress = *progressSource;

    // Exactly 1 hides the bar. Any other value fills that fraction of the width with a 4-pixel
    // strip, so 0.25 on a 200-wide box fills 50 pixels.
    if (progress != 1.0f)
    {
        g.setColour (findColour (morvane::ColourIds::paletteColour1Id));
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth() * progress, 4.0f));
    }
}
} // namespace morvane
