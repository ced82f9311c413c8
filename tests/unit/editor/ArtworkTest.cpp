// The panel's pictures as compiled into the program: their sizes, formats and frame layouts, that
// the generator still draws exactly them, and that knob frames turn only the pointer and arc.
#include "artwork/EmbeddedPictures.h"
#include "artwork/PanelArtwork.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// What a PNG file written from the image decodes to.
juce::Image throughPng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    return juce::PNGImageFormat().decodeImage (in);
}

TEST (Artwork, EmbeddedPicturesHaveTheirSizesFormatsAndFrames)
{
    const struct
    {
        juce::Image image;
        int width, height;
        bool alpha;
        int frameWidth, frameHeight;
    } rows[] {
        { pictures::background(),     1600, 665,   false, 1600, 665 },
        { pictures::largeKnobStrip(), 109,  13952, true,  109,  109 },
        { pictures::smallKnobStrip(), 44,   5632,  true,  44,   44 },
        { pictures::faderStrip(),     2560, 321,   true,  20,   321 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.width);
        ASSERT_TRUE (row.image.isValid());
        EXPECT_EQ (row.image.getWidth(), row.width);
        EXPECT_EQ (row.image.getHeight(), row.height);
        EXPECT_EQ (row.image.hasAlphaChannel(), row.alpha);
        const auto frames = (row.width / row.frameWidth) * (row.height / row.frameHeight);
        EXPECT_EQ (frames, row.alpha ? 128 : 1);
        EXPECT_EQ (row.width % row.frameWidth + row.height % row.frameHeight, 0);
    }

    const struct
    {
        const char* name;
        int width, height;
    } buttons[] { { "Wet", 70, 46 }, { "Previous", 56, 54 }, { "Next", 56, 54 },
                  { "Save", 130, 54 }, { "Init", 130, 54 }, { "Bypass", 130, 54 } };

    for (const auto& button : buttons)
    {
        const auto images = pictures::button (button.name);

        for (const auto& image : { images.on, images.off, images.over })
        {
            SCOPED_TRACE (button.name);
            ASSERT_TRUE (image.isValid());
            EXPECT_EQ (image.getWidth(), button.width);
            EXPECT_EQ (image.getHeight(), button.height);
            EXPECT_FALSE (image.hasAlphaChannel());
        }

        // The three states are three different pictures.
        EXPECT_FALSE (artwork::samePixels (images.on, images.off)) << button.name;
        EXPECT_FALSE (artwork::samePixels (images.over, images.off)) << button.name;
    }

    EXPECT_FALSE (pictures::named ("resource_Nothing.png").isValid());
}

TEST (Artwork, GeneratorReproducesTheCommittedPictures)
{
    const auto drawn = artwork::drawAllPictures();
    ASSERT_EQ (drawn.size(), 4u + 6u * 3u);

    for (const auto& picture : drawn)
    {
        const auto committed = pictures::named (picture.fileName);
        ASSERT_TRUE (committed.isValid()) << picture.fileName;
        EXPECT_TRUE (artwork::samePixels (throughPng (picture.image), committed))
            << picture.fileName << " differs from its generator: run vantrel-artwork --resources resources/images";
    }
}

TEST (Artwork, ButtonPicturesAreCutFromThePanel)
{
    // Every button's off picture is exactly the background under it, so the edges meet.
    const auto background = pictures::background();

    for (const auto& button : artwork::buttons())
    {
        const auto under = background.getClippedImage (button.bounds).createCopy();
        EXPECT_TRUE (artwork::samePixels (pictures::button (button.name).off, under)) << button.name;
    }
}

// Angle of a pixel centre around the knob centre, measured along the rotary range from its start
// (0 at the start, 1.6 pi at the end; the gap below the knob reads as a little under 0 or over 1.6 pi).
float rangeAngle (float dx, float dy)
{
    const auto twoPi = juce::MathConstants<float>::twoPi;
    auto a = std::atan2 (dx, -dy) - artwork::rotaryStart;
    a -= twoPi * std::floor (a / twoPi);
    return a > 1.8f * juce::MathConstants<float>::pi ? a - twoPi : a;
}

TEST (Artwork, KnobFramesTurnOnlyThePointerAndArc)
{
    const auto span = artwork::rotaryEnd - artwork::rotaryStart;

    const struct
    {
        juce::Image strip;
        float innerRadius, outerRadius, pointerRadius, halfWidth;
    } strips[] {
        // Outside the ring from just off the centre to just past the value arc, frames agree.
        { pictures::largeKnobStrip(), 8.0f, 48.0f, 24.0f, 5.0f },
        { pictures::smallKnobStrip(), 1.5f, 20.5f, 9.0f, 3.5f },
    };

    for (const auto& s : strips)
    {
        const auto size = s.strip.getWidth();
        const auto centre = (float) size * 0.5f;
        SCOPED_TRACE (size);

        for (const auto& [a, b] : { std::pair { 0, 63 }, std::pair { 63, 127 }, std::pair { 0, 127 } })
        {
            const auto first = artwork::frameOf (s.strip, a, true);
            const auto second = artwork::frameOf (s.strip, b, true);
            const auto angleA = span * (float) a / 127.0f;
            const auto angleB = span * (float) b / 127.0f;
            int outside = 0;

            for (int y = 0; y < size; ++y)
            {
                for (int x = 0; x < size; ++x)
                {
                    if (first.getPixelAt (x, y) == second.getPixelAt (x, y))
                        continue;

                    const auto dx = (float) x + 0.5f - centre;
                    const auto dy = (float) y + 0.5f - centre;
                    const auto r = std::hypot (dx, dy);
                    const auto margin = s.halfWidth / juce::jmax (r, 1.0f) + 0.03f;
                    const auto angle = rangeAngle (dx, dy);

                    if (r < s.innerRadius || r > s.outerRadius || angle < angleA - margin || angle > angleB + margin)
                        ++outside;
                }
            }

            EXPECT_EQ (outside, 0) << "frames " << a << " and " << b << " differ away from the pointer and arc";

            // Where either pointer stands, the two frames differ.
            for (const auto angle : { angleA, angleB })
            {
                const auto at = juce::Point<float> (centre, centre)
                                    .getPointOnCircumference (s.pointerRadius, artwork::rotaryStart + angle);
                EXPECT_NE (first.getPixelAt ((int) at.x, (int) at.y), second.getPixelAt ((int) at.x, (int) at.y))
                    << "pointer of frames " << a << " and " << b;
            }
        }
    }
}

TEST (Artwork, FaderFramesMoveTheThumbFromBottomToTop)
{
    const auto strip = pictures::faderStrip();

    // The row where the thumb's gold grip line is brightest, per frame.
    const auto thumbRow = [&] (int frame)
    {
        const auto image = artwork::frameOf (strip, frame, false);
        int best = -1;
        float brightest = -1.0f;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto c = image.getPixelAt (3, y);
            const auto value = c.getFloatAlpha() * c.getPerceivedBrightness();
            if (value > brightest)
                std::tie (best, brightest) = std::tie (y, value);
        }

        return best;
    };

    const auto bottom = thumbRow (0), middle = thumbRow (63), top = thumbRow (127);
    EXPECT_GT (bottom, 280);
    EXPECT_LT (top, 40);
    EXPECT_GT (bottom, middle);
    EXPECT_GT (middle, top);
}
} // namespace
