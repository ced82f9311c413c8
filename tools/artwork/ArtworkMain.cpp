// Writes the panel's generated pictures to a folder, so they can be looked at without a host:
//
//   vantrel-artwork FOLDER              every picture, contact-sheet.png, preview-1.0.png and
//                                       preview-0.5.png (the face as the editor composes it), and
//                                       controls.png (what both look-and-feels draw themselves)
//   vantrel-artwork --resources FOLDER  only the pictures, under the names resources/images uses
#include "../ArgumentPath.h"
#include "artwork/PanelArtwork.h"
#include "SarrowDefaultLookAndFeel.h"
#include "TamselLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
// Replaces a file whole; a folder of that name stays.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // The PNG is encoded into memory first and the file is replaced only after encoding succeeds.
    // A non-empty answer from vhost::whyNotWritable stops the write before any encoding, and the
    // function then returns false.
    juce::MemoryOutputStream out;
    juce::PNGImageFormat png;
    return vhost::whyNotWritable (file, "").isEmpty() && png.writeImageToStream (image, out)
        && file.replaceWithData (out.getData(), out.getDataSize());
}

// What the editor shows on top of the pictures, roughly, so the preview can be judged for
// alignment: the two delay times, the preset name and the meters' scales, bars and marker.
void drawLiveParts (juce::Graphics& g)
{
    const juce::Colour grey (0xFFD3D3D3);
    // Every label on the preview uses DejaVu Sans at the height given, so the only thing that
    // changes between labels is their size.
    const auto font = [] (float h) { return juce::Font ("DejaVu Sans", h, juce::Font::plain); };

    g.setColour (grey);
    g.setFont (font (20.0f));
    // Each delay-time box gets the same placeholder "1/4", centred in the box's layout bounds.
    for (const auto& box : artwork::layout::timeBoxes)
        g.drawText ("1/4", box.bounds, juce::Justification::centred);

    g.setFont (font (32.0f));
    g.drawText ("Init", artwork::layout::presetName.bounds, juce::Justification::centred);

    // These are the scale marks in dB, from top to bottom. A mark above a meter's top is skipped,
    // so only meters after the first show +3.
    const float marks[] { 3, 0, -3, -6, -9, -12, -18, -24, -36, -48, -96 };

    for (size_t m = 0; m < artwork::layout::meters.size(); ++m)
    {
        const auto origin = artwork::layout::meters[m].bounds.getPosition().toFloat();
        // The first meter's scale ends at 0 dB and every later meter's ends at +3 dB. That changes
        // where each mark falls on the meter.
        const auto top = m == 0 ? 0.0f : 3.0f;
        // The mapping sends -96 dB to y = 298 and the meter's top to y = 8, on a cubic curve. For
        // the first meter, -24 dB gives (72/96)^3 = 0.4219, then 298 - 290 * 0.4219 ≈ 175.7.
        const auto y = [&] (float dB) { return 298.0f - 290.0f * std::pow ((dB + 96.0f) / (top + 96.0f), 3.0f); };

        g.setFont (font (16.0f));
        for (const auto mark : marks)
        {
            if (mark > top)
                continue;
            g.setColour (grey);
            // Each label sits in a 16-pixel box centred on the tick's rounded y and is
            // right-aligned to x = 36. The 5-by-2 tick itself is drawn just right of it, at x =
            // 40.
            g.drawText (juce::String ((int) mark), juce::Rectangle<float> (4.0f, (float) juce::roundToInt (y (mark)) - 8.0f, 32.0f, 16.0f) + origin,
                        juce::Justification::right);
            g.fillRect (juce::Rectangle<float> (40.0f, y (mark), 5.0f, 2.0f) + origin);
        }

        // The levels are fixed, -9 dB on the first meter and -14 dB on the others. The second bar
        // of each pair sits 3 dB lower, and both bars run down to the bottom at y = 298.
        const auto level = m == 0 ? -9.0f : -14.0f;
        // The gradient runs from red at 24 pixels below the meter's top to magenta (first meter)
        // or green (others) at 238 pixels below it.
        g.setGradientFill (juce::ColourGradient (juce::Colours::red, origin.x, origin.y + 24.0f,
                                                 m == 0 ? juce::Colour (0xFFEA00FF) : juce::Colours::green, origin.x, origin.y + 238.0f, false));
        g.fillRect (juce::Rectangle<float> (50.0f, y (level), 17.0f, 298.0f - y (level)) + origin);
        g.fillRect (juce::Rectangle<float> (69.0f, y (level - 3.0f), 17.0f, 298.0f - y (level - 3.0f)) + origin);

        // Only the first meter gets the grey marker, a line across both bars at -24 dB.
        if (m == 0)
        {
            g.setColour (grey);
            g.fillRect (juce::Rectangle<float> (50.0f, y (-24.0f), 38.0f, 2.0f) + origin);
        }
    }
}

// The face as the editor composes it: the background, a frame of every strip at each control's
// bounds and the button pictures, at the given scale.
juce::Image composePreview (const std::vector<artwork::Picture>& pictures, float scale)
{
    // The lookup searches by file name, front to back. A missing name asserts in debug builds and
    // falls back to the first picture, so pictures must hold at least one entry.
    const auto find = [&] (const juce::String& name) -> const juce::Image&
    {
        for (const auto& p : pictures)
            if (p.fileName == name)
                return p.image;
        jassertfalse;
        return pictures.front().image;
    };

    // The image is the panel size times the scale, rounded, and starts cleared. At 0.5 every
    // dimension is halved.
    juce::Image out (juce::Image::RGB, juce::roundToInt (artwork::panelWidth * scale), juce::roundToInt (artwork::panelHeight * scale),
                     true, juce::SoftwareImageType());
    juce::Graphics g (out);
    // The scale transform lets everything below draw in panel coordinates whatever the output
    // size.
    g.addTransform (juce::AffineTransform::scale (scale));
    // High-quality resampling keeps strips and pictures readable when they are drawn smaller, as
    // at 0.5.
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageAt (find ("resource_MainUI_background.png"), 0, 0);

    const auto place = [&] (const juce::Image& strip, bool vertical, juce::Rectangle<int> bounds, float proportion)
    {
        // Proportion 0 picks the first frame and 1 the last. Values in between are truncated
        // toward the lower frame, not rounded.
        const auto frame = (int) ((artwork::stripFrames - 1) * proportion);
        g.drawImage (artwork::frameOf (strip, frame, vertical), bounds.toFloat());
    };

    // The values are indexed by the large knobs' position, so there must be no more large knobs
    // than these nine values.
    const float knobValues[] { 0.5f, 0.35f, 0.1f, 0.9f, 0.25f, 0.6f, 0.0f, 0.45f, 0.75f };
    for (size_t i = 0; i < artwork::layout::largeKnobs.size(); ++i)
        place (find ("resource_Knob_large.png"), true, artwork::layout::largeKnobs[i].bounds, knobValues[i]);
    for (const auto& k : artwork::layout::smallKnobs)
        place (find ("resource_Knob_small.png"), true, k.bounds, 0.35f);
    // Both fader bounds come from a horizontal strip (vertical is false), shown at different
    // positions along it.
    place (find ("resource_Fader.png"), false, artwork::layout::faders[0].bounds, 0.75f);
    place (find ("resource_Fader.png"), false, artwork::layout::faders[1].bounds, 0.3f);

    for (const auto& button : artwork::buttons())
    {
        // Show each state once: Wet on, Save hovered, the rest off.
        const juce::String name (button.name);
        const auto state = name == "Wet" ? artwork::ButtonState::on
                         : name == "Save" ? artwork::ButtonState::over : artwork::ButtonState::off;
        g.drawImage (find (artwork::fileNameOf (button, state)), button.bounds.toFloat());
    }

    // The live parts are drawn last so that they lie over the pictures, as they do in the editor.
    drawLiveParts (g);
    return out;
}
// The controls both look-and-feels draw without pictures, framework on the left, product on the
// right: text buttons, text-mode toggles, menu items, rotary sliders, a bubble and the resizer.
juce::Image drawControls()
{
    constexpr int columnWidth = 560;
    // The sheet has two 560-pixel columns side by side, 560 pixels tall, on a dark fill.
    juce::Image sheet (juce::Image::RGB, columnWidth * 2, 560, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xFF202327));

    morvane::SarrowDefaultLookAndFeel framework;
    TamselLookAndFeel product;
    // Both look-and-feels are called through the SarrowDefaultLookAndFeel base pointer, so each
    // column runs the same drawing calls and only the drawing differs.
    morvane::SarrowDefaultLookAndFeel* lookAndFeels[] { &framework, &product };

    for (int column = 0; column < 2; ++column)
    {
        auto& lf = *lookAndFeels[column];
        const auto left = column * columnWidth + 20;
        // Each placement sets the origin inside its column with a 20-pixel margin. Every use sits
        // inside a ScopedSaveState, so the origin resets when that scope ends.
        const auto at = [&] (int x, int y) { g.setOrigin ({ left + x, 20 + y }); };

        // Text buttons: normal, hovered, pressed.
        for (int i = 0; i < 3; ++i)
        {
            juce::TextButton button ("Save");
            // The look-and-feel is attached only while drawing and is detached before the
            // component goes out of scope.
            button.setLookAndFeel (&lf);
            button.setSize (120, 40);
            const juce::Graphics::ScopedSaveState saved (g);
            at (i * 140, 0);
            // Index 1 draws the button hovered and index 2 draws it pressed. Index 0 is neither.
            lf.drawButtonBackground (g, button, {}, i == 1, i == 2);
            lf.drawButtonText (g, button, i == 1, i == 2);
            button.setLookAndFeel (nullptr);
        }

        // Text-mode toggles: off, off hovered, on, off without outline.
        for (int i = 0; i < 4; ++i)
        {
            juce::ToggleButton button ("Init");
            button.setLookAndFeel (&lf);
            button.setSize (120, 40);
            // Only the third toggle is on. The fourth sets "HideOutline", and the fourth is the
            // case labelled as having no outline.
            button.setToggleState (i == 2, juce::dontSendNotification);
            button.getProperties().set ("HideOutline", i == 3);
            const juce::Graphics::ScopedSaveState saved (g);
            at (i * 130, 60);
            lf.drawToggleButton (g, button, i == 1, false);
            button.setLookAndFeel (nullptr);
        }

        // Menu items on the menu's background.
        {
            const juce::Graphics::ScopedSaveState saved (g);
            at (0, 120);
            g.setColour (lf.findColour (juce::PopupMenu::backgroundColourId));
            g.fillRect (0, 0, 300, 250);
            // Separators are 10 pixels high and the other items 40, so the six rows fill 210 of
            // the 250-pixel background.
            const struct { bool separator, active, highlighted, ticked, sub; const char* text; const char* shortcut; } items[] {
                { false, true, false, true, false, "Vocal I", "" },
                { false, true, true, false, false, "Vocal II", "" },
                { false, false, false, false, false, "Inactive", "" },
                { false, false, true, false, false, "Inactive lit", "" },
                { true, true, false, false, false, "", "" },
                { false, true, false, false, true, "Banks", "ctrl+B" },
            };
            int y = 0;
            for (const auto& item : items)
            {
                const auto h = item.separator ? 10 : 40;
                lf.drawPopupMenuItem (g, { 0, y, 300, h }, item.separator, item.active, item.highlighted, item.ticked,
                                      item.sub, item.text, item.shortcut, nullptr, nullptr);
                y += h;
            }
        }

        // Rotary sliders: plain at 0.3, "uni" at 0.75, a small one, a disabled one.
        for (int i = 0; i < 4; ++i)
        {
            juce::Slider slider;
            slider.setLookAndFeel (&lf);
            // Only the second slider carries "uni", and it is also the one drawn at 0.75.
            slider.getProperties().set ("uni", i == 1);
            slider.setEnabled (i != 3);
            const auto size = i == 2 ? 30 : 80;
            const juce::Graphics::ScopedSaveState saved (g);
            // The four sliders form a 2-by-2 grid at x 320 and 420 and y 120 and 220. The third is
            // only 30 pixels square.
            at (320 + (i % 2) * 100, 120 + (i / 2) * 100);
            lf.drawRotarySlider (g, 0, 0, size, size, i == 1 ? 0.75f : 0.3f, artwork::rotaryStart, artwork::rotaryEnd, slider);
            slider.setLookAndFeel (nullptr);
        }

        // A value bubble and the resize corner, plain and hovered.
        {
            // The bubble reports a fixed 200-by-50 content size and paints nothing. Its text is
            // drawn separately over it with the framework's plain font.
            struct Bubble : juce::BubbleComponent
            {
                void getContentSize (int& w, int& h) override { w = 200; h = 50; }
                void paintContent (juce::Graphics&, int, int) override {}
            } bubble;
            bubble.setLookAndFeel (&lf);
            const juce::Graphics::ScopedSaveState saved (g);
            at (0, 400);
            // The bubble's tip point (60, 70) lies below its 200-by-50 body at the origin.
            lf.drawBubble (g, bubble, { 60.0f, 70.0f }, { 0.0f, 0.0f, 200.0f, 50.0f });
            g.setColour (juce::Colours::white);
            g.setFont (morvane::SarrowDefaultLookAndFeel::plainFont (18.0f));
            g.drawText ("Feedback: 62.5%", 0, 0, 200, 50, juce::Justification::centred);
            bubble.setLookAndFeel (nullptr);
        }
        for (int i = 0; i < 2; ++i)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            at (320 + i * 60, 420);
            // The first resizer is plain and the second hovered.
            lf.drawCornerResizer (g, 40, 40, i == 1, false);
        }
    }

    return sheet;
}
} // namespace

int main (int argc, char** argv)
{
    // Resources mode needs exactly two arguments with the flag first. Anything else must be a
    // single folder argument.
    const bool resourcesOnly = argc == 3 && juce::String (argv[1]) == "--resources";

    if (argc != 2 && ! resourcesOnly)
    {
        std::cerr << "usage: vantrel-artwork FOLDER | --resources FOLDER\n";
        return 2;
    }

    // The GUI initialiser stays alive until main returns, covering all image and font work below.
    const juce::ScopedJuceInitialiser_GUI gui;
    // The folder is the last argument in both forms.
    const auto folder = vhost::fileFromArgument (argv[argc - 1]);

    // A folder that already exists is accepted, so rerunning overwrites the files inside it.
    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    const auto pictures = artwork::drawAllPictures();
    // The generated pictures are kept apart from outputs, so the contact sheet and previews are
    // built only from them, not from each other.
    std::vector<artwork::Picture> outputs (pictures);

    if (! resourcesOnly)
    {
        outputs.push_back ({ "contact-sheet.png", artwork::drawContactSheet (pictures) });
        outputs.push_back ({ "preview-1.0.png", composePreview (pictures, 1.0f) });
        outputs.push_back ({ "preview-0.5.png", composePreview (pictures, 0.5f) });
        outputs.push_back ({ "controls.png", drawControls() });
    }

    // The first failed write stops the run with status 1, and files already written stay.
    for (const auto& p : outputs)
    {
        const auto file = folder.getChildFile (p.fileName);

        if (! writePng (p.image, file))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            return 1;
        }

        // Each written file is reported as its path, its size in pixels and whether it has alpha.
        std::cout << file.getFullPathName() << "  " << p.image.getWidth() << " x " << p.image.getHeight()
                  << (p.image.hasAlphaChannel() ? " RGBA" : " RGB") << "\n";
    }

    return 0;
}
