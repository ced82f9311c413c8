/*
 * Builds the delay's main panel at its design size, places each control where the artwork's layout
 * tables say, and binds the controls to the plug-in state. The constructor only creates and
 * positions children; bindToState must follow, attaching the meters to the state's level sources,
 * setting their ranges, binding the parameters and loading film strips and button images. The
 * preset row is handled in buttonClicked: menus, file dialogs and alerts answer later through
 * SafePointer captures, and each can be replaced by a prompts hook. The threshold fader keeps the
 * input meter's marker in step through both a slider listener and a Value listener.
 */
#include "MainUI.h"

#include "ColourIds.h"

#include "artwork/EmbeddedPictures.h"
#include "artwork/PanelArtwork.h"
#include "ParameterIdentifiers.h"
#include "PresetBrowsing.h"
#include "WindowMessage.h"

#include <cmath>
#include <cstring>

namespace
{
const juce::Colour panelFill { 0xFF323E44 };
const juce::Colour inputMeterMagenta { 0xFFEA00FF };

void setButtonImages (morvane::ImageToggleButton& button, const juce::String& pictureName)
{
    // Each picture set gives the on, off and mouse-over images.
    const auto images = pictures::button (pictureName);
    button.setImages (images.on, images.off, images.over);
}

void configureMeter (AccurateLevelMeterComponent& meter, float topDecibels)
{
    // Range -96 dB to the top value with skew 3, so the louder part gets more height: on a meter
    // topped at 0 dB, -48 dB fills 0.5³ = 0.125 of the bar and -12 dB 0.875³ ≈ 0.67. With the
    // default list, a top of 0 gives topMarkIndex 1, a top of 3 gives 0, and -96 gives 10.
    const juce::NormalisableRange<float> range (-96.0f, topDecibels, 0.0f, 3.0f);
    meter.rangeLeft = range;
    meter.rangeRight = range;
    meter.topMarkIndex = meter.scaleMarks.indexOf (topDecibels);
    meter.bottomMarkIndex = meter.scaleMarks.indexOf (-96.0f);
}

// Where a control sits: the places the panel's pictures are drawn for.
juce::Rectangle<int> placeOf (const std::vector<artwork::Place>& places, const char* caption)
{
    // Linear search by caption; a missing caption asserts in debug builds and gives an empty
    // rectangle.
    for (const auto& place : places)
        if (std::strcmp (place.caption, caption) == 0)
            return place.bounds;

    jassertfalse;
    return {};
}

juce::Rectangle<int> buttonPlace (const char* name)
{
    // Same search, over the artwork's button list by name.
    for (const auto& button : artwork::buttons())
        if (std::strcmp (button.name, name) == 0)
            return button.bounds;

    jassertfalse;
    return {};
}

morvane::LevelMeter* levelSourceNamed (morvane::PluginState& state, const juce::String& name)
{
    // First source with that name; none gives nullptr, which leaves the meter unattached.
    for (auto* source : state.levelMeters)
        if (source->name == name)
            return source;

    return nullptr;
}
} // namespace

//==============================================================================
MainUI::LogoLink::LogoLink (const juce::URL& address)
    : juce::HyperlinkButton ({}, address),
      open ([] (const juce::URL& link) { link.launchInDefaultBrowser(); })
{
}

void MainUI::LogoLink::clicked()
{
    // The constructor sets open to launch the default browser; with open cleared the click does
    // nothing.
    if (open != nullptr)
        open (getURL());
}

//==============================================================================
template <typename Child, typename... Args>
std::unique_ptr<Child> MainUI::addChild (juce::Rectangle<int> bounds, Args&&... args)
{
    // Creates, shows and places a child in one step; the panel owns it through the returned
    // pointer.
    auto child = std::make_unique<Child> (std::forward<Args> (args)...);
    addAndMakeVisible (*child);
    child->setBounds (bounds);
    return child;
}

MainUI::MainUI()
{
    using morvane::DrelComboBox;
    using morvane::ImageToggleButton;
    using morvane::Knob;

    namespace layout = artwork::layout;

    // The two time boxes share captions "L" and "R" with the small knobs, but in a different
    // table.
    leftTimeBox = addChild<DrelComboBox> (placeOf (layout::timeBoxes, "L"), false);
    rightTimeBox = addChild<DrelComboBox> (placeOf (layout::timeBoxes, "R"), false);
    wetButton = addChild<ImageToggleButton> (buttonPlace ("Wet"));
    inputMeter = addChild<AccurateLevelMeterComponent> (placeOf (layout::meters, "Input"));
    outputMeter = addChild<AccurateLevelMeterComponent> (placeOf (layout::meters, "Output"));
    prevPresetButton = addChild<ImageToggleButton> (buttonPlace ("Previous"));
    nextPresetButton = addChild<ImageToggleButton> (buttonPlace ("Next"));
    presetNameButton = addChild<ImageToggleButton> (layout::presetName.bounds);
    saveButton = addChild<ImageToggleButton> (buttonPlace ("Save"));
    initButton = addChild<ImageToggleButton> (buttonPlace ("Init"));
    bypassButton = addChild<ImageToggleButton> (buttonPlace ("Bypass"));
    thresholdFader = addChild<Knob> (placeOf (layout::faders, "Threshold"));
    releaseFader = addChild<Knob> (placeOf (layout::faders, "Release"));
    rateKnob = addChild<Knob> (placeOf (layout::largeKnobs, "Rate"));
    feedbackKnob = addChild<Knob> (placeOf (layout::largeKnobs, "Feedback"));
    lowCutKnob = addChild<Knob> (placeOf (layout::largeKnobs, "Low Cut"));
    highCutKnob = addChild<Knob> (placeOf (layout::largeKnobs, "High Cut"));
    detuneKnob = addChild<Knob> (placeOf (layout::largeKnobs, "Detune"));
    dampingKnob = addChild<Knob> (placeOf (layout::largeKnobs, "Damping"));
    leftFeedbackKnob = addChild<Knob> (placeOf (layout::smallKnobs, "L"));
    rightFeedbackKnob = addChild<Knob> (placeOf (layout::smallKnobs, "R"));
    distortionKnob = addChild<Knob> (placeOf (layout::largeKnobs, "Distortion"));
    reverbKnob = addChild<Knob> (placeOf (layout::largeKnobs, "Reverb"));
    levelKnob = addChild<Knob> (placeOf (layout::largeKnobs, "Level"));
    logoLink = addChild<LogoLink> (layout::logoLink.bounds, juce::URL (homePage));

    backgroundImage = pictures::background();

    // Set after all children exist; the editor takes this as the content's design size.
    setSize (designWidth, designHeight);

    leftTimeBox->drawOutline = false;
    rightTimeBox->drawOutline = false;

    presetNameButton->getProperties().set (morvane::hideOutlineProperty, true);

    // The preset row's buttons are momentary; the panel acts on their clicks.
    for (auto* button : { presetNameButton.get(), prevPresetButton.get(), nextPresetButton.get(), saveButton.get(), initButton.get() })
    {
        button->setClickingTogglesState (false);
        button->addListener (this);
    }

    // Both routes end in showThresholdOnInputMeter, so the marker follows the fader however its
    // value changes.
    thresholdFader->addListener (this);
    thresholdFader->getValueObject().addListener (this);
}

MainUI::~MainUI()
{
    // An open save dialog or question closes with the panel; a late answer finds no panel.
    alert.reset();
    saveChooser.reset();
    saveDialog.reset();

    // No parameter may keep a pointer to a control that is about to go.
    if (pluginState != nullptr)
    {
        for (auto* parameter : pluginState->parameters)
            parameter->unBind();

        for (auto* rack : pluginState->rackOrders)
            rack->listeners.clear();
    }

    // Removed here, while the fader still exists; it is destroyed below.
    thresholdFader->getValueObject().removeListener (this);

    // The children go in the order they were made.
    leftTimeBox.reset();
    rightTimeBox.reset();
    wetButton.reset();
    inputMeter.reset();
    outputMeter.reset();
    prevPresetButton.reset();
    nextPresetButton.reset();
    presetNameButton.reset();
    saveButton.reset();
    initButton.reset();
    bypassButton.reset();
    thresholdFader.reset();
    releaseFader.reset();
    rateKnob.reset();
    feedbackKnob.reset();
    lowCutKnob.reset();
    highCutKnob.reset();
    detuneKnob.reset();
    dampingKnob.reset();
    leftFeedbackKnob.reset();
    rightFeedbackKnob.reset();
    distortionKnob.reset();
    reverbKnob.reset();
    levelKnob.reset();
    logoLink.reset();
}

//==============================================================================
void MainUI::bindToState (morvane::PluginState& state)
{
    // Stored first: showPresetName and every preset action test it.
    pluginState = &state;

    inputMeter->setLevelMeter (levelSourceNamed (state, "Input"));
    outputMeter->setLevelMeter (levelSourceNamed (state, "Output"));

    // The input meter tops at 0 dB, the output meter at +3 dB.
    configureMeter (*inputMeter, 0.0f);
    configureMeter (*outputMeter, 3.0f);

    showPresetName();

    // Item ids start at 1, so the first note value is id 1.
    leftTimeBox->addItemList (noteValueNames, 1);
    rightTimeBox->addItemList (noteValueNames, 1);

    state.bind (DELAY_SPEED, rateKnob.get());
    state.bind (DELAY_FEED, feedbackKnob.get());
    state.bind (DELAY_LEFT_FEED, leftFeedbackKnob.get());
    state.bind (DELAY_RIGHT_FEED, rightFeedbackKnob.get());
    state.bind (DELAY_MIX, levelKnob.get());
    state.bind (DELAY_DAMPING, dampingKnob.get());
    state.bind (DELAY_MODULATION, detuneKnob.get());
    state.bind (DELAY_LOWCUT, lowCutKnob.get());
    state.bind (DELAY_LEFT_SPEED, leftTimeBox.get());
    state.bind (DELAY_RIGHT_SPEED, rightTimeBox.get());
    state.bind (DELAY_DISTORTION, distortionKnob.get());
    state.bind (SIDECHAIN_THRESHOLD, thresholdFader.get());
    state.bind (SIDECHAIN_RELEASE, releaseFader.get());
    state.bind (DELAY_REVERB, reverbKnob.get());
    state.bind (DELAY_HIGHCUT, highCutKnob.get());
    state.bind (WET_ON, wetButton.get());
    state.bind (BYPASS, bypassButton.get());

    // Run after the fader is bound, so the marker starts at the state's threshold.
    showThresholdOnInputMeter();

    const auto fader = pictures::faderStrip();
    const auto largeKnob = pictures::largeKnobStrip();
    const auto smallKnob = pictures::smallKnobStrip();

    for (auto* f : { thresholdFader.get(), releaseFader.get() })
        f->setFilmStrip (fader, artwork::stripFrames, false);

    for (auto* k : { rateKnob.get(), feedbackKnob.get(), detuneKnob.get(), lowCutKnob.get(), highCutKnob.get(),
                     dampingKnob.get(), levelKnob.get(), distortionKnob.get(), reverbKnob.get() })
        k->setFilmStrip (largeKnob, artwork::stripFrames, true);

    for (auto* k : { leftFeedbackKnob.get(), rightFeedbackKnob.get() })
        k->setFilmStrip (smallKnob, artwork::stripFrames, true);

    setButtonImages (*wetButton, "Wet");
    setButtonImages (*prevPresetButton, "Previous");
    setButtonImages (*nextPresetButton, "Next");
    setButtonImages (*saveButton, "Save");
    setButtonImages (*bypassButton, "Bypass");
    setButtonImages (*initButton, "Init");
}

void MainUI::showPresetName()
{
    if (pluginState != nullptr)
        presetNameButton->setButtonText (pluginState->presetName);
}

//==============================================================================
void MainUI::paint (juce::Graphics& g)
{
    // The plain fill shows wherever the image does not cover, and everywhere if it failed to load.
    g.fillAll (panelFill);

    if (! backgroundImage.isValid())
        return;

    g.setColour (juce::Colours::black);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // At 1:1, or when the context reports no usable scale, the image is drawn straight into the
    // design area.
    if (scale == 1.0f || scale <= 0.0f)
    {
        g.drawImageWithin (backgroundImage, 0, 0, designWidth, designHeight, juce::RectanglePlacement::centred);
        return;
    }

    // The meters repaint many times a second, and the background under them with them: scaled
    // once, it is then copied pixel for pixel instead of being resampled at every repaint.
    if (scaledBackgroundScale != scale)
    {
        // Sized to the design area in physical pixels, rounded up: a 1000x600 design at scale 1.5
        // gives 1500x900.
        scaledBackground = juce::Image (backgroundImage.getFormat(), juce::roundToInt (std::ceil (designWidth * scale)),
                                        juce::roundToInt (std::ceil (designHeight * scale)), true);
        juce::Graphics cache (scaledBackground);
        cache.addTransform (juce::AffineTransform::scale (scale));
        cache.setColour (juce::Colours::black);
        cache.drawImageWithin (backgroundImage, 0, 0, designWidth, designHeight, juce::RectanglePlacement::centred);
        scaledBackgroundScale = scale;
    }

    // Drawn back at 1/scale, which the context's own scale cancels, so each cached pixel lands on
    // one device pixel.
    g.drawImageTransformed (scaledBackground, juce::AffineTransform::scale (1.0f / scale));
}

void MainUI::resized()
{
    // The input meter's own colours: red at full scale, through orange to magenta half way down.
    juce::ColourGradient gradient (juce::Colours::red, 0.0f, 0.0f, inputMeterMagenta, 0.0f, inputMeter->baseY * 0.5f, false);
    gradient.addColour (0.3, inputMeterMagenta.withRotatedHue (0.1f));
    gradient.addColour (0.1, inputMeterMagenta.withRotatedHue (0.2f));

    inputMeter->gradient = gradient;
    inputMeter->customGradient = true;
}

//==============================================================================
// The preset row. Menus and dialogs answer later, when the editor may have closed: every answer
// first checks that the panel is still there.
void MainUI::buttonClicked (juce::Button* button)
{
    // Nothing happens before bindToState has given the panel a state.
    if (pluginState == nullptr)
        return;

    if (button == prevPresetButton.get())
        stepPreset (-1);
    else if (button == nextPresetButton.get())
        stepPreset (1);
    else if (button == presetNameButton.get())
        showPresetMenu();
    else if (button == saveButton.get())
        choosePresetFile();
    else if (button == initButton.get())
    {
        presets::initialise (*pluginState);
        // Init shows its own name rather than reading it back from the state.
        presetNameButton->setButtonText ("Init");
    }
}

void MainUI::stepPreset (int step)
{
    auto& state = *pluginState;
    const auto current = state.currentPresetIndex;
    // With 5 presets and index 4, "next" only refreshes the name; with index 2, "previous" moves
    // to 1 and loads it.
    const bool atEnd = step < 0 ? current <= 0 : current >= presets::count (state) - 1;

    // No wrap-around; the position moves before the load, also when the load then fails.
    if (! atEnd)
    {
        state.currentPresetIndex = current + step;
        presets::loadAt (state, current + step);
    }

    showPresetName();
}

void MainUI::showPresetMenu()
{
    const auto names = presets::menuNames (*pluginState);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&presetNameButton->getLookAndFeel());
    // Holds the id of the last entry matching the current name, so with duplicate names the menu
    // scrolls to the last one.
    int lastTicked = 0;

    for (int i = 0; i < names.size(); ++i)
    {
        const bool ticked = names[i] == pluginState->presetName;
        // Ids are index + 1, because a menu result of 0 means it was dismissed.
        menu.addItem (i + 1, names[i], true, ticked);

        if (ticked)
            lastTicked = i + 1;
    }

    auto options = juce::PopupMenu::Options().withTargetComponent (presetNameButton.get());

    if (lastTicked > 0)
        options = options.withItemThatMustBeVisible (lastTicked);

    auto chosen = [self = juce::Component::SafePointer<MainUI> (this)] (int id)
    {
        if (self == nullptr)
            return;

        auto& state = *self->pluginState;
        const auto choice = id - 1;

        // choice -1 is a dismissed menu. The index changes only when the load succeeds and the
        // choice is a factory preset; later entries load but leave the index where it was.
        if (choice >= 0 && presets::loadAt (state, choice) && choice < state.factoryPresets.size())
            state.currentPresetIndex = choice;

        self->showPresetName();
        // The release that chose the item went to the menu, not to the button.
        self->presetNameButton->setState (juce::Button::buttonNormal);
    };

    if (prompts.showMenu != nullptr)
        prompts.showMenu (menu, options, std::move (chosen));
    else
        menu.showMenuAsync (options, std::move (chosen));
}

void MainUI::choosePresetFile()
{
    auto& state = *pluginState;
    // JUCE's own dialog is used only when no hook is set and the platform offers no native dialog.
    const bool juceDialog = prompts.chooseFile == nullptr && ! juce::FileChooser::isPlatformDialogAvailable();
    // cannot holds a reason to refuse, if any; the presets folder is made before any dialog opens.
    auto cannot = presets::makePresetsFolder (state);

    if (! cannot && juceDialog)
        cannot = presets::juceDialogCannotOpen (state);

    if (cannot)
    {
        tellNotSaved (cannot->title, cannot->message);
        return;
    }

    // The pattern offers only files with the state's preset extension.
    const SaveDialog dialog { "Save...", presets::suggestedFile (state), "*." + state.presetExtension };

    auto chosen = [self = juce::Component::SafePointer<MainUI> (this)] (const juce::File& file)
    {
        if (self != nullptr)
            self->saveAsChosen (file);
    };

    if (prompts.chooseFile != nullptr)
    {
        prompts.chooseFile (dialog, std::move (chosen));
        return;
    }

    // JUCE's own dialog reads a typed "~name" as a home folder: ours reads it as a name.
    if (juceDialog)
    {
        saveDialog = std::make_unique<PresetSaveDialog> (dialog.title, dialog.initialFile, dialog.filePattern);
        saveDialog->launch (std::move (chosen));
        return;
    }

    // The chooser does not ask about existing files itself: the name written may differ from the
    // one chosen, and that is the one to ask about.
    saveChooser = std::make_unique<juce::FileChooser> (dialog.title, dialog.initialFile, dialog.filePattern, true);
    saveChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [chosen] (const juce::FileChooser& chooser) { chosen (chooser.getResult()); });
}

// Every path ends by showing the name again or by a message, so the name button never keeps a
// stale text.
void MainUI::saveAsChosen (const juce::File& chosen)
{
    // Cancelled: nothing to say.
    if (chosen == juce::File())
    {
        showPresetName();
        return;
    }

    // target can differ from chosen once the preset extension is applied; the checks and the
    // replace question use target.
    const auto target = presets::fileToWrite (chosen, pluginState->presetExtension);

    // Nothing is asked or written for a name that is no file name, or that would show nothing
    // or break the list's lines; the message says why.
    if (const auto refused = presets::refusedName (chosen, target))
    {
        tellNotSaved (refused->title, refused->message);
        showPresetName();
        return;
    }

    // A new file is written at once, without asking.
    if (! target.existsAsFile())
    {
        writePreset (target);
        return;
    }

    // target is captured by value, so the answer writes exactly the file that was asked about.
    auto answered = [self = juce::Component::SafePointer<MainUI> (this), target] (bool replace)
    {
        if (self == nullptr)
            return;

        if (replace)
            self->writePreset (target);
        else
            self->showPresetName();
    };

    if (prompts.confirmReplace != nullptr)
    {
        prompts.confirmReplace (target, std::move (answered));
        return;
    }

    // Escape answers "Cancel", as does Return on it.
    showAlert ("Save...", "\"" + target.getFileName() + "\" already exists. Replace it?", "Replace", "Cancel", std::move (answered));
}

void MainUI::writePreset (const juce::File& target)
{
    // A failed write changes nothing but the message.
    if (const auto written = presets::save (*pluginState, target); ! written)
    {
        const auto why = presets::notSaved (*pluginState, target, written);
        tellNotSaved (why.title, why.message);
    }

    showPresetName();
}

void MainUI::tellNotSaved (const juce::String& title, const juce::String& message)
{
    // Without a hook this is a one-button alert whose answer is ignored.
    if (prompts.tellNotSaved != nullptr)
        prompts.tellNotSaved (title, message);
    else
        showAlert (title, message, "OK", {}, nullptr);
}

void MainUI::showAlert (const juce::String& title, const juce::String& message, const juce::String& yes,
                        const juce::String& no, std::function<void (bool)> answered)
{
    // Without a screen (an editor drawn offscreen) there is no one to ask: the answer is no.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        if (answered != nullptr)
            answered (false);
        return;
    }

    // Owned by the panel, so that closing the editor takes it away; its answer finds the panel
    // still there or does nothing. One button: Return and Escape both close it.
    alert.reset (getLookAndFeel().createAlertWindow (title, message, yes, no, {}, juce::MessageBoxIconType::WarningIcon,
                                                     no.isEmpty() ? 1 : 2, this));
    morvane::platform::setWindowMessage (*alert, message);
    // false keeps the window from deleting itself, since alert owns it; the callback resets alert
    // before answering, so an answer that opens another alert finds the slot free. Only result 1,
    // the yes button, counts as true.
    alert->enterModalState (true,
                            juce::ModalCallbackFunction::create ([self = juce::Component::SafePointer<MainUI> (this),
                                                                  answered = std::move (answered)] (int result)
                            {
                                if (self == nullptr)
                                    return;

                                self->alert.reset();

                                if (answered != nullptr)
                                    answered (result == 1);
                            }),
                            false);
}

void MainUI::sliderValueChanged (juce::Slider* slider)
{
    // Only the threshold fader moves the marker; other sliders reporting here are ignored.
    if (slider == thresholdFader.get())
        showThresholdOnInputMeter();
}

void MainUI::valueChanged (juce::Value&)
{
    showThresholdOnInputMeter();
}

void MainUI::showThresholdOnInputMeter()
{
    // The fader's value is passed as decibels, as the editor does with the parameter's ranged
    // value after a restore; the meter limits it to its range.
    inputMeter->setThresholdMarker ((float) thresholdFader->getValue());
}
