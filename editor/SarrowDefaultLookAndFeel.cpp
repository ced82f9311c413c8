/*
 * Implements the framework's default look-and-feel. The constructor fills the colour table with
 * the gold palette, and each override draws one kind of control, reading its colours back through
 * findColour (mostly paletteColour1Id), so a subclass that only changes those colours restyles
 * these controls. The font getters all build their fonts with plainFont. The menu overrides depend
 * on each other: getIdealPopupMenuItemSize sizes rows from getPopupMenuFont, and drawPopupMenuItem
 * shrinks that same font to fit the row it is given. The corner resizer's diagonals are drawn by
 * drawResizerDiagonals, which subclasses reuse with their own colours.
 */
#include "SarrowDefaultLookAndFeel.h"

#include "ColourIds.h"

namespace morvane
{
namespace
{
    const juce::Colour gold { 0xFFE5CC84 };
    const juce::Colour disabledGrey { 0x80808080 };
}

SarrowDefaultLookAndFeel::SarrowDefaultLookAndFeel()
{
    // Both palette slots hold the same gold, so a control gets the same colour whichever palette
    // it reads; a subclass can set them apart.
    setColour (ColourIds::paletteColour1Id, gold);
    setColour (ColourIds::paletteColour2Id, gold);
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0x80E5CC84));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, gold);
    setColour (juce::Label::textColourId, juce::Colour (0xCCE5CC84));
    setColour (juce::AlertWindow::backgroundColourId, juce::Colours::black.contrasting (0.2f));
    setColour (juce::AlertWindow::outlineColourId, juce::Colours::black);
    // Tooltips share the alert window's background.
    setColour (juce::TooltipWindow::backgroundColourId, juce::Colours::black.contrasting (0.2f));
    setColour (juce::TooltipWindow::textColourId, juce::Colours::white);
    setColour (juce::TextButton::textColourOnId, gold);
    setColour (juce::TextButton::buttonOnColourId, gold);
    setColour (juce::ScrollBar::thumbColourId, gold);
    setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0x66E5CC84));
    setColour (ColourIds::modulationColourId, gold);
}

SarrowDefaultLookAndFeel::~SarrowDefaultLookAndFeel() = default;

juce::Font SarrowDefaultLookAndFeel::plainFont (float height)
{
    return juce::Font (typefaceName, height, juce::Font::plain);
}

//==============================================================================
void SarrowDefaultLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                     bool isMouseOver, bool isButtonDown)
{
    // The background colour argument is ignored and nothing is filled: the button is only an
    // 8-pixel-cornered, 2-pixel outline in the first palette colour, darkened while pressed and
    // brightened under the mouse.
    const auto palette = findColour (ColourIds::paletteColour1Id);
    const auto colour = isButtonDown ? palette.darker (0.4f) : isMouseOver ? palette.brighter (0.4f) : palette;

    g.setColour (colour);
    g.drawRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), (float) button.getHeight(), 8.0f, 2.0f);
}

juce::Font SarrowDefaultLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font is 0.6 of the button height, capped at 15: a 20-pixel button gets 12, and any
    // button of 25 pixels or more gets 15.
    return plainFont (juce::jmin ((float) buttonHeight * 0.6f, 15.0f));
}

void SarrowDefaultLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                               bool isMouseOver, bool isButtonDown)
{
    // The indents follow the toolkit's scheme. For a 100 x 20 button: the font is 12, yIndent
    // min(4, 6) = 4, cornerSize 10, fontHeight round(8.4) = 8, and each side indent is min(8, 2 +
    // 10 / 2) = 7 (a quarter of the corner instead of a half on a side connected to a neighbour),
    // leaving text 86 wide and 12 high.
    const auto font = getTextButtonFont (button, button.getHeight());
    const auto palette = findColour (ColourIds::paletteColour1Id);
    g.setFont (font);
    g.setColour (isButtonDown ? palette.brighter (0.6f) : isMouseOver ? palette.brighter (0.8f) : palette);

    const int w = button.getWidth();
    const int h = button.getHeight();
    const int yIndent = juce::jmin (4, juce::roundToInt ((float) h * 0.3f));
    const int cornerSize = juce::jmin (h, w) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.7f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = w - leftIndent - rightIndent;

    // When the indents take the whole width, for example on a very narrow button, no text is
    // drawn.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, h - yIndent * 2,
                          juce::Justification::centred, 2);
}

void SarrowDefaultLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool isButtonDown)
{
    const auto palette = findColour (ColourIds::paletteColour1Id);
    // Pressed draws the frame in the plain palette colour, on brightens it, and off uses a fixed
    // mid grey.
    const auto frame = isButtonDown ? palette
                                    : button.getToggleState() ? palette.brighter (0.5f) : juce::Colour (0xFF808080);
    const auto bounds = button.getLocalBounds();

    g.setFont (plainFont (juce::jmin ((float) bounds.getHeight() * 0.75f, 15.0f)));

    if (! button.isEnabled())
        g.setOpacity (0.5f);

    g.setColour (frame);
    g.drawRect (bounds.toFloat(), 1.0f);

    // The text colour comes from the button, so it can be set per button rather than through this
    // look-and-feel.
    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.drawFittedText (button.getButtonText(), bounds, juce::Justification::centred, 2);
}

//==============================================================================
void SarrowDefaultLookAndFeel::drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble,
                                           const juce::Point<float>& tip, const juce::Rectangle<float>& body)
{
    juce::Path path;
    // The body is pulled in half a pixel so the 1-pixel outline stays inside it, and the tip is
    // added to the outer area so the arrow can reach it. Corners are 5, and the arrow base is at
    // most 20 and at most a fifth of either side: a 100 x 30 body gets min(20, 20, 6) = 6.
    path.addBubble (body.reduced (0.5f), body.getUnion ({ tip.x, tip.y, 1.0f, 1.0f }), tip, 5.0f,
                    juce::jmin (20.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f));

    g.setColour (bubble.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillPath (path);
    g.setColour (bubble.findColour (juce::BubbleComponent::outlineColourId));
    g.strokePath (path, juce::PathStrokeType (1.0f));
}

//==============================================================================
void SarrowDefaultLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                  bool isSeparator, bool isActive, bool isHighlighted,
                                                  bool isTicked, bool hasSubMenu, const juce::String& text,
                                                  const juce::String& shortcutKeyText,
                                                  const juce::Drawable* icon, const juce::Colour* textColour)
{
    // A separator is an etched line at mid-height: one dark pixel row with a light one below it,
    // inset 5 pixels from each side.
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        r.removeFromTop (r.getHeight() / 2 - 1);
        g.setColour (juce::Colour (0x33000000));
        g.fillRect (r.removeFromTop (1));
        g.setColour (juce::Colour (0x66FFFFFF));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    // A colour the menu passes for this item overrides the menu's text colour.
    auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    if (isHighlighted)
    {
        const auto palette = findColour (ColourIds::paletteColour1Id);
        g.setColour (palette);
        g.fillRect (r);
        // On the palette-filled highlight, the text switches to black or white by the palette's
        // perceived brightness, so it stays readable whatever palette a subclass sets.
        colour = palette.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white;
    }

    g.setColour (colour);

    if (! isActive)
        g.setOpacity (0.3f);

    auto font = getPopupMenuFont();
    // The font is shrunk to fit the row. With the 40-point menu font, a 40-pixel row allows 40 /
    // 1.3 ≈ 30.8, so items are drawn at that height and not at 40.
    const auto maxFontHeight = (float) area.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);

    g.setFont (font);

    // The icon or tick takes a square-ish slot at the left, 5/4 of the row height wide and inset
    // 3: a 38-pixel inner row gives a 47-pixel slot with a 41 x 32 drawing area.
    const auto iconArea = r.removeFromLeft ((r.getHeight() * 5) / 4).reduced (3).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        // The sub-menu arrow is a right-pointing triangle half the menu font's ascent tall, in a
        // strip of that width cut from the right so the text does not run under it.
        const auto arrowH = 0.5f * getPopupMenuFont().getAscent();
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto y = (float) r.getCentreY();

        juce::Path arrow;
        arrow.addTriangle (x, y - arrowH * 0.5f, x, y + arrowH * 0.5f, x + arrowH * 0.5f, y);
        g.fillPath (arrow);
    }

    // The item text and the shortcut share what is left: the text is left-aligned, and the
    // shortcut is right-aligned over it at three quarters of the height.
    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void SarrowDefaultLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                           const juce::String& sectionName)
{
    // A section header is the bold menu font, set 12 pixels in and aligned to the bottom of the
    // upper 80% of its area.
    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

juce::Font SarrowDefaultLookAndFeel::getPopupMenuFont()
{
    return plainFont (40.0f);
}

void SarrowDefaultLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool, int,
                                                          int& idealWidth, int& idealHeight)
{
    const auto font = getPopupMenuFont();
    // The 40-point font gives 48, which the clamp to 18..40 brings to 40. The width adds twice
    // that height (80) to the text width, leaving room for the icon slot and the arrow.
    idealHeight = juce::jlimit (18, 40, juce::roundToInt (font.getHeight() * 1.2f));
    idealWidth = (int) std::ceil (font.getStringWidthFloat (text)) + 2 * idealHeight;
}

bool SarrowDefaultLookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&)
{
    // Menus opened from a scaled or transformed component take that component's scale.
    return true;
}

//==============================================================================
void SarrowDefaultLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&)
{
    // The framework's combo box paints its own text, outline and glow.
}

juce::Font SarrowDefaultLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return plainFont (30.0f);
}

// The combo box takes ownership of the returned label; a plain label is used so the
// look-and-feel's own drawLabel and positionComboBoxText decide its look.
juce::Label* SarrowDefaultLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    return new juce::Label();
}

void SarrowDefaultLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label covers the whole box, centred in the first palette colour, so there is no separate
    // arrow area.
    label.setColour (juce::Label::textColourId, findColour (ColourIds::paletteColour1Id));
    label.setJustificationType (juce::Justification::centred);
    label.setBounds (0, 0, box.getWidth(), box.getHeight());
    label.setFont (getComboBoxFont (box));
}

//==============================================================================
void SarrowDefaultLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto font = label.getFont();
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());

    g.setColour (label.findColour (juce::Label::textColourId));
    g.setFont (font);
    // The text may wrap to as many lines as whole font heights fit, never fewer than one: a
    // 30-pixel area with a 14-point font allows 2.
    g.drawFittedText (label.getText(), area, label.getJustificationType(),
                      juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                      label.getMinimumHorizontalScale());
}

juce::Font SarrowDefaultLookAndFeel::getLabelFont (juce::Label&)
{
    return plainFont (14.0f);
}

//==============================================================================
void SarrowDefaultLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float rotaryStartAngle, float rotaryEndAngle,
                                                 juce::Slider& slider)
{
    // With the "uni" property set, the arc starts at the middle of the range rather than at its
    // start. The pointer angle works out the same either way, start + sliderPos * range. Only the
    // arc's start moves: at sliderPos 0.25, the arc runs back from the middle to the quarter
    // point.
    const bool uni = slider.getProperties().getWithDefault ("uni", false);
    // The radius leaves a 5-pixel margin: a 44 x 44 knob gets 17, and a 30 x 30 knob gets 10.
    const auto radius = (float) (juce::jmin (width / 2, height / 2) - 5);
    const auto centreX = (float) x + (float) width * 0.5f;
    const auto centreY = (float) y + (float) height * 0.5f;

    const auto range = rotaryEndAngle - rotaryStartAngle;
    const auto arcStart = uni ? rotaryStartAngle + 0.5f * range : rotaryStartAngle;
    const auto proportion = uni ? sliderPos - 0.5f : sliderPos;
    const auto angle = arcStart + proportion * range;

    const bool enabled = slider.isEnabled();
    const bool over = (slider.isMouseOverOrDragging()) && enabled;
    const auto fillBase = slider.findColour (juce::Slider::rotarySliderFillColourId);

    // Above a 10-pixel radius the knob is a ring with a value arc; at 10 or below it becomes a
    // small circle with a pointer line.
    if (radius > 10.0f)
    {
        const auto fill = fillBase.withAlpha (over ? 1.0f : 0.8f).brighter (0.2f);
        const auto left = centreX - radius;
        const auto top = centreY - radius;
        const auto side = radius * 2.0f;

        juce::Path valueArc;
        // The 0.7 makes the pie a ring whose inner edge is at 70% of the radius. Angles run
        // clockwise from twelve o'clock.
        valueArc.addPieSegment (left, top, side, side, arcStart, angle, 0.7f);
        g.setColour (enabled ? fill : disabledGrey);
        g.fillPath (valueArc);

        juce::Path track;
        track.addPieSegment (left, top, side, side, rotaryStartAngle, rotaryEndAngle, 0.7f);
        track.closeSubPath();
        // The full track is a closed ring filled at alpha 0x1A out of 255 behind the value arc and
        // outlined. The outline is thinnest when disabled and thickest under the mouse or while
        // dragging.
        g.setColour (fill.withAlpha ((juce::uint8) 0x1A));
        g.fillPath (track);
        g.setColour (enabled ? slider.findColour (juce::Slider::rotarySliderOutlineColourId) : disabledGrey);
        g.strokePath (track, juce::PathStrokeType (! enabled ? 0.3f : over ? 2.0f : 1.2f));
    }
    else
    {
        g.setColour (enabled ? fillBase.withAlpha (over ? 1.0f : 0.8f) : disabledGrey);

        juce::Path circle;
        // The circle and pointer are built around the origin, at 0.8 of the radius, with strokes a
        // tenth and a fifth of the radius thick. The pointer points straight up, so rotating by
        // the angle then moving to the centre aims it.
        circle.addEllipse (-0.8f * radius, -0.8f * radius, 1.6f * radius, 1.6f * radius);

        juce::Path shape;
        juce::PathStrokeType (radius * 0.1f).createStrokedPath (shape, circle);
        shape.addLineSegment ({ 0.0f, 0.0f, 0.0f, -0.8f * radius }, radius * 0.2f);
        g.fillPath (shape, juce::AffineTransform::rotation (angle).translated (centreX, centreY));
    }
}

//==============================================================================
void SarrowDefaultLookAndFeel::drawResizerDiagonals (juce::Graphics& g, int w, int h, juce::Colour colour)
{
    const auto thickness = (float) juce::jmin (w, h) * 0.1f;
    g.setColour (colour);

    // The float steps give i = 0, 0.3, 0.6 and about 0.9, so four diagonals are drawn, each
    // running from the bottom edge to the right edge and overshooting by a pixel so the ends are
    // not clipped short.
    for (float i = 0.0f; i < 1.0f; i += 0.3f)
        g.drawLine ((float) w * i, (float) h + 1.0f, (float) w + 1.0f, (float) h * i, thickness);
}

void SarrowDefaultLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // The diagonals light up in the first palette colour while the mouse is over them or they are
    // dragged, and are dark grey otherwise.
    drawResizerDiagonals (g, w, h, isMouseOver || isMouseDragging ? findColour (ColourIds::paletteColour1Id)
                                                                  : juce::Colours::darkgrey);
}
} // namespace morvane
