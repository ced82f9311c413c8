/*
 * Tests a stepping combo box and an image toggle button by sending them synthetic mouse events and
 * reading pixels from snapshots of them. ComboFixture builds a box with three items and the
 * palette look-and-feel, and detaches that look-and-feel when it is destroyed. Each combo case
 * gets a fresh fixture, so no selection or "last reported item" carries over between cases. Arrow
 * clicks and fixture teardown are followed by waitForPostedMessages, so anything they post has run
 * before the next assertion or the next case.
 */
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "DrelComboBox.h"
#include "ImageToggleButton.h"
#include "TestSupport.h"

using namespace morvane;

namespace
{
// Fills a transparent ARGB image with one colour, so that a single sampled pixel shows which
// picture the button drew.
juce::Image solid (juce::Colour colour, int w = 4, int h = 4)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

struct ComboFixture
{
    // addItemList starts at 1, so "1/4", "1/8" and "1/16" get ids 1, 2 and 3.
    explicit ComboFixture (bool arrows) : box (arrows)
    {
        box.setLookAndFeel (&lookAndFeel);
        box.addItemList ({ "1/4", "1/8", "1/16" }, 1);
        box.setBounds (0, 0, 100, 30);
    }

    // Resets the box's look-and-feel in the destructor body, before any member is destroyed, so
    // the box never points at a destroyed lookAndFeel.
    ~ComboFixture() { box.setLookAndFeel (nullptr); }

    vtest::PaletteLookAndFeel lookAndFeel;
    // Declared after lookAndFeel, so it is constructed after the look-and-feel that the
    // constructor installs on it.
    DrelComboBox box;
};
} // namespace

TEST (ControlsComboBox, ArrowsStepFromTheLastReportedItemAndStopAtTheEnds)
{
    struct Case
    {
        int startId;
        bool next;
        int expectedId;
    };

    // Each entry is a start id, a direction and the expected id. For example, {1, false, 1} means
    // "<" from the first item stays on id 1.
    const Case cases[] = {
        { 1, true, 2 }, { 2, true, 3 }, { 3, true, 3 },   // ">" stops on the last item
        { 3, false, 2 }, { 2, false, 1 }, { 1, false, 1 }, // "<" stops on the first
    };

    for (const auto& c : cases)
    {
        ComboFixture f (true);
        // The selection is sent synchronously so that the box's listener records it as the last
        // reported item.
        f.box.setSelectedId (c.startId, juce::sendNotificationSync);
        // Calls the button-listener callback directly rather than simulating a click on the arrow.
        f.box.buttonClicked (c.next ? f.box.nextButton.get() : f.box.previousButton.get());
        ASSERT_TRUE (vtest::waitForPostedMessages());
        EXPECT_EQ (f.box.getSelectedId(), c.expectedId) << c.startId << (c.next ? " >" : " <");
    }

    // A selection made without telling the listeners leaves the arrows stepping from the old item.
    ComboFixture f (true);
    f.box.setSelectedId (1, juce::sendNotificationSync);
    f.box.setSelectedId (3, juce::dontSendNotification);
    f.box.buttonClicked (f.box.nextButton.get());
    ASSERT_TRUE (vtest::waitForPostedMessages());
    // 2 is one step past the reported id 1. Stepping from the displayed id 3 would have stayed on
    // 3.
    EXPECT_EQ (f.box.getSelectedId(), 2);
}

TEST (ControlsComboBox, PressesOnTheArrowsNeverOpenTheItemMenu)
{
    // Runs once with a left-button press and once with a right-button press on the arrow.
    for (const auto mods : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), vtest::rightButton })
    {
        // Heap-allocated so it can be destroyed, and its posted messages drained, inside each
        // iteration.
        auto f = std::make_unique<ComboFixture> (true);
        auto& arrow = *f->box.previousButton;
        arrow.setVisible (true);

        // The box hears the arrow's events as its mouse listener.
        f->box.mouseDown (vtest::mouseEvent (arrow, { 5, 5 }, mods));
        // The drag ends away from the press point, so the helper marks the event as dragged.
        f->box.mouseDrag (vtest::mouseEvent (arrow, { 9, 25 }, mods, 1, { 5, 5 }));
        // Empty modifiers, as on a real release.
        f->box.mouseUp (vtest::mouseEvent (arrow, { 9, 25 }, {}, 1, { 5, 5 }));
        EXPECT_FALSE (f->box.isPopupActive());

        // A left press on the box itself does open it (closed again before it is shown).
        if (mods.isLeftButtonDown())
        {
            // (50, 15) is the centre of the 100×30 box.
            f->box.mouseDown (vtest::mouseEvent (f->box, { 50, 15 }, mods));
            EXPECT_TRUE (f->box.isPopupActive());
        }

        // The fixture is destroyed before draining, so the opened popup and any messages it posted
        // are gone before the next iteration.
        f.reset();
        ASSERT_TRUE (vtest::waitForPostedMessages());
    }
}

TEST (ControlsComboBox, PaintsItsTextGlowOutlineProgressAndDisabledCover)
{
    // A parent is needed so that disabling it later disables the box indirectly.
    juce::Component parent;
    parent.setBounds (0, 0, 100, 30);
    ComboFixture f (false);
    parent.addAndMakeVisible (f.box);
    f.box.setSelectedId (1, juce::dontSendNotification);

    auto image = vtest::snapshot (f.box);
    // The left edge at mid-height lies on the outline.
    EXPECT_TRUE (vtest::near (image.getPixelAt (0, 15), vtest::paletteGold));      // outline
    EXPECT_EQ (image.getPixelAt (6, 6).getAlpha(), 0);                            // no glow
    bool textDrawn = false;
    // Scans the middle of the row because the centred 20-point text is antialiased. The wider
    // tolerance of 40 accepts partly covered pixels.
    for (int x = 30; x < 70; ++x)
        textDrawn = textDrawn || vtest::near (image.getPixelAt (x, 15), vtest::paletteGold, 40);
    EXPECT_TRUE (textDrawn);

    f.box.drawOutline = false;
    f.box.mouseEnter (vtest::mouseEvent (f.box, { 50, 15 }, {}));
    image = vtest::snapshot (f.box);
    EXPECT_GT (image.getPixelAt (20, 15).getAlpha(), 0);                          // glow
    // The glow on the top row is stronger at the centre (x=50) than further left (x=30).
    EXPECT_GT (image.getPixelAt (50, 2).getAlpha(), image.getPixelAt (30, 2).getAlpha());
    EXPECT_EQ (image.getPixelAt (0, 15).getAlpha(), 0);                           // no outline

    struct ProgressCase
    {
        float value;
        bool barAtQuarter, barAtThreeQuarters;
    };

    // The bar lies along the top row. 0.5 reaches x=25 but not x=75; 0.99 reaches both; 0.0 and
    // 1.0 draw no bar.
    for (const auto c : { ProgressCase { 0.5f, true, false }, ProgressCase { 0.0f, false, false },
                          ProgressCase { 1.0f, false, false }, ProgressCase { 0.99f, true, true } })
    {
        float progress = c.value;
        // The box is given a pointer to a local variable. It is cleared at the end of each pass,
        // before progress goes out of scope.
        f.box.setProgressSource (&progress);
        image = vtest::snapshot (f.box);
        EXPECT_EQ (vtest::near (image.getPixelAt (25, 1), vtest::paletteGold), c.barAtQuarter) << c.value;
        EXPECT_EQ (vtest::near (image.getPixelAt (75, 1), vtest::paletteGold), c.barAtThreeQuarters) << c.value;
        // y=6 is never gold, so the bar is only a thin strip at the top.
        EXPECT_FALSE (vtest::near (image.getPixelAt (75, 6), vtest::paletteGold)) << c.value;
        f.box.setProgressSource (nullptr);
    }

    // Inside a disabled parent: no glow although hovered, a half-black cover instead.
    parent.setEnabled (false);
    image = vtest::snapshot (f.box);
    // 0x80000000 is black at half alpha, with no glow under it even though the box is still
    // hovered.
    EXPECT_TRUE (vtest::near (image.getPixelAt (50, 3), juce::Colour (0x80000000)))
        << image.getPixelAt (50, 3).toDisplayString (true);
}

TEST (ControlsImageButton, ShowsOnOffAndHoverPictures)
{
    const auto on = juce::Colours::red, off = juce::Colours::blue, over = juce::Colours::green;

    struct Case
    {
        const char* what;
        bool toggled, hovered, pressed, withHoverImage;
        juce::Colour expected;
    };

    // The hover picture shows only when the button is off, hovered, not held down, and actually
    // has a hover picture. In every other case the on or off picture wins.
    const Case cases[] = {
        { "off", false, false, false, true, off },
        { "on", true, false, false, true, on },
        { "off and hovered", false, true, false, true, over },
        { "on and hovered", true, true, false, true, on },
        { "held down while hovered", false, true, true, true, off },
        { "hovered without a hover picture", false, true, false, false, off },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ImageToggleButton button;
        button.setSize (20, 10);
        // An empty Image stands for "no hover picture".
        button.setImages (solid (on), solid (off), c.withHoverImage ? solid (over) : juce::Image());
        button.setToggleState (c.toggled, juce::dontSendNotification);

        if (c.hovered)
            button.mouseEnter (vtest::mouseEvent (button, { 5, 5 }, {}));
        if (c.pressed)
            button.mouseDown (vtest::mouseEvent (button, { 5, 5 }));

        // (10, 5) is the centre of the 20×10 button.
        EXPECT_TRUE (vtest::near (vtest::snapshot (button).getPixelAt (10, 5), c.expected));
    }
}

TEST (ControlsImageButton, ClicksToggleOrStayMomentaryAndPopupClicksDoNothing)
{
    for (const bool toggling : { true, false })
    {
        SCOPED_TRACE (toggling ? "toggling" : "momentary");
        ImageToggleButton button;
        button.setSize (20, 10);
        button.setVisible (true);
        button.setClickingTogglesState (toggling);
        int clicks = 0;
        // Counts onClick calls, so right clicks can be shown to add none.
        button.onClick = [&clicks] { ++clicks; };

        button.mouseDown (vtest::mouseEvent (button, { 5, 5 }));
        EXPECT_TRUE (button.isPressed);
        button.mouseUp (vtest::mouseEvent (button, { 5, 5 }, {}));
        EXPECT_FALSE (button.isPressed);
        EXPECT_EQ (clicks, 1);
        // The toggle state starts false, so after one left click it equals toggling: true when
        // clicking toggles, false when the button is momentary.
        EXPECT_EQ (button.getToggleState(), toggling);

        // A right click, with or without a drag, belongs to the parameter menu.
        for (const bool drag : { false, true })
        {
            // A right press, which the button must not treat as a click.
            button.mouseDown (vtest::mouseEvent (button, { 5, 5 }, vtest::rightButton));
            if (drag)
                button.mouseDrag (vtest::mouseEvent (button, { 6, 5 }, vtest::rightButton, 1, { 5, 5 }));
            // The release sits one pixel from the press point, so the helper reports a drag even
            // when no mouseDrag was sent.
            button.mouseUp (vtest::mouseEvent (button, { 6, 5 }, {}, 1, { 5, 5 }));
            EXPECT_EQ (clicks, 1);
            EXPECT_EQ (button.getToggleState(), toggling);
            EXPECT_FALSE (button.isPressed);
        }
    }
}

TEST (ControlsImageButton, TextModeGlowsWhenHoveredAndDrawsThroughTheLookAndFeel)
{
    vtest::PaletteLookAndFeel lookAndFeel;
    ImageToggleButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (40, 20);
    // With colour2Property set and no images, the button is drawn through the look-and-feel, as
    // the checks below show.
    button.getProperties().set (colour2Property, true);

    const auto plain = vtest::snapshot (button);
    button.mouseEnter (vtest::mouseEvent (button, { 5, 5 }, {}));
    const auto hovered = vtest::snapshot (button);

    // The second palette colour glows around the centre; JUCE's toggle drawing sits on top.
    const auto centre = hovered.getPixelAt (20, 18);
    EXPECT_GT (centre.getAlpha(), plain.getPixelAt (20, 18).getAlpha());
    // The second palette colour has more green than red, unlike the gold first colour.
    EXPECT_GT (centre.getGreen(), centre.getRed());
    // Text mode labels the untoggled button "Off".
    EXPECT_EQ (button.getButtonText(), "Off");

    button.setLookAndFeel (nullptr);
}
