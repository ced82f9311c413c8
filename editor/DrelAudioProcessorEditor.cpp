/*
 * Hosts one content component at its design size and scales it with a transform to fill the
 * window, acting as its own constrainer for the corner resizer. A subclass calls setContent, then
 * openAtRememberedSize, which reads the design size from the content, fixes the aspect ratio and
 * limits, and picks the opening size. Every corner move goes through applyBoundsToComponent, which
 * derives the scale from the width and passes it to the content and the plug-in state. resizeEnd
 * then stores the size in the processor and the scale in the size file.
 */
#include "DrelAudioProcessorEditor.h"

#include "FileWriter.h"
#include "FontPath.h"
#include "XmlText.h"

#include <cmath>

namespace morvane
{
DrelAudioProcessorEditor::DrelAudioProcessorEditor (DrelAudioProcessor& owner)
    : juce::AudioProcessorEditor (owner),
      processor (&owner)
{
    platform::keepJuceFontsFromHomeLookup();
}

DrelAudioProcessorEditor::~DrelAudioProcessorEditor()
{
    // The corner holds this editor as its target and constrainer, so it is released first, then
    // the content, before the look-and-feel is cleared.
    cornerResizer.reset();
    contentComponent.reset();
    setLookAndFeel (nullptr);
}

void DrelAudioProcessorEditor::setContent (std::unique_ptr<juce::Component> content)
{
    contentComponent = std::move (content);
    addAndMakeVisible (*contentComponent);

    // Made after the content so that it is added later and lies above it. Listening to its mouse
    // events is how mouseDoubleClick sees a double-click on it.
    cornerResizer = std::make_unique<juce::ResizableCornerComponent> (this, this);
    addAndMakeVisible (*cornerResizer);
    cornerResizer->addMouseListener (this, false);
}

juce::File DrelAudioProcessorEditor::getSizeFile() const
{
    return processor->pluginState.fileInDataFolder (sizeFileName);
}

//==============================================================================
void DrelAudioProcessorEditor::openAtRememberedSize()
{
    // Needs a content already sized to its design size; its height is divided by when the aspect
    // ratio is set.
    nativeWidth = contentComponent->getWidth();
    nativeHeight = contentComponent->getHeight();

    setFixedAspectRatio ((double) ((float) nativeWidth / (float) nativeHeight));
    setMaximumSize (nativeWidth, nativeHeight);
    // For a 1200x800 design the limits are 400x266 and 1200x800.
    setMinimumSize (nativeWidth / 3, nativeHeight / 3);

    const auto fitsTheLimits = [this] (int w, int h)
    {
        return w >= getMinimumWidth() && w <= getMaximumWidth() && h >= getMinimumHeight() && h <= getMaximumHeight();
    };

    const int rememberedWidth = processor->UIWidth.load();
    const int rememberedHeight = processor->UIHeight.load();
    int width = 0, height = 0;

    // A remembered width of 0 means this instance has never been resized.
    if (rememberedWidth > 0 && fitsTheLimits (rememberedWidth, rememberedHeight))
    {
        // Applied as it was left, even out of proportion: the scale follows the width.
        width = rememberedWidth;
        height = rememberedHeight;
        scale = scaleForWidth (width);
    }
    else
    {
        // Without a remembered size the size file's scale counts; a remembered size that cannot
        // be a window of ours keeps only its width, within the limits. Either way the height
        // follows the content's proportions.
        scale = rememberedWidth > 0 ? scaleForWidth (juce::jlimit (getMinimumWidth(), getMaximumWidth(), rememberedWidth))
                                    : scaleFromSizeFile();
        // A 1200x800 design at scale 0.5 opens at 600x400.
        width = juce::jlimit (getMinimumWidth(), getMaximumWidth(), (int) (nativeWidth * scale));
        height = juce::jlimit (getMinimumHeight(), getMaximumHeight(), (int) (nativeHeight * scale));
    }

    applyScale();
    setSize (width, height);
}

double DrelAudioProcessorEditor::scaleFromSizeFile() const
{
    const auto parsed = processor->pluginState.readDataFolderXml (sizeFileName, sizeFileMaxBytes);

    if (parsed.element == nullptr)
        return defaultScale;

    // A number from a file: read without the exponent overflow of JUCE's own reader.
    const auto read = doubleAttribute (*parsed.element, "scale", defaultScale);

    // Text that reads as no number gives 0: never a window of no size, nor one beyond the limits.
    if (! std::isfinite (read) || read <= 0.0)
        return defaultScale;

    // The result lies between minimum width divided by design width and 1, e.g. 400/1200 to 1 for
    // a 1200-wide design.
    return juce::jlimit ((double) getMinimumWidth() / nativeWidth, (double) getMaximumWidth() / nativeWidth, read);
}

double DrelAudioProcessorEditor::scaleForWidth (int width) const
{
    // 600 on a 1200-wide design gives 0.5.
    return (double) ((float) width / (float) nativeWidth);
}

void DrelAudioProcessorEditor::applyScale()
{
    processor->pluginState.properties.set (UI_SCALE_RATIO, scale);
    processor->pluginState.uiScale = (float) scale;
    // The transform scales about the origin, so the content keeps its top-left at the window's
    // while resized holds its bounds at the design size.
    contentComponent->setTransform (juce::AffineTransform::scale ((float) scale));
}

//==============================================================================
void DrelAudioProcessorEditor::applyBoundsToComponent (juce::Component&, juce::Rectangle<int> bounds)
{
    // The corner hands over bounds already limited by this constrainer; the editor applies them to
    // itself, whichever component is passed.
    setBounds (bounds);
    scale = scaleForWidth (bounds.getWidth());
    applyScale();
}

void DrelAudioProcessorEditor::resizeEnd()
{
    // The processor keeps exact width and height; the file keeps only the scale, which
    // openAtRememberedSize falls back on when the processor has no size.
    processor->UIWidth = getWidth();
    processor->UIHeight = getHeight();

    juce::XmlElement size ("GUISize");
    size.setAttribute ("scale", scale);
    platform::writeXmlFile (size, getSizeFile());
}

void DrelAudioProcessorEditor::mouseDoubleClick (const juce::MouseEvent& event)
{
    if (cornerResizer == nullptr || event.eventComponent != cornerResizer.get())
        return;

    // A 1200x800 design returns to 600x400, matching defaultScale, and is then saved as if a drag
    // had ended there.
    applyBoundsToComponent (*this, { 0, 0, nativeWidth / 2, nativeHeight / 2 });
    resizeEnd();
}

void DrelAudioProcessorEditor::resized()
{
    // The content always keeps its design bounds; only its transform follows the window. Until
    // openAtRememberedSize sets nativeWidth it is left alone.
    if (contentComponent != nullptr && nativeWidth > 0)
        contentComponent->setBounds (0, 0, nativeWidth, nativeHeight);

    // A 20 px square in the bottom-right corner.
    if (cornerResizer != nullptr)
        cornerResizer->setBounds (getWidth() - cornerSize, getHeight() - cornerSize, cornerSize, cornerSize);
}
} // namespace morvane
