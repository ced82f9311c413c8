/*
 * Renders a stereo delay's panel artwork into JUCE images: an opaque background, vertical knob
 * filmstrips, a horizontal fader filmstrip and one picture per button state, all in panel pixel
 * coordinates. Everything that never moves (ground, header, section plates, meter wells, knob
 * scales, fader slots, captions, bottom bar) is drawn once into a cached base panel. The moving
 * parts (knob arc and pointer, fader thumb and fill) are drawn per frame into strips meant to sit
 * over that panel at the layout positions. Button pictures are drawn on a full copy of the base
 * panel, clipped to their bounds and cut out, and the background bakes in each button's off face.
 * drawAllPictures collects everything under resource file names, and drawContactSheet lays those
 * pictures out on one sheet, turning strips into grids.
 */
#include "PanelArtwork.h"

#include "SarrowDefaultLookAndFeel.h"

#include <cstring>

namespace artwork
{
namespace layout
{
    // Control positions in panel pixels, as caption plus integer bounds. drawKnobScale picks its
    // geometry from the bounds width, so a knob whose width is not largeKnobSize gets the small
    // geometry. Each large knob's centre is its x plus 54.5, so Rate sits at 436.5 and Feedback at
    // 656.5, the points the pair brackets drop to.
    const std::vector<Place> largeKnobs {
        { "Rate",       { 382, 190, 109, 109 } },
        { "Feedback",   { 602, 190, 109, 109 } },
        { "Low Cut",    { 382, 387, 109, 109 } },
        { "High Cut",   { 602, 387, 109, 109 } },
        { "Detune",     { 822, 190, 109, 109 } },
        { "Damping",    { 822, 387, 109, 109 } },
        { "Distortion", { 1043, 190, 109, 109 } },
        { "Reverb",     { 1043, 387, 109, 109 } },
        { "Level",      { 1263, 387, 109, 109 } },
    };
    // Captions must start with 'L' for the left of the pair: drawPanel puts an 'L' caption left of
    // the control and any other caption to its right. drawPanel also reads element 0 as the left
    // and element 1 as the right when it draws the bracket.
    const std::vector<Place> smallKnobs { { "L", { 594, 104, 44, 44 } }, { "R", { 675, 104, 44, 44 } } };
    // Captions for these are drawn at y 502, under the 321-pixel slots, which end at y 495.
    const std::vector<Place> faders { { "Threshold", { 156, 174, 20, 321 } }, { "Release", { 233, 174, 20, 321 } } };
    // drawMeterWell assumes these 88 by 314 boxes and draws its well and scan lines at fixed
    // offsets inside them.
    const std::vector<Place> meters { { "Input", { 24, 176, 88, 314 } }, { "Output", { 1440, 176, 88, 314 } } };
    // Each box is centred on x 396 and 477. The mean of those, 436.5, is the Rate knob's centre,
    // so the bracket's middle drop lands on that knob.
    const std::vector<Place> timeBoxes { { "L", { 368, 112, 56, 24 } }, { "R", { 449, 112, 56, 24 } } };
    // The caption is empty. Only the bounds are used, as the area drawBottomBar frames with a
    // recessed well.
    const Place presetName { "", { 174, 602, 368, 40 } };
    // drawBottomBar splits these bounds: the top 23 pixels hold the product line and the remaining
    // 17 the maker line.
    const Place logoLink { "", { 1400, 600, 176, 40 } };
}

// A function-local static, built on the first call and shared after that. Order matters: drawPanel
// takes front() as the Wet button for its caption, and drawAllPictures emits pictures in this
// order.
const std::vector<ButtonArt>& buttons()
{
    static const std::vector<ButtonArt> all {
        { "Wet",      { 1282, 220, 70, 46 } },
        { "Previous", { 104, 596, 56, 54 } },
        { "Next",     { 556, 596, 56, 54 } },
        { "Save",     { 670, 596, 130, 54 } },
        { "Init",     { 806, 596, 130, 54 } },
        { "Bypass",   { 1248, 596, 130, 54 } },
    };
    return all;
}

namespace
{
    using Rect = juce::Rectangle<float>;

    namespace palette
    {
        // The accent colour, used for titles, value arcs, fader fills and lit buttons and LEDs.
        // The greys below are for ground, plates, wells and ticks.
        const juce::Colour gold { 0xFFE5CC84 };
        const juce::Colour caption { 0xFFD3D3D3 };      // the look-and-feel's light grey
        const juce::Colour dimCaption { 0xFF8C9298 };
        const juce::Colour groundTop { 0xFF202327 };
        const juce::Colour groundBottom { 0xFF17191C };
        const juce::Colour bar { 0xFF121416 };
        const juce::Colour panelTop { 0xFF2B2F34 };
        const juce::Colour panelBottom { 0xFF23262A };
        const juce::Colour panelEdge { 0xFF383D43 };
        const juce::Colour rule { 0xFF3C4147 };
        const juce::Colour well { 0xFF0C0D0F };
        const juce::Colour wellEdge { 0xFF33373C };
        const juce::Colour track { 0xFF121315 };
        const juce::Colour tick { 0xFF60666D };
        const juce::Colour majorTick { 0xFFA3A8AE };
    }

    // The panel's sections, each with its title and, for the split ones, a second title at the split.
    struct Section
    {
        Rect area;
        const char* title;
        const char* lowerTitle;
    };

    // Plates 304, 437, 421 and 378 wide, with 12-pixel gaps between them (316 to 328, 765 to 777,
    // 1198 to 1210). All run from y 66 to 552, which leaves 18 pixels above the bottom bar at
    // barTop 570.
    const Section sections[] {
        { { 12.0f, 66.0f, 304.0f, 486.0f }, "DUCKING", nullptr },
        { { 328.0f, 66.0f, 437.0f, 486.0f }, "DELAY", "FILTER" },
        { { 777.0f, 66.0f, 421.0f, 486.0f }, "COLOUR", "SPACE" },
        { { 1210.0f, 66.0f, 378.0f, 486.0f }, "MIX", nullptr },
    };
    // The y of the second title in the split sections. It sits above the lower row of large knobs,
    // which starts at 387.
    constexpr float splitY = 346.0f;
    constexpr float barTop = 570.0f;

    // Every piece of text uses the look-and-feel's typeface. kerning is the extra spacing as a
    // share of the font height; titles and the wordmark widen it.
    juce::Font font (float height, bool bold, float kerning = 0.0f)
    {
        juce::Font f (morvane::SarrowDefaultLookAndFeel::typefaceName, height, bold ? juce::Font::bold : juce::Font::plain);
        f.setExtraKerningFactor (kerning);
        return f;
    }

    // drawFittedText with one line and 0.7 as the minimum horizontal scale narrows text to as
    // little as 70% of its width before it stops fitting. The area is rounded to whole pixels
    // first.
    void text (juce::Graphics& g, const juce::String& s, Rect area, juce::Font f, juce::Colour colour,
               juce::Justification justification = juce::Justification::centred)
    {
        g.setFont (f);
        g.setColour (colour);
        g.drawFittedText (s, area.toNearestInt(), justification, 1, 0.7f);
    }

    // A caption centred under (or over) a control, squeezed to the room it has.
    void caption (juce::Graphics& g, const juce::String& s, float centreX, float top, float width)
    {
        // The box is 20 high with its top at top and is centred horizontally on centreX; for
        // example, a 150-wide caption under a knob centred at 436.5 spans 361.5 to 511.5.
        text (g, s, { centreX - width * 0.5f, top, width, 20.0f }, font (17.0f, true), palette::caption);
    }

    juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
    {
        // JUCE measures this angle in radians clockwise from twelve o'clock, the same convention
        // addCentredArc uses, so ticks and pointers match the arcs.
        return centre.getPointOnCircumference (radius, angle);
    }

    float angleAt (float proportion)
    {
        // Linear in proportion: 0 gives rotaryStart, 1 gives rotaryEnd and 0.5 the midpoint. Both
        // the panel's scale and every strip frame go through this, so the pointer and the tick
        // marks agree.
        return rotaryStart + proportion * (rotaryEnd - rotaryStart);
    }

    // A recessed well: dark fill, a shadowed top edge and a faint lit bottom edge.
    void well (juce::Graphics& g, Rect r, float corner)
    {
        // A faint light line one pixel outside the well, shifted half a pixel down, reads as a lit
        // lower lip.
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.drawRoundedRectangle (r.expanded (1.0f).translated (0.0f, 0.5f), corner + 1.0f, 1.0f);
        g.setColour (palette::well);
        g.fillRoundedRectangle (r, corner);
        // Black at 55% fades to transparent over the top 6 pixels, which shades only the upper
        // inside edge.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.55f), 0.0f, r.getY(),
                                                 juce::Colours::transparentBlack, 0.0f, r.getY() + 6.0f, false));
        g.fillRoundedRectangle (r, corner);
        g.setColour (palette::wellEdge.withAlpha (0.7f));
        g.drawRoundedRectangle (r, corner, 1.0f);
    }

    //==========================================================================
    // Knobs: the strip's frames hold the body, the pointer and the gold value arc; the panel
    // holds the dark track under the arc and the scale marks around it.
    struct KnobGeometry
    {
        // Radii are measured from the knob's centre in pixels. centre is both x and y of that
        // point inside the square frame.
        float centre, body, trackRadius, trackWidth, tickInner, tickOuter, majorOuter;
        float pointerInner, pointerOuter, pointerWidth, shadow;
        int ticks;
    };

    KnobGeometry knobGeometry (int size)
    {
        // Any size other than largeKnobSize falls through to the small geometry. centre 54.5 is
        // half of the 109-pixel large knob, and 22 is half of the 44-pixel small one. Both use 11
        // ticks.
        if (size == largeKnobSize)
            return { 54.5f, 35.0f, 44.0f, 4.0f, 49.0f, 52.0f, 55.0f, 12.0f, 30.0f, 4.0f, 3.0f, 11 };

        return { 22.0f, 14.0f, 18.0f, 2.5f, 20.5f, 22.5f, 24.0f, 4.5f, 11.5f, 2.5f, 1.5f, 11 };
    }

    void drawKnobScale (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        // The geometry is chosen by the bounds width, and the centre is offset from the bounds'
        // top-left. A strip frame placed at the same bounds therefore draws its arc exactly over
        // this track.
        const auto k = knobGeometry (bounds.getWidth());
        const juce::Point<float> centre ((float) bounds.getX() + k.centre, (float) bounds.getY() + k.centre);

        juce::Path track;
        track.addCentredArc (centre.x, centre.y, k.trackRadius, k.trackRadius, 0.0f, rotaryStart, rotaryEnd, true);
        g.setColour (palette::track);
        // The track is 1 pixel wider than the gold arc the frames draw, and its ends are rounded
        // while the arc's are butt. A thin dark border stays visible around the gold.
        g.strokePath (track, juce::PathStrokeType (k.trackWidth + 1.0f, juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));

        for (int i = 0; i < k.ticks; ++i)
        {
            // With 11 ticks, i runs 0 to 10 and the majors fall at 0, 10 and 11 / 2 = 5: both ends
            // and the middle.
            const bool major = i == 0 || i == k.ticks - 1 || i == k.ticks / 2;
            // Proportion i / (ticks - 1), so tick 0 is at rotaryStart, tick 10 at rotaryEnd and
            // tick 5 at the midpoint.
            const auto angle = angleAt ((float) i / (float) (k.ticks - 1));
            g.setColour (major ? palette::majorTick : palette::tick);
            g.drawLine ({ polar (centre, k.tickInner, angle), polar (centre, major ? k.majorOuter : k.tickOuter, angle) },
                        major ? 1.6f : 1.2f);
        }
    }

    // Draws one frame at the local origin with a transparent ground. proportion is the knob's
    // value from 0 to 1, and the gold arc, from rotaryStart to angleAt(proportion), is its only
    // value-dependent fill.
    void drawKnobFrame (juce::Graphics& g, int size, float proportion)
    {
        const auto k = knobGeometry (size);
        const juce::Point<float> centre (k.centre, k.centre);
        const auto angle = angleAt (proportion);

        // At proportion 0 no arc is drawn; only the pointer at rotaryStart shows the value.
        if (proportion > 0.0f)
        {
            juce::Path arc;
            arc.addCentredArc (centre.x, centre.y, k.trackRadius, k.trackRadius, 0.0f, rotaryStart, angle, true);
            g.setColour (palette::gold);
            g.strokePath (arc, juce::PathStrokeType (k.trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }

        // Shadow, body, rim and a slightly dished face; all round, so only pointer and arc turn.
        const auto shadowRadius = k.body + k.shadow * 2.0f;
        // A radial shade centred k.shadow below the knob, fading to nothing at the body radius
        // plus two shadows. For the large knob that is 35 + 6 = 41 pixels.
        g.setGradientFill (juce::ColourGradient (juce::Colours::black.withAlpha (0.6f), centre.x, centre.y + k.shadow,
                                                 juce::Colours::transparentBlack, centre.x, centre.y + k.shadow + shadowRadius, true));
        g.fillEllipse (Rect (shadowRadius * 2.0f, shadowRadius * 2.0f).withCentre (centre.translated (0.0f, k.shadow)));

        const auto body = Rect (k.body * 2.0f, k.body * 2.0f).withCentre (centre);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF5B6168), centre.x - k.body * 0.6f, centre.y - k.body,
                                                 juce::Colour (0xFF1B1E21), centre.x + k.body * 0.5f, centre.y + k.body, false));
        g.fillEllipse (body);

        // The face is inset 16% of the radius, 5.6 pixels on the large knob. Its gradient runs the
        // opposite way to the body's, dark at the top, which makes it look dished.
        const auto face = body.reduced (k.body * 0.16f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF2A2E33), centre.x, face.getY(),
                                                 juce::Colour (0xFF3B4046), centre.x, face.getBottom(), false));
        g.fillEllipse (face);

        // The rim highlight fades out from the top of the body to 30% of the radius below centre,
        // so it lights only the upper rim.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.28f), centre.x, body.getY(),
                                                 juce::Colours::white.withAlpha (0.0f), centre.x, centre.y + k.body * 0.3f, false));
        g.drawEllipse (body.reduced (0.6f), 1.2f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawEllipse (body.expanded (0.4f), 0.8f);

        juce::Path pointer;
        // The pointer runs along the value angle from pointerInner to pointerOuter. It is stroked
        // twice: first 2 pixels wider in translucent black as a shadow, then in near-white.
        pointer.startNewSubPath (polar (centre, k.pointerInner, angle));
        pointer.lineTo (polar (centre, k.pointerOuter, angle));
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.strokePath (pointer, juce::PathStrokeType (k.pointerWidth + 2.0f, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
        g.setColour (juce::Colour (0xFFF4F4F4));
        g.strokePath (pointer, juce::PathStrokeType (k.pointerWidth, juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }

    //==========================================================================
    // Faders: the panel holds the slot and its marks, the strip the thumb and the gold fill
    // from the bottom of the slot up to it.
    constexpr float thumbHeight = 34.0f;
    // The thumb centre's travel stops half a thumb plus 1 pixel from each end, so the 34-pixel
    // thumb never leaves the frame: 18 at the top and faderHeight - 18 at the bottom.
    constexpr float travelTop = thumbHeight * 0.5f + 1.0f;
    constexpr float travelBottom = (float) faderHeight - thumbHeight * 0.5f - 1.0f;
    constexpr float slotTop = 8.0f;
    constexpr float slotBottom = (float) faderHeight - 8.0f;

    // Inverted so that a higher value is higher up: 0 gives travelBottom, 1 gives travelTop and
    // 0.5 the point midway between them.
    float thumbCentre (float proportion)
    {
        return travelBottom - proportion * (travelBottom - travelTop);
    }

    // Drawn at the fader bounds' origin. The 7-pixel well at x + 6.5 is centred on x + 10, the
    // same centre as the frame's 3-pixel gold fill at 8.5.
    void drawFaderSlot (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        const auto x = (float) bounds.getX();
        const auto y = (float) bounds.getY();
        well (g, { x + 6.5f, y + slotTop, 7.0f, slotBottom - slotTop }, 3.0f);

        for (int i = 0; i <= 10; ++i)
        {
            const bool major = i == 0 || i == 5 || i == 10;
            // The marks use thumbCentre at tenths of the range, so each mark lines up with where
            // the thumb's centre stops at that value. i = 0, 5 and 10 are the longer major marks.
            const auto ty = y + thumbCentre ((float) i / 10.0f);
            const auto length = major ? 9.0f : 5.0f;
            g.setColour (major ? palette::majorTick : palette::tick);
            g.fillRect (Rect (x - 5.0f - length, ty - 0.6f, length, 1.2f));
            // The marks are mirrored outside the frame on both sides, 5 pixels clear of x and of x
            // + faderWidth. Because of that they belong on the panel and not in the strip.
            g.fillRect (Rect (x + (float) faderWidth + 5.0f, ty - 0.6f, length, 1.2f));
        }
    }

    void drawFaderFrame (juce::Graphics& g, float proportion)
    {
        const auto cy = thumbCentre (proportion);
        const auto w = (float) faderWidth;

        g.setColour (palette::gold.withAlpha (0.9f));
        // The gold fill runs from the thumb's centre down to 2 pixels above the slot's bottom, so
        // at proportion 0 it is short and mostly hidden under the thumb.
        g.fillRoundedRectangle (Rect (8.5f, cy, 3.0f, slotBottom - 2.0f - cy), 1.5f);

        const auto thumb = Rect (1.0f, cy - thumbHeight * 0.5f, w - 2.0f, thumbHeight);
        g.setColour (juce::Colours::black.withAlpha (0.45f));
        g.fillRoundedRectangle (thumb.translated (0.0f, 2.0f).expanded (0.5f, 0.0f), 3.5f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF656B72), 0.0f, thumb.getY(),
                                                 juce::Colour (0xFF2A2E32), 0.0f, thumb.getBottom(), false));
        g.fillRoundedRectangle (thumb, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.22f));
        g.fillRect (Rect (thumb.getX() + 2.0f, thumb.getY() + 1.0f, thumb.getWidth() - 4.0f, 1.0f));
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawRoundedRectangle (thumb, 3.0f, 0.8f);

        // Four grip grooves at 5 and 9 pixels above and below the centre. Each is a dark line with
        // a faint light line one pixel below, which reads as engraved.
        for (const float offset : { -9.0f, -5.0f, 5.0f, 9.0f })
        {
            g.setColour (juce::Colours::black.withAlpha (0.45f));
            g.fillRect (Rect (4.0f, cy + offset - 0.5f, w - 8.0f, 1.0f));
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            g.fillRect (Rect (4.0f, cy + offset + 0.5f, w - 8.0f, 1.0f));
        }

        g.setColour (palette::gold);
        // A 2-pixel gold line across the thumb marks its exact centre, the value position.
        g.fillRect (Rect (2.5f, cy - 1.0f, w - 5.0f, 2.0f));
    }

    //==========================================================================
    void drawSection (juce::Graphics& g, const Section& s)
    {
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        // A drop shadow 2 pixels down, with a corner 1 wider than the plate's 8, peeks out below
        // it.
        g.fillRoundedRectangle (s.area.translated (0.0f, 2.0f), 9.0f);
        g.setGradientFill (juce::ColourGradient (palette::panelTop, 0.0f, s.area.getY(),
                                                 palette::panelBottom, 0.0f, s.area.getBottom(), false));
        g.fillRoundedRectangle (s.area, 8.0f);
        g.setColour (palette::panelEdge);
        g.drawRoundedRectangle (s.area.reduced (0.5f), 8.0f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha (0.05f));
        // A faint top highlight inset 8 pixels at each end, so it stays inside the rounded
        // corners.
        g.drawHorizontalLine ((int) s.area.getY() + 1, s.area.getX() + 8.0f, s.area.getRight() - 8.0f);

        // Draws a gold title at the left and a rule from 12 pixels past the title's measured width
        // to 16 pixels before the plate's right edge. The rule's y + 8.5 puts it through the
        // middle of the 18-high title box.
        const auto titled = [&] (const char* title, float y)
        {
            const auto f = font (15.0f, true, 0.22f);
            const auto x = s.area.getX() + 16.0f;
            text (g, title, { x, y, 200.0f, 18.0f }, f, palette::gold, juce::Justification::centredLeft);
            const auto ruleX = x + f.getStringWidthFloat (title) + 12.0f;
            g.setColour (palette::rule);
            g.fillRect (Rect (ruleX, y + 8.5f, s.area.getRight() - 16.0f - ruleX, 1.0f));
        };

        titled (s.title, s.area.getY() + 9.0f);

        // Only the split sections have a lower title. It is drawn at the shared splitY, not
        // relative to the plate.
        if (s.lowerTitle != nullptr)
            titled (s.lowerTitle, splitY);
    }

    void drawHeader (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF15171A), 0.0f, 0.0f,
                                                 juce::Colour (0xFF101214), 0.0f, 54.0f, false));
        // The header is 54 pixels tall. A faint gold line at y 54 and a 2-pixel dark band below it
        // separate it from the ground.
        g.fillRect (0, 0, panelWidth, 54);
        g.setColour (palette::gold.withAlpha (0.35f));
        g.fillRect (0, 54, panelWidth, 1);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRect (0, 55, panelWidth, 2);

        const auto wordmark = font (30.0f, true, 0.28f);
        text (g, "VANTREL", { 24.0f, 9.0f, 260.0f, 36.0f }, wordmark, palette::caption, juce::Justification::centredLeft);
        // The subtitle starts 18 pixels past the wordmark's measured width. The divider at
        // subtitleX - 9 sits in the middle of that gap.
        const auto subtitleX = 24.0f + wordmark.getStringWidthFloat ("VANTREL") + 18.0f;
        g.setColour (palette::gold.withAlpha (0.6f));
        g.fillRect (Rect (subtitleX - 9.0f, 18.0f, 1.0f, 20.0f));
        text (g, "STEREO TEMPO DELAY", { subtitleX, 18.0f, 320.0f, 20.0f }, font (13.0f, true, 0.3f),
              palette::gold, juce::Justification::centredLeft);

        // Echo taps fading out to the right: what the effect does, as a mark.
        for (int i = 0; i < 10; ++i)
        {
            // Each tap shrinks by 0.84 and dims by 0.8: tap 0 is 34 tall at 90% alpha, tap 1 about
            // 28.6 at 72%. Taps step 17 pixels right from x 1410 and are all centred on y 27,
            // mid-header.
            const auto h = 34.0f * std::pow (0.84f, (float) i);
            const auto x = 1410.0f + (float) i * 17.0f;
            g.setColour (palette::gold.withAlpha (0.9f * std::pow (0.8f, (float) i)));
            g.fillRoundedRectangle (Rect (x, 27.0f - h * 0.5f, 5.0f, h), 2.5f);
        }
    }

    void drawMeterWell (juce::Graphics& g, const Place& meter)
    {
        // The meter draws its scale left of x + 46 and its bars from x + 50 to x + 88, between
        // y + 8 (full scale) and y + 298 (silence), on a transparent ground.
        const auto b = meter.bounds.toFloat();
        // The well runs from x + 46.5 to x + 91.5 and from y + 3 to y + 302. It frames the meter's
        // bar area given in the comment above, with a few pixels to spare.
        well (g, { b.getX() + 46.5f, b.getY() + 3.0f, 45.0f, 299.0f }, 4.0f);
        g.setColour (juce::Colours::white.withAlpha (0.035f));

        // Faint scan lines every 4 pixels across the bar area, from full scale down to just above
        // silence.
        for (float y = b.getY() + 8.0f; y < b.getY() + 298.0f; y += 4.0f)
            g.fillRect (Rect (b.getX() + 50.0f, y, 36.0f, 1.0f));

        const auto small = font (11.0f, true);
        text (g, "L", { b.getX() + 50.0f, b.getY() + 305.0f, 17.0f, 13.0f }, small, palette::dimCaption);
        text (g, "R", { b.getX() + 69.0f, b.getY() + 305.0f, 17.0f, 13.0f }, small, palette::dimCaption);
        // The caption is at y 502, the same baseline as the fader captions.
        caption (g, meter.caption, b.getCentreX(), 502.0f, 100.0f);
    }

    // A bracket from a left/right pair down to the master knob below it.
    void drawPairBracket (juce::Graphics& g, float leftX, float rightX)
    {
        // The bracket is drawn at y 160 with 6-pixel hooks up at each end and a 9-pixel drop from
        // the middle. For the time boxes, the middle is (396 + 477) / 2 = 436.5, the Rate knob's
        // centre.
        g.setColour (juce::Colour (0xFF50565D));
        const auto y = 160.0f;
        g.fillRect (Rect (leftX, y, rightX - leftX, 1.5f));
        g.fillRect (Rect (leftX, y - 6.0f, 1.5f, 6.0f));
        g.fillRect (Rect (rightX - 1.5f, y - 6.0f, 1.5f, 6.0f));
        g.fillRect (Rect ((leftX + rightX) * 0.5f - 0.75f, y, 1.5f, 9.0f));
    }

    void drawBottomBar (juce::Graphics& g)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF16181B), 0.0f, barTop,
                                                 palette::bar, 0.0f, (float) panelHeight, false));
        // The bar fills from barTop to the panel's bottom. A dark line and then a faint light line
        // at its top edge make a bevel.
        g.fillRect (Rect (0.0f, barTop, (float) panelWidth, (float) panelHeight - barTop));
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRect (Rect (0.0f, barTop, (float) panelWidth, 1.0f));
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.fillRect (Rect (0.0f, barTop + 1.0f, (float) panelWidth, 1.0f));

        text (g, "PRESET", { 18.0f, 612.0f, 80.0f, 22.0f }, font (13.0f, true, 0.2f), palette::gold);
        // The preset name's well is 4 pixels larger on each side than its layout bounds, so the
        // name displayed there has a margin.
        well (g, layout::presetName.bounds.toFloat().expanded (4.0f, 4.0f), 6.0f);

        const auto logo = layout::logoLink.bounds.toFloat();
        text (g, "Morvane Vantrel", logo.withHeight (23.0f), font (18.0f, true, 0.02f), palette::caption);
        text (g, "Morvane Audio", logo.withTrimmedTop (23.0f), font (14.0f, false, 0.08f), palette::gold);
    }

    juce::Image drawPanel()
    {
        // RGB without alpha, so the background is opaque. The drawing order matters: ground,
        // header, then the section plates, and only then the controls and captions that sit on
        // those plates.
        juce::Image image (juce::Image::RGB, panelWidth, panelHeight, true, juce::SoftwareImageType());
        juce::Graphics g (image);

        g.setGradientFill (juce::ColourGradient (palette::groundTop, 0.0f, 0.0f,
                                                 palette::groundBottom, 0.0f, (float) panelHeight, false));
        g.fillAll();
        drawHeader (g);

        for (const auto& s : sections)
            drawSection (g, s);

        for (const auto& m : layout::meters)
            drawMeterWell (g, m);

        for (const auto& f : layout::faders)
        {
            drawFaderSlot (g, f.bounds);
            caption (g, f.caption, (float) f.bounds.getCentreX(), 502.0f, 70.0f);
        }

        for (const auto& k : layout::largeKnobs)
        {
            drawKnobScale (g, k.bounds);
            caption (g, k.caption, (float) k.bounds.getCentreX(), (float) k.bounds.getBottom() + 6.0f, 150.0f);
        }

        const auto side = font (15.0f, true);

        for (const auto& k : layout::smallKnobs)
        {
            drawKnobScale (g, k.bounds);
            // An 'L' caption sits 24 pixels left of the knob: its 18-pixel box leaves a 6-pixel
            // gap. Any other caption goes 6 pixels right of the knob.
            const auto x = k.caption[0] == 'L' ? (float) k.bounds.getX() - 24.0f : (float) k.bounds.getRight() + 6.0f;
            text (g, k.caption, { x, (float) k.bounds.getCentreY() - 9.0f, 18.0f, 18.0f }, side, palette::caption);
        }

        for (const auto& t : layout::timeBoxes)
        {
            well (g, t.bounds.toFloat().expanded (3.0f), 4.0f);
            // The gaps are 27 and 9 here, not 24 and 6, because the time box's well is expanded 3
            // pixels on each side.
            const auto x = t.caption[0] == 'L' ? (float) t.bounds.getX() - 27.0f : (float) t.bounds.getRight() + 9.0f;
            text (g, t.caption, { x, (float) t.bounds.getCentreY() - 9.0f, 18.0f, 18.0f }, side, palette::caption);
        }

        drawPairBracket (g, (float) layout::timeBoxes[0].bounds.getCentreX(), (float) layout::timeBoxes[1].bounds.getCentreX());
        drawPairBracket (g, (float) layout::smallKnobs[0].bounds.getCentreX(), (float) layout::smallKnobs[1].bounds.getCentreX());

        // This relies on buttons() listing Wet first. The Wet button has only an LED, so its
        // caption goes on the panel 7 pixels below its bounds.
        const auto& wet = buttons().front().bounds;
        caption (g, "Wet", (float) wet.getCentreX(), (float) wet.getBottom() + 7.0f, 100.0f);

        drawBottomBar (g);
        return image;
    }

    //==========================================================================
    // Buttons: a raised key; hover lifts it, on lights it in gold.
    void drawKey (juce::Graphics& g, Rect key, ButtonState state)
    {
        const auto corner = 6.0f;
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRoundedRectangle (key.translated (0.0f, 2.0f), corner);

        // The on state has the darkest top, so the key looks pressed. Over is lighter than off, so
        // the key looks raised.
        const auto top = state == ButtonState::over ? juce::Colour (0xFF50565D)
                       : state == ButtonState::on   ? juce::Colour (0xFF2A2D31) : juce::Colour (0xFF41464C);
        const auto bottom = state == ButtonState::over ? juce::Colour (0xFF383D42)
                          : state == ButtonState::on   ? juce::Colour (0xFF34383D) : juce::Colour (0xFF2C3034);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, key.getY(), bottom, 0.0f, key.getBottom(), false));
        g.fillRoundedRectangle (key, corner);

        // The top highlight is left out when on, which adds to the pressed look.
        if (state != ButtonState::on)
        {
            g.setColour (juce::Colours::white.withAlpha (state == ButtonState::over ? 0.2f : 0.12f));
            g.fillRect (Rect (key.getX() + corner, key.getY() + 1.0f, key.getWidth() - corner * 2.0f, 1.0f));
        }

        const auto edge = state == ButtonState::on   ? palette::gold
                        : state == ButtonState::over ? juce::Colour (0xFF9AA0A6) : juce::Colour (0xFF0F1012);
        g.setColour (edge);
        // The edge is 1 pixel when off and 1.5 when over or on, so both active states show a
        // stronger outline.
        g.drawRoundedRectangle (key.reduced (0.5f), corner, state == ButtonState::off ? 1.0f : 1.5f);
    }

    juce::Colour contentColour (ButtonState state)
    {
        return state == ButtonState::on ? palette::gold
             : state == ButtonState::over ? juce::Colours::white : juce::Colour (0xFFC2C6CA);
    }

    void drawLed (juce::Graphics& g, Rect led, ButtonState state)
    {
        if (state == ButtonState::on)
        {
            const auto c = led.getCentre();
            g.setGradientFill (juce::ColourGradient (palette::gold.withAlpha (0.45f), c.x, c.y,
                                                     palette::gold.withAlpha (0.0f), c.x + led.getWidth() * 0.9f, c.y, true));
            // The glow appears only when on. It is a radial gold fade grown 40% of the LED's width
            // sideways and 140% of its height up and down. For a 28 by 7 LED that is about 50.4 by
            // 26.6.
            g.fillEllipse (led.expanded (led.getWidth() * 0.4f, led.getHeight() * 1.4f));
        }

        g.setColour (state == ButtonState::on ? palette::gold
                   : state == ButtonState::over ? juce::Colour (0xFF595F66) : juce::Colour (0xFF17191B));
        g.fillRoundedRectangle (led, led.getHeight() * 0.5f);
        g.setColour (state == ButtonState::on ? juce::Colours::white.withAlpha (0.6f) : juce::Colours::black.withAlpha (0.7f));
        g.drawRoundedRectangle (led, led.getHeight() * 0.5f, 0.8f);
    }

    void drawButtonFace (juce::Graphics& g, const ButtonArt& button, ButtonState state)
    {
        const auto b = button.bounds.toFloat();
        // The key is inset 4 pixels and another 1 at the bottom. Its shadow, shifted 2 down,
        // therefore stays inside the button's bounds and inside the clip the callers set.
        const auto key = b.reduced (4.0f, 4.0f).withTrimmedBottom (1.0f);
        drawKey (g, key, state);

        const auto colour = contentColour (state);
        const juce::String name (button.name);
        const auto label = font (16.0f, true, 0.18f);

        // Buttons are told apart by name. Previous and Next get arrows, Wet an LED only, Bypass an
        // LED and label, and anything else its name in capitals.
        if (name == "Previous" || name == "Next")
        {
            const auto c = key.getCentre();
            // d flips the triangle. For Next, the base is at c.x - 5 and the tip at c.x + 7,
            // pointing right; for Previous, the mirror image.
            const auto d = name == "Next" ? 1.0f : -1.0f;
            juce::Path arrow;
            arrow.addTriangle (c.x - 5.0f * d, c.y - 8.0f, c.x - 5.0f * d, c.y + 8.0f, c.x + 7.0f * d, c.y);
            g.setColour (colour);
            g.fillPath (arrow);
        }
        else if (name == "Wet")
        {
            drawLed (g, Rect (28.0f, 7.0f).withCentre (key.getCentre()), state);
        }
        else if (name == "Bypass")
        {
            drawLed (g, Rect (key.getX() + 14.0f, key.getCentreY() - 3.5f, 16.0f, 7.0f), state);
            // The label box starts 34 pixels in: 14 to the LED, 16 of LED, then 4 of space.
            text (g, "BYPASS", key.withTrimmedLeft (34.0f).withTrimmedRight (6.0f), label, colour);
        }
        else
        {
            text (g, name.toUpperCase(), key, label, colour);
        }
    }

    juce::Image cut (const juce::Image& panel, juce::Rectangle<int> bounds)
    {
        // getClippedImage shares pixels with the panel. createCopy gives the button picture its
        // own pixels, independent of the panel copy it was cut from.
        return panel.getClippedImage (bounds).createCopy();
    }

    // Each frame is drawn on its own and copied in: drawn in place, gradients and edges far down
    // a long strip round differently, and frames would differ by a shade where they should not.
    template <typename DrawFrame>
    juce::Image drawStrip (int frameWidth, int frameHeight, bool vertical, DrawFrame&& drawFrame)
    {
        // Frames are stacked top to bottom when vertical and left to right otherwise. The strip
        // starts transparent.
        juce::Image strip (juce::Image::ARGB, vertical ? frameWidth : frameWidth * stripFrames,
                           vertical ? frameHeight * stripFrames : frameHeight, true, juce::SoftwareImageType());
        const juce::Image::BitmapData to (strip, juce::Image::BitmapData::writeOnly);

        for (int frame = 0; frame < stripFrames; ++frame)
        {
            juce::Image single (juce::Image::ARGB, frameWidth, frameHeight, true, juce::SoftwareImageType());
            {
                juce::Graphics g (single);
                // The proportion is frame / (stripFrames - 1), so the first frame is 0 and the
                // last exactly 1. The scope ends the Graphics before the frame's pixels are read.
                drawFrame (g, (float) frame / (float) (stripFrames - 1));
            }

            const juce::Image::BitmapData from (single, juce::Image::BitmapData::readOnly);
            const auto x = vertical ? 0 : frame * frameWidth;
            const auto y = vertical ? frame * frameHeight : 0;

            for (int row = 0; row < frameHeight; ++row)
                std::memcpy (to.getPixelPointer (x, y + row), from.getLinePointer (row), (size_t) (frameWidth * from.pixelStride));
        }

        return strip;
    }

    const juce::Image& basePanel()
    {
        // Drawn once per process: every button picture is cut from it.
        static const juce::Image panel = drawPanel();
        // A function-local static, so its first use builds it once and later calls return the same
        // image. Callers copy it before drawing on it.
        return panel;
    }
} // namespace

//==============================================================================
juce::Image drawBackground()
{
    // The background is the base panel with every button's off face drawn in place. Each button's
    // off picture therefore matches the background pixels under it.
    auto image = basePanel().createCopy();
    juce::Graphics g (image);

    for (const auto& button : buttons())
    {
        // Saving state around each button restores the clip, so every button gets only its own
        // bounds as the clip.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (button.bounds);
        drawButtonFace (g, button, ButtonState::off);
    }

    return image;
}

// Works for any state. Only the face inside the button's bounds differs from the background,
// because the clip limits drawing to those bounds.
juce::Image drawButton (const ButtonArt& button, ButtonState state)
{
    // Drawn where it sits on the whole panel, then cut out, so that its off picture is exactly
    // the background there.
    auto panel = basePanel().createCopy();
    {
        juce::Graphics g (panel);
        g.reduceClipRegion (button.bounds);
        drawButtonFace (g, button, state);
    }
    return cut (panel, button.bounds);
}

juce::Image drawKnobStrip (int frameSize)
{
    // Captures the size so each frame uses the same geometry that drawKnobScale picks for knobs of
    // that width.
    return drawStrip (frameSize, frameSize, true, [frameSize] (juce::Graphics& g, float proportion)
                      { drawKnobFrame (g, frameSize, proportion); });
}

juce::Image drawFaderStrip()
{
    return drawStrip (faderWidth, faderHeight, false, [] (juce::Graphics& g, float proportion)
                      { drawFaderFrame (g, proportion); });
}

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Invalid images never match. Images match only if they have the same bounds and format.
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;

    return true;
}

// Splits the strip into stripFrames equal frames with integer division. Frame 3 of a vertical
// strip starts at y = 3 * h. The copy detaches the frame from the strip.
juce::Image frameOf (const juce::Image& strip, int frame, bool vertical)
{
    const auto w = vertical ? strip.getWidth() : strip.getWidth() / stripFrames;
    const auto h = vertical ? strip.getHeight() / stripFrames : strip.getHeight();
    return strip.getClippedImage ({ vertical ? 0 : frame * w, vertical ? frame * h : 0, w, h }).createCopy();
}

juce::String fileNameOf (const ButtonArt& button, ButtonState state)
{
    // For a button named Save in the on state, the result is "resource_Save_on.png".
    const char* suffix = state == ButtonState::on ? "on" : state == ButtonState::off ? "off" : "over";
    return juce::String ("resource_") + button.name + "_" + suffix + ".png";
}

std::vector<Picture> drawAllPictures()
{
    std::vector<Picture> pictures {
        { "resource_MainUI_background.png", drawBackground() },
        { "resource_Knob_large.png", drawKnobStrip (largeKnobSize) },
        { "resource_Knob_small.png", drawKnobStrip (smallKnobSize) },
        { "resource_Fader.png", drawFaderStrip() },
    };

    // Each button's on picture comes first. drawContactSheet starts a new row at each _on picture,
    // so the on, off and over pictures of one button share a row.
    for (const auto& button : buttons())
        for (const auto state : { ButtonState::on, ButtonState::off, ButtonState::over })
            pictures.push_back ({ fileNameOf (button, state), drawButton (button, state) });

    return pictures;
}

//==============================================================================
juce::Image drawContactSheet (const std::vector<Picture>& pictures)
{
    constexpr int margin = 24;
    constexpr int labelHeight = 26;

    struct Item
    {
        juce::String label;
        juce::Image image;
        bool newRow;
    };

    // Strips become grids of frames so that every frame can be seen at its own size.
    const auto grid = [] (const juce::Image& strip, bool vertical, int columns)
    {
        const auto frame0 = frameOf (strip, 0, vertical);
        const auto rows = stripFrames / columns;
        juce::Image out (juce::Image::ARGB, frame0.getWidth() * columns, frame0.getHeight() * rows, true, juce::SoftwareImageType());
        juce::Graphics g (out);

        for (int i = 0; i < stripFrames; ++i)
            g.drawImageAt (frameOf (strip, i, vertical), (i % columns) * frame0.getWidth(), (i / columns) * frame0.getHeight());

        return out;
    };

    std::vector<Item> items;

    for (const auto& p : pictures)
    {
        // Buttons are recognised by file-name suffix only. Strips are recognised by a name
        // fragment, and the checks run in the order knob large, knob small, fader.
        const bool isButton = p.fileName.endsWith ("_on.png") || p.fileName.endsWith ("_off.png") || p.fileName.endsWith ("_over.png");

        if (p.fileName.contains ("Knob_large"))
            items.push_back ({ p.fileName + "  (128 frames, 16 to a row)", grid (p.image, true, 16), true });
        else if (p.fileName.contains ("Knob_small"))
            items.push_back ({ p.fileName + "  (128 frames, 32 to a row)", grid (p.image, true, 32), true });
        else if (p.fileName.contains ("Fader"))
            items.push_back ({ p.fileName + "  (128 frames, 64 to a row)", grid (p.image, false, 64), true });
        else
            items.push_back ({ p.fileName.upToLastOccurrenceOf (".", false, false).fromFirstOccurrenceOf ("resource_", false, false),
                               p.image, ! isButton || p.fileName.endsWith ("_on.png") });
    }

    // Place the items in rows; buttons of one control share a row.
    std::vector<juce::Point<int>> positions;
    int x = margin, y = margin, rowHeight = 0, width = 0;

    for (size_t i = 0; i < items.size(); ++i)
    {
        // A new row restarts x at the margin and moves y down past the tallest item of the row
        // just finished. The first item never moves down.
        if (items[i].newRow && i > 0)
        {
            x = margin;
            y += rowHeight + margin;
            rowHeight = 0;
        }

        // Each image sits labelHeight below its row's top, which leaves room for its label. The
        // first item goes at (24, 50).
        positions.push_back ({ x, y + labelHeight });
        rowHeight = juce::jmax (rowHeight, items[i].image.getHeight() + labelHeight);
        // Every slot is at least 120 pixels wide, so small button pictures still have room for
        // their labels. width keeps the largest x, which includes a trailing margin.
        x += juce::jmax (items[i].image.getWidth(), 120) + margin;
        width = juce::jmax (width, x);
    }

    // The sheet's height is the last row's top plus its height plus the bottom margin.
    juce::Image sheet (juce::Image::RGB, width, y + rowHeight + margin, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xFF2B2F34));

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto at = positions[i];
        // The label is drawn bottom-left in the labelHeight band above the image, with its box
        // ending 6 pixels short of the image.
        text (g, item.label, { (float) at.x, (float) at.y - (float) labelHeight, 900.0f, (float) labelHeight - 6.0f },
              font (14.0f, false), palette::caption, juce::Justification::bottomLeft);
        g.drawImageAt (item.image, at.x, at.y);
    }

    return sheet;
}
} // namespace artwork
