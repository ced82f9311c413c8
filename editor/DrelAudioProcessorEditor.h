#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "DrelAudioProcessor.h"

namespace morvane
{
// The framework's scaling editor: one content component laid out at its own fixed design size and
// shown through a uniform scale transform that fits it to the window. The window keeps the
// content's aspect ratio and is resized only through a corner (the host is not offered resizing),
// between a third of the design size and the design size. The size is remembered per instance in
// the processor and machine-wide as the scale in "GUISize.txt" in the state's data folder.
// The editor is its own bounds constrainer, handed to the corner. Message thread only.
class DrelAudioProcessorEditor : public juce::AudioProcessorEditor,
                                 public juce::ComponentBoundsConstrainer
{
public:
    static constexpr double defaultScale = 0.5;
    static constexpr int cornerSize = 20;
    static constexpr const char* sizeFileName = "GUISize.txt";
    // The file holds one short element; anything larger is not ours.
    static constexpr size_t sizeFileMaxBytes = 64 * 1024;

    explicit DrelAudioProcessorEditor (DrelAudioProcessor& owner);
    ~DrelAudioProcessorEditor() override;

    // A double-click on the corner brings the editor back to half the design size.
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void resized() override;
    // The corner's constrained bounds for the editor; the content's scale follows the width.
    void applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds) override;
    // End of a corner press: the size is remembered in the processor and in the size file.
    void resizeEnd() override;

    juce::File getSizeFile() const;

    std::unique_ptr<juce::Component> contentComponent;
    DrelAudioProcessor* processor = nullptr;
    int nativeWidth = 0;
    int nativeHeight = 0;
    double scale = defaultScale;
    std::unique_ptr<juce::ResizableCornerComponent> cornerResizer;

protected:
    // Takes the content (shown below the corner) and adds the corner above it.
    void setContent (std::unique_ptr<juce::Component> content);
    // Takes the design size from the content, fixes the limits and opens at the remembered size
    // (this instance's, else the size file's scale, else half size).
    void openAtRememberedSize();

private:
    // The scale follows the width; the state keeps it as a property and as uiScale.
    void applyScale();
    double scaleForWidth (int width) const;
    double scaleFromSizeFile() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrelAudioProcessorEditor)
};
} // namespace morvane
