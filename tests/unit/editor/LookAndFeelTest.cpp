// The framework and product look-and-feels: palettes, menu metrics and what they draw, read back
// as pixels from plain JUCE components.
#include "ColourIds.h"
#include "SarrowDefaultLookAndFeel.h"
#include "TamselLookAndFeel.h"

#include "../engine/ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
using morvane::SarrowDefaultLookAndFeel;

// The framework palette colour, which the product also keeps for modulation, highlights, scroll
// bars and "on" buttons.
const juce::Colour gold { 0xFFE5CC84 };
// The product's palette colour 1, replacing gold in buttons, menus and the corner resizer.
const juce::Colour lightgrey { 0xFFD3D3D3 };

// Both look-and-feels come back as the framework base class, so every test runs the same drawing
// calls against either.
std::unique_ptr<SarrowDefaultLookAndFeel> makeLookAndFeel (bool product)
{
    if (product)
        return std::make_unique<TamselLookAndFeel>();
    return std::make_unique<SarrowDefaultLookAndFeel>();
}

// Cleared to transparent, so every pixel nothing paints reads as juce::Colour(), the zero colour
// the tests compare against.
juce::Image blank (int w, int h)
{
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

// The Graphics object draws straight into the image, which is returned once paint has run.
juce::Image draw (int w, int h, const std::function<void (juce::Graphics&)>& paint)
{
    auto image = blank (w, h);
    juce::Graphics g (image);
    paint (g);
    return image;
}

// Compares over a's size only, so callers pass images of equal size.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// The darkest pixel of an area, by perceived brightness: where a glyph covers a pixel fully.
juce::Colour darkestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts from the area's top-left pixel and replaces it only by a strictly darker one, so
    // among equally dark pixels the first in row order wins; an empty area returns that corner
    // pixel.
    auto darkest = image.getPixelAt (area.getX(), area.getY());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() < darkest.getPerceivedBrightness())
                darkest = image.getPixelAt (x, y);
    return darkest;
}

TEST (LookAndFeel, ColourTablesOfBothLookAndFeels)
{
    // Black contrasted by 0.2 is the tooltip background in both look-and-feels; the last check
    // pins it to 0xFF333333.
    const auto contrasting = juce::Colours::black.contrasting (0.2f);
    const struct
    {
        int id;
        juce::Colour framework, product;
    } rows[] {
        { morvane::ColourIds::paletteColour1Id,           gold,                        lightgrey },
        { morvane::ColourIds::paletteColour2Id,           gold,                        juce::Colour (0x00000000) },
        { morvane::ColourIds::modulationColourId,         gold,                        gold },
        { juce::Slider::rotarySliderFillColourId,         juce::Colour (0x80E5CC84),   juce::Colour (0x80E5CC84) },
        { juce::PopupMenu::highlightedBackgroundColourId, gold,                        gold },
        { juce::PopupMenu::backgroundColourId,            juce::LookAndFeel_V4().findColour (juce::PopupMenu::backgroundColourId),
                                                          juce::Colour (0xFF2A2A2A) },
        { juce::Label::textColourId,                      juce::Colour (0xCCE5CC84),   juce::Colour (0xCCE5CC84) },
        { juce::AlertWindow::backgroundColourId,          juce::Colour (0xFF333333),   juce::Colour (0xFF333333) },
        { juce::AlertWindow::outlineColourId,             juce::Colours::black,        juce::Colours::black },
        { juce::TooltipWindow::backgroundColourId,        contrasting,                 contrasting },
        { juce::TooltipWindow::textColourId,              juce::Colours::white,        juce::Colours::white },
        { juce::TextButton::textColourOnId,               gold,                        gold },
        { juce::TextButton::buttonOnColourId,             gold,                        gold },
        { juce::ScrollBar::thumbColourId,                 gold,                        gold },
        { juce::ScrollBar::backgroundColourId,            juce::Colour (0x66E5CC84),   juce::Colour (0x66E5CC84) },
    };

    SarrowDefaultLookAndFeel framework;
    TamselLookAndFeel product;

    for (const auto& row : rows)
    {
        // The ids are large numbers, so the trace shows them in hex.
        SCOPED_TRACE (juce::String::toHexString (row.id).toStdString());
        EXPECT_EQ (framework.findColour (row.id), row.framework);
        EXPECT_EQ (product.findColour (row.id), row.product);
    }

    EXPECT_EQ (contrasting, juce::Colour (0xFF333333));
}

TEST (LookAndFeel, IdealPopupMenuItemSize)
{
    // Only the font is overridden, so the framework's own item-size arithmetic is measured at any
    // font height.
    struct FontOf : SarrowDefaultLookAndFeel
    {
        explicit FontOf (float h) : height (h) {}
        juce::Font getPopupMenuFont() override { return plainFont (height); }
        float height;
    };

    // The rows show a floor of 18 for small fonts, 24 at 20, and a cap of 40 reached from 33 on.
    const struct
    {
        float fontHeight;
        int height;
    } rows[] { { 10.0f, 18 }, { 20.0f, 24 }, { 33.0f, 40 }, { 34.0f, 40 }, { 40.0f, 40 } };

    for (const auto& row : rows)
    {
        FontOf lookAndFeel (row.fontHeight);
        // The text width is rounded up to whole pixels; the item adds its own height on each side.
        const auto textWidth = (int) std::ceil (lookAndFeel.getPopupMenuFont().getStringWidthFloat ("Vocal III"));

        int width = 0, height = 0;
        // The standard height passed as 99 here and 0 below gives the same 40, so the result
        // follows the font alone.
        lookAndFeel.getIdealPopupMenuItemSize ("Vocal III", false, 99, width, height);
        EXPECT_EQ (height, row.height) << row.fontHeight;
        EXPECT_EQ (width, textWidth + 2 * row.height) << row.fontHeight;

        // A separator measures like an item: the menu hands it no text.
        lookAndFeel.getIdealPopupMenuItemSize ("", true, 99, width, height);
        EXPECT_EQ (height, row.height);
        EXPECT_EQ (width, 2 * row.height);
    }

    // The real fonts: 40 in the framework, 34 in the product; both give 40-unit items.
    for (const bool product : { false, true })
    {
        int width = 0, height = 0;
        // Empty text leaves only the two sides, 2 x 40 = 80.
        makeLookAndFeel (product)->getIdealPopupMenuItemSize ("", false, 0, width, height);
        EXPECT_EQ (height, 40);
        EXPECT_EQ (width, 80);
    }
}

TEST (LookAndFeel, ButtonBackgroundOutlineFollowsOverAndDown)
{
    const struct
    {
        bool product, colour2, over, down;
        juce::Colour expected;
    } rows[] {
        { false, false, false, false, gold },
        { false, false, true,  false, gold.brighter (0.4f) },
        { false, false, false, true,  gold.darker (0.4f) },
        { false, false, true,  true,  gold.darker (0.4f) },
        { true,  false, false, false, lightgrey },
        { true,  false, true,  false, lightgrey.brighter (0.4f) },
        { true,  false, true,  true,  lightgrey.darker (0.4f) },
        { true,  true,  true,  false, juce::Colour() },   // "Colour2": transparent, nothing shows
    };

    for (const auto& row : rows)
    {
        auto lookAndFeel = makeLookAndFeel (row.product);
        juce::TextButton button ("Save");
        button.setSize (120, 40);
        // The colour2 property makes the outline use palette colour 2, which the product sets
        // fully transparent.
        button.getProperties().set (morvane::colour2Property, row.colour2);

        // Red goes in as the background colour, but the outline takes its colour from the palette,
        // as the expected values show.
        const auto image = draw (120, 40, [&] (juce::Graphics& g)
                                 { lookAndFeel->drawButtonBackground (g, button, juce::Colours::red, row.over, row.down); });

        SCOPED_TRACE (testing::Message() << "product " << row.product << " over " << row.over << " down " << row.down);
        // The outline's straight top edge covers the first row; the inside stays unfilled.
        EXPECT_EQ (image.getPixelAt (60, 0), row.expected);
        // Row two, at y = 1, holds the outline colour only in the product; in the framework it
        // does not, so the check reads false there, while a transparent expected colour matches an
        // empty pixel and reads true.
        EXPECT_EQ (image.getPixelAt (60, 20), juce::Colour());
        // The product's outline is twice as thick.
        EXPECT_EQ (image.getPixelAt (60, 1) == row.expected, row.product || row.expected.isTransparent());
    }
}

TEST (LookAndFeel, PopupMenuItemHighlightedAndInactive)
{
    const juce::Rectangle<int> area (0, 0, 240, 40);
    // textArea lies inside the item and clear of its 1-pixel margin, so its darkest pixel is one a
    // glyph covers fully.
    const juce::Rectangle<int> textArea (60, 8, 170, 24);

    for (const bool product : { false, true })
    {
        auto lookAndFeel = makeLookAndFeel (product);
        // Palette colour 1 of each look-and-feel, which the highlight fill uses.
        const auto palette = product ? lightgrey : gold;

        const auto item = [&] (bool active, bool highlighted)
        {
            return draw (area.getWidth(), area.getHeight(), [&] (juce::Graphics& g)
                         { lookAndFeel->drawPopupMenuItem (g, area, false, active, highlighted, false, false,
                                                           "Rainman", {}, nullptr, nullptr); });
        };

        SCOPED_TRACE (product ? "product" : "framework");

        // Highlighted: the item filled in the palette colour (a 1-pixel margin), text in black.
        const auto highlighted = item (true, true);
        EXPECT_EQ (highlighted.getPixelAt (2, 2), palette);
        // The top-left pixel lies in the 1-pixel margin that the fill leaves empty.
        EXPECT_EQ (highlighted.getPixelAt (0, 0), juce::Colour());
        EXPECT_EQ (darkestIn (highlighted, textArea), juce::Colours::black);

        // Inactive, even highlighted: the text at 30 % over the same fill.
        const auto inactive = item (false, true);
        EXPECT_EQ (inactive.getPixelAt (2, 2), palette);
        // Black text at 30 % over the fill blends to the palette moved 30 % toward black; the
        // tolerance of 2 absorbs blending rounding.
        const auto expected = palette.interpolatedWith (juce::Colours::black, 0.3f);
        const auto darkest = darkestIn (inactive, textArea);
        EXPECT_NEAR (darkest.getRed(), expected.getRed(), 2);
        EXPECT_NEAR (darkest.getGreen(), expected.getGreen(), 2);
        EXPECT_NEAR (darkest.getBlue(), expected.getBlue(), 2);

        // Neither: no fill at all.
        EXPECT_EQ (item (true, false).getPixelAt (2, 2), juce::Colour());
    }
}

TEST (LookAndFeel, CornerResizerDiagonals)
{
    // The product draws light grey, or orange-red when hovered or dragged; the framework draws
    // dark grey, or gold when hovered.
    const struct
    {
        bool product, over, dragging;
        juce::Colour expected;
    } rows[] {
        { true,  false, false, lightgrey },
        { true,  true,  false, juce::Colours::orangered },
        { true,  false, true,  juce::Colours::orangered },
        { false, false, false, juce::Colours::darkgrey },
        { false, true,  false, gold },
    };

    for (const auto& row : rows)
    {
        auto lookAndFeel = makeLookAndFeel (row.product);
        const auto image = draw (40, 40, [&] (juce::Graphics& g) { lookAndFeel->drawCornerResizer (g, 40, 40, row.over, row.dragging); });

        // Pixel (20, 20) has its centre at (20.5, 20.5), summing to 41, and (26, 26), (32, 32),
        // (38, 38) sum to 53, 65, 77, so each test pixel sits on the middle of one line.
        SCOPED_TRACE (testing::Message() << "product " << row.product << " over " << row.over << " dragging " << row.dragging);
        // Four 4-pixel lines from (40 i, 41) to (41, 40 i), i = 0, 0.3, 0.6, 0.9: x + y = 41, 53, 65, 77.
        for (const int onLine : { 20, 26, 32, 38 })
            EXPECT_EQ (image.getPixelAt (onLine, onLine), row.expected) << onLine;
        // Between the lines and above the first one nothing is drawn.
        EXPECT_EQ (image.getPixelAt (10, 10), juce::Colour());
        // The centre of (24, 22) sums to 47, between the first two lines and about 4.2 pixels from
        // each, beyond a 4-pixel line's half width.
        EXPECT_EQ (image.getPixelAt (24, 22), juce::Colour());
    }
}

TEST (LookAndFeel, TextModeToggleFontFollowsHeight)
{
    TamselLookAndFeel lookAndFeel;

    // The rows show the font at four fifths of the button height, capped at 32: 40 gives 32, 30
    // gives 24, and 50 gives 32 instead of 40.
    const struct
    {
        int height;
        float fontHeight;
    } rows[] { { 40, 32.0f }, { 30, 24.0f }, { 50, 32.0f } };

    for (const auto& row : rows)
    {
        juce::ToggleButton button ("Init");
        button.setSize (200, row.height);
        button.setLookAndFeel (&lookAndFeel);
        // With the outline hidden, the toggle draws only its text, so it can be compared pixel for
        // pixel with a plain drawFittedText.
        button.getProperties().set (morvane::hideOutlineProperty, true);

        const auto drawn = draw (200, row.height, [&] (juce::Graphics& g) { lookAndFeel.drawToggleButton (g, button, false, false); });
        const auto expected = draw (200, row.height, [&] (juce::Graphics& g)
        {
            g.setColour (lightgrey);
            // The same typeface the toggle uses, in the product's palette colour 1 and centred on
            // at most two lines.
            g.setFont (juce::Font (SarrowDefaultLookAndFeel::typefaceName, row.fontHeight, juce::Font::plain));
            g.drawFittedText ("Init", 0, 0, 200, row.height, juce::Justification::centred, 2);
        });

        EXPECT_TRUE (samePixels (drawn, expected)) << row.height;
        // Detached so the button holds no pointer to the look-and-feel once this iteration ends.
        button.setLookAndFeel (nullptr);
    }
}

TEST (LookAndFeel, TextModeToggleStates)
{
    TamselLookAndFeel lookAndFeel;
    juce::ToggleButton button ("Init");
    button.setSize (100, 40);
    button.setLookAndFeel (&lookAndFeel);

    const auto paint = [&] (bool highlighted)
    {
        return draw (100, 40, [&] (juce::Graphics& g) { lookAndFeel.drawToggleButton (g, button, highlighted, false); });
    };

    // Off: a 1-pixel outline in the on colour inset by 2; none with "HideOutline".
    EXPECT_EQ (paint (false).getPixelAt (50, 2), gold);
    button.getProperties().set (morvane::hideOutlineProperty, true);
    EXPECT_EQ (paint (false).getPixelAt (50, 2), juce::Colour());

    // Hovered: the glow, the palette colour at alpha 0x66 in the middle fading outwards.
    button.setButtonText ({});
    // The text was cleared first so no glyph lands on the pixels measured below.
    const auto glow = paint (true);
    const auto middle = glow.getPixelAt (50, 20);
    // The glow peaks at about 0x66 alpha in light grey at the centre, is fainter at (80, 30) and
    // leaves the far corner empty.
    EXPECT_NEAR (middle.getAlpha(), 0x66, 2);
    EXPECT_NEAR (middle.getRed(), lightgrey.getRed(), 3);
    EXPECT_NEAR (middle.getBlue(), lightgrey.getBlue(), 3);
    EXPECT_GT (middle.getAlpha(), glow.getPixelAt (80, 30).getAlpha());
    EXPECT_EQ (glow.getPixelAt (99, 39), juce::Colour());
    // Restored so the "on" state below is drawn with its text as usual.
    button.setButtonText ("Init");

    // On: filled in the on colour.
    button.setToggleState (true, juce::dontSendNotification);
    // Gold, the "on" colour, even in the product, whose palette colour 1 is light grey.
    EXPECT_EQ (paint (false).getPixelAt (10, 20), gold);
    button.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ProcessorInstallsTheProductLookAndFeel)
{
    ptest::Instance instance;
    // The cast fails if the processor installs any other look-and-feel type.
    auto* installed = dynamic_cast<TamselLookAndFeel*> (instance->pluginState.lookAndFeel.get());

    ASSERT_NE (installed, nullptr);
    // The installed look-and-feel points back at the plug-in state that owns it.
    EXPECT_EQ (installed->pluginState, &instance->pluginState);
    EXPECT_EQ (installed->findColour (morvane::ColourIds::paletteColour1Id), lightgrey);
}
} // namespace
