/*
 * Keeps the parameter's value as an atomic normalised float and runs every value callback on each
 * change, on whatever thread made it. A change can also set a lock-free mark; the message thread
 * collects it through refreshControlsIfMarked, whose refresh (handleAsyncUpdate) moves the bound
 * and linked controls to the value. The updatingControls flag keeps that refresh from being
 * written back as a user edit. Control callbacks go the other way: they normalise the control's
 * reading, store it with setValue and tell the host. The popup menu lays out MIDI and modulation
 * entries, then maps the chosen id back onto rows of the modulation matrix.
 */
#include "DrelAudioParameter.h"
#include "ListenerCalls.h"
#include "StateSections.h"

#include <cmath>
#include <vector>

namespace morvane
{
DrelAudioParameter::DrelAudioParameter (const juce::String& parameterIdentifier, juce::String parameterName,
                                        float defaultRangedValue, float minimum, float maximum,
                                        float interval, float skew)
    : identifier (parameterIdentifier),
      name (std::move (parameterName))
{
    // The range must be set first, because normalise reads it. For example, a range of 0..10 with
    // default 2.5 and skew 1 stores a default of 0.25.
    setRange (minimum, maximum, interval, skew);

    defaultValue = normalise (defaultRangedValue);
    value = defaultValue;

    // Reserves room for 32 callbacks, so adding up to that many never reallocates the array.
    valueCallbacks.ensureStorageAllocated (32);
}

DrelAudioParameter::~DrelAudioParameter()
{
    // The type is deleted without removeAnyListeners(): whatever it listens to (the tempo holder)
    // is owned by the plug-in state, which is gone before the parameters are.
    cancelPendingUpdate();
}

//==============================================================================
float DrelAudioParameter::getValue() const
{
    return value.load();
}

void DrelAudioParameter::setValue (float newValue)
{
    if (! std::isfinite (newValue))
        return;

    // An exact repeat of the stored value runs no callbacks and sets no refresh mark.
    if (value.load() == newValue)
        return;

    // Raised so that a control callback arriving before the refresh is not taken as a user edit.
    // The control callbacks and the refresh lower it again.
    updatingControls = true;
    value = newValue;

    // Unlike updateAudioSection, this path takes no lock.
    runValueCallbacks();

    // Only a mark: this may be the audio thread. The message thread collects it.
    if (asyncControlUpdates.load())
        controlRefreshMarked.store (true);
}

float DrelAudioParameter::getDefaultValue() const
{
    return defaultValue;
}

juce::String DrelAudioParameter::getName (int) const
{
    return name;
}

juce::String DrelAudioParameter::getLabel() const
{
    return {};
}

juce::String DrelAudioParameter::getText (float normalisedValue, int) const
{
    if (boundSliderDisabled.load())
        return "Disabled";

    if (type != nullptr)
        return type->getTextFor (normalisedValue);

    // Without a type the text is the ranged value to two decimals. For example, 0.5 over a range
    // of 0..10 gives "5.00".
    return juce::String (getRangedValueFor (normalisedValue), 2);
}

float DrelAudioParameter::getValueForText (const juce::String& text) const
{
    if (type != nullptr)
        return type->getValueForText (text);

    // The number is clamped to the range's ends before it is normalised, so 15 over 0..10 gives
    // 1.0.
    return normalise ((float) readLeadingNumber (text));
}

//==============================================================================
float DrelAudioParameter::getRangedValue() const
{
    return getRangedValueFor (getValue());
}

float DrelAudioParameter::getRangedValueFor (float normalisedValue) const
{
    if (type != nullptr)
        return type->getRangedValueFor (normalisedValue);

    // The mapping clamps to 0..1 itself; clamping first keeps out-of-range host values quiet.
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalisedValue));
}

float DrelAudioParameter::normalise (float rangedValue) const
{
    // jlimit lets NaN through, so NaN is caught here and read as the bottom of the range.
    if (std::isnan (rangedValue))
        return 0.0f;

    return range.convertTo0to1 (juce::jlimit (range.start, range.end, rangedValue));
}

void DrelAudioParameter::updateAudioSection()
{
    // Only this path takes the lock. A change through setValue runs the same callbacks without it.
    const juce::ScopedLock sl (lock);
    runValueCallbacks();
}

void DrelAudioParameter::runValueCallbacks()
{
    // Each callback gets a freshly computed value: an earlier callback may have changed what the
    // mapping reads (a type's tempo, for instance).
    for (int i = 0; i < valueCallbacks.size(); ++i)
        valueCallbacks.getReference (i) (getRangedValue());
}

void DrelAudioParameter::setRange (float start, float end, float interval, float skew)
{
    range.start = start;
    range.end = end;
    range.interval = interval;
    range.skew = skew;
}

void DrelAudioParameter::setParameterType (ParameterType* newType)
{
    // Ownership is taken at once, so the type is freed even when it is not kept.
    std::unique_ptr<ParameterType> incoming (newType);

    if (incoming != nullptr)
    {
        incoming->owner = this;
        // From here on, normalise and the control value follow the type's range; a beat-fraction
        // type brings 0..32.
        range = incoming->range;
    }

    // The outgoing type stops listening before the move destroys it, so the tempo holder keeps no
    // pointer to a deleted listener.
    if (type != nullptr)
        type->removeAnyListeners();

    type = std::move (incoming);
}

//==============================================================================
// Control side. Everything below runs on the message thread.

double DrelAudioParameter::getControlValue() const
{
    return (double) range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, getValue()));
}

int DrelAudioParameter::getComboIdFor (double controlValue) const
{
    // Halves go to the even neighbour.
    const auto n = (int) std::nearbyint (controlValue);
    // For example, 2.0 gives 2, or id 3 when combo ids start at one.
    return comboIdsStartAtOne ? n + 1 : n;
}

bool DrelAudioParameter::hasBoundControls() const
{
    // A bound label counts as a control; the mouse sources do not.
    return boundSlider != nullptr || linkedSlider != nullptr || boundButton != nullptr || linkedButton != nullptr
        || boundComboBox != nullptr || linkedComboBox != nullptr || valueLabel != nullptr;
}

void DrelAudioParameter::updateDisabledFlag()
{
    boundSliderDisabled.store (boundSlider != nullptr && ! boundSlider->isEnabled());
}

void DrelAudioParameter::endOpenGesture()
{
    // exchange ends the host gesture only once, however often this is called.
    if (std::exchange (gestureOpen, false))
        endChangeGesture();
}

bool DrelAudioParameter::refreshControlsIfMarked()
{
    // A slider deleted in the middle of a drag never reports the drag's end.
    if (gestureOpen && boundSlider == nullptr && linkedSlider == nullptr)
        endOpenGesture();

    // Without a change, the disabled flag is still refreshed, so the "Disabled" text follows the
    // slider being enabled or disabled.
    if (controlRefreshMarked.load())
        handleAsyncUpdate();
    else
        updateDisabledFlag();

    return hasBoundControls();
}

//==============================================================================
void DrelAudioParameter::handleAsyncUpdate()
{
    // This refresh shows the value as it is now, so it serves every change marked so far.
    controlRefreshMarked.store (false);
    // Guards against the button's synchronous notification below, which would otherwise reach
    // buttonClicked as a user edit.
    updatingControls = true;

    // Listeners hear of the change before any control moves, starting with the most recently
    // added.
    callListenersLastToFirst (listeners, [this] (Listener& l) { l.parameterChanged (*this); });

    const auto controlValue = getControlValue();
    const auto comboId = getComboIdFor (controlValue);

    // Only one bound control is moved: a slider wins over a button, and a button over a combo box.
    if (boundSlider != nullptr)
        boundSlider->setValue (controlValue, juce::dontSendNotification);
    else if (boundButton != nullptr)
        boundButton->setToggleState (controlValue != 0.0, juce::sendNotificationSync);
    else if (boundComboBox != nullptr)
        boundComboBox->setSelectedId (comboId, juce::dontSendNotification);

    // The linked controls follow the same order. A linked combo box tells its other listeners
    // asynchronously, where the bound one tells them nothing.
    if (linkedSlider != nullptr)
        linkedSlider->setValue (controlValue, juce::dontSendNotification);
    else if (linkedButton != nullptr)
        linkedButton->setToggleState (controlValue != 0.0, juce::sendNotificationSync);
    else if (linkedComboBox != nullptr)
        linkedComboBox->setSelectedId (comboId, juce::sendNotificationAsync);

    updatingControls = false;

    if (valueLabel != nullptr)
        valueLabel->setText (getText (getValue(), 1024), juce::dontSendNotification);

    updateDisabledFlag();
}

//==============================================================================
void DrelAudioParameter::sliderDragStarted (juce::Slider*)
{
    // One gesture per drag, whatever automation arrives meanwhile.
    if (! gestureOpen)
    {
        // Remembered, so the drag's end, an unBind or a refresh after the slider has gone can
        // close the gesture.
        gestureOpen = true;
        beginChangeGesture();
    }
}

void DrelAudioParameter::sliderDragEnded (juce::Slider*)
{
    endOpenGesture();
}

void DrelAudioParameter::sliderValueChanged (juce::Slider* slider)
{
    if (! updatingControls.load() && slider != nullptr)
    {
        // The slider reads in the ranged unit, the same unit as getControlValue.
        const auto v = normalise ((float) slider->getValue());

        // A change that leaves the value as it was tells the host nothing.
        if (v != getValue())
        {
            setValue (v);
            // setValue has already run the callbacks; this call tells the host and the other
            // parameter listeners.
            sendValueChangedMessageToListeners (v);
        }

        // Keeps the bubble's text and position current while the user drags.
        if (valueBubble != nullptr && valueBubble->targetSlider != nullptr)
        {
            valueBubble->text = getDisplayText();
            valueBubble->setPosition (valueBubble->targetSlider.getComponent(), 10);
            valueBubble->repaint();
        }
    }

    // Runs even for a guarded change, so the linked controls and the label follow this slider.
    triggerAsyncUpdate();
    updatingControls = false;
}

void DrelAudioParameter::buttonStateChanged (juce::Button*) {}

void DrelAudioParameter::buttonClicked (juce::Button* button)
{
    if (! updatingControls.load() && button != nullptr)
    {
        // A button knows only on and off, which map to the range's ends. Over 0..4, on gives 1.0.
        const auto v = normalise (button->getToggleState() ? 1.0f : 0.0f);

        if (v != getValue())
        {
            setValue (v);
            sendValueChangedMessageToListeners (v);
        }
    }

    updatingControls = false;
}

void DrelAudioParameter::comboBoxChanged (juce::ComboBox* comboBox)
{
    if (! updatingControls.load() && comboBox != nullptr)
    {
        const auto id = comboBox->getSelectedId();
        // With ids starting at one, id 3 stands for ranged 2, which is 0.5 over a range of 0..4.
        const auto v = normalise ((float) (comboIdsStartAtOne ? id - 1 : id));

        if (v != getValue())
        {
            // A combo change brings its own gesture unless a slider drag already holds one open.
            const bool ownGesture = ! gestureOpen;

            if (ownGesture)
                beginChangeGesture();

            setValue (v);
            sendValueChangedMessageToListeners (v);

            if (ownGesture)
                endChangeGesture();
        }
    }

    updatingControls = false;
}

// The parameter's value is not a juce::Value; nothing reaches this.
void DrelAudioParameter::valueChanged (juce::Value&) {}

//==============================================================================
void DrelAudioParameter::bind (juce::ComboBox* comboBox, bool asyncUpdates)
{
    if (comboBox == nullptr)
        return;

    // The flag belongs to the parameter, not to the box: it also decides whether setValue marks a
    // refresh.
    asyncControlUpdates = asyncUpdates;
    boundComboBox = comboBox;
    comboBox->setName (name);

    if (asyncUpdates)
    {
        // The mouse listener lets the box open the popup menu on a right click.
        comboBox->addMouseListener (this, false);
        // Told to the box's other listeners at once, before this parameter listens: opening an
        // editor sends the host nothing.
        comboBox->setSelectedId (getComboIdFor (getControlValue()), juce::sendNotificationSync);
    }

    comboBox->addListener (this);
}

void DrelAudioParameter::bindLinked (juce::ComboBox* comboBox)
{
    if (comboBox == nullptr)
        return;

    // A linked box always listens for the mouse and is synced at once, whatever the bound box's
    // mode.
    linkedComboBox = comboBox;
    comboBox->setName (name);
    comboBox->addMouseListener (this, false);
    comboBox->setSelectedId (getComboIdFor (getControlValue()), juce::sendNotificationSync);
    comboBox->addListener (this);
}

void DrelAudioParameter::unBind()
{
    valueLabel = nullptr;

    // The extra mouse sources are detached first; those already deleted are skipped.
    for (auto& source : mouseSources)
        if (source != nullptr)
            source->removeMouseListener (this);

    mouseSources.clear();

    // The gesture must be closed here, because once the slider pointers are cleared no drag end
    // can close it.
    endOpenGesture();

    // Generic, so one body serves each SafePointer type. Each pointer is cleared even when its
    // control has already gone.
    const auto detach = [this] (auto& control)
    {
        if (control != nullptr)
        {
            control->removeListener (this);
            control->removeMouseListener (this);
        }

        control = nullptr;
    };

    detach (boundSlider);
    detach (linkedSlider);
    detach (boundButton);
    detach (linkedButton);
    detach (boundComboBox);
    detach (linkedComboBox);

    // The bubble points at a control that is going; no mouse exit will reach it any more.
    valueBubble.reset();
    // With no bound slider left, the flag drops and the "Disabled" text goes with it.
    updateDisabledFlag();
}

//==============================================================================
juce::String DrelAudioParameter::getDisplayText() const
{
    // A combo box shows its item text; every other control shows the value text.
    return name + ": " + (boundComboBox != nullptr ? boundComboBox->getText() : getText (getValue(), 1024));
}

void DrelAudioParameter::mouseEnter (const juce::MouseEvent& e)
{
    if (! showValueBubble)
        return;

    // A bound slider is preferred. The bubble shows only for the slider the mouse actually
    // entered, and only while that slider is enabled.
    auto* slider = boundSlider != nullptr ? boundSlider.getComponent() : linkedSlider.getComponent();

    if (slider == nullptr || e.eventComponent != slider || ! slider->isEnabled())
        return;

    // Replaces any earlier bubble, which is destroyed and so leaves its parent.
    valueBubble = std::make_unique<PopupDisplayComponent> (*slider);

    // The bubble goes into the top-level component's first child. When that has no children, it
    // stays outside any hierarchy.
    if (auto* top = slider->getTopLevelComponent(); top != nullptr && top->getNumChildComponents() > 0)
        top->getChildComponent (0)->addChildComponent (valueBubble.get());

    valueBubble->text = getDisplayText();
    valueBubble->setPosition (slider, 10);
    valueBubble->repaint();
    valueBubble->setVisible (true);
}

void DrelAudioParameter::mouseExit (const juce::MouseEvent&)
{
    // Only a bubble shown over a bound slider is removed here. One over a linked slider lasts
    // until the next mouseEnter or unBind.
    if (boundSlider != nullptr)
        valueBubble.reset();
}

void DrelAudioParameter::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        // With the menu disabled, a popup click does nothing at all, and no double-click check
        // follows.
        if (! popupMenuEnabled)
            return;

        openPopupMenu (e.eventComponent, [this] (int result)
        {
            if (result > 0)
                callListenersLastToFirst (listeners, [this, result] (Listener& l) { l.popupMenuResult (*this, result); });

            if (boundSlider != nullptr)
                valueBubble.reset();
        });

        return;
    }

    if (e.getNumberOfClicks() == 2)
    {
        // An ordinary slider change: it reaches the host later, without a gesture.
        const auto defaultControlValue = (double) range.convertFrom0to1 (defaultValue);

        // The asynchronous notification brings the change back through sliderValueChanged, which
        // stores it and tells the host.
        if (boundSlider != nullptr)
            boundSlider->setValue (defaultControlValue, juce::sendNotificationAsync);

        if (linkedSlider != nullptr)
            linkedSlider->setValue (defaultControlValue, juce::dontSendNotification);
    }
}

//==============================================================================
// The menu's id layout: 1 and 2 are the MIDI entries, then (with a matrix) an enable and a
// disable id per row that modulates this parameter, the add ids (one per source), the remove ids
// (one per such row) and the remove-all id.
struct DrelAudioParameter::MenuLayout
{
    // These defaults hold only while no matrix is set; buildPopupMenu replaces them once it finds
    // one.
    ModulationMatrixState* matrix = nullptr;
    std::vector<int> ownRows;
    int firstAddId = 10000;
    int firstRemoveId = 3000;
    int removeAllId = 2000;
};

juce::PopupMenu DrelAudioParameter::buildPopupMenu (juce::Component* target, MenuLayout& layout) const
{
    juce::PopupMenu menu;

    if (target != nullptr)
        menu.setLookAndFeel (&target->getLookAndFeel());

    menu.addSectionHeader ("Options");
    menu.addItem (1, "Midi Learn", true, false);
    menu.addItem (2, "Midi Unlearn", midiController != -1, false);

    auto* m = modulationMatrix;
    layout.matrix = m;

    if (m == nullptr)
        return menu;

    // Only rows that lie within both numRows and the row array are scanned.
    for (int i = 0; i < juce::jmin (m->numRows, m->rows.size()); ++i)
        if (m->rows.getUnchecked (i)->dest == modulationIndex)
            layout.ownRows.push_back (i);

    menu.addSeparator();

    for (size_t k = 0; k < layout.ownRows.size(); ++k)
    {
        const auto& row = *m->rows.getUnchecked (layout.ownRows[k]);

        if (k == 0)
            menu.addSectionHeader ("Modulation Sources");

        juce::PopupMenu rowMenu;
        // Each own row k takes a pair of ids. With two rows, these are 3 and 4, then 5 and 6.
        rowMenu.addItem (3 + 2 * (int) k, "Enable", true, row.enabled);
        rowMenu.addItem (4 + 2 * (int) k, "Disable", true, ! row.enabled);
        menu.addSubMenu (row.sourceName, rowMenu);

        if (k + 1 == layout.ownRows.size())
            menu.addSeparator();
    }

    const auto numOwnRows = (int) layout.ownRows.size();
    layout.firstAddId = 3 + 2 * numOwnRows;

    juce::PopupMenu addMenu;
    const auto numSources = m->sourceNames != nullptr ? m->sourceNames->size() : 0;

    // Source 0 has no entry. Source s takes id firstAddId + s - 1.
    for (int source = 1; source < numSources; ++source)
        addMenu.addItem (layout.firstAddId + source - 1, (*m->sourceNames)[source]);

    menu.addSubMenu ("Add Modulation Source", addMenu, true);
    // Worked example: two own rows and five sources give add ids 7..10, remove ids 11 and 12, and
    // remove-all 13.
    layout.firstRemoveId = layout.firstAddId + juce::jmax (0, numSources - 1);

    juce::PopupMenu removeMenu;

    for (int k = 0; k < numOwnRows; ++k)
        removeMenu.addItem (layout.firstRemoveId + k, m->rows.getUnchecked (layout.ownRows[(size_t) k])->sourceName);

    menu.addSubMenu ("Remove Modulation Source", removeMenu, numOwnRows > 0);
    layout.removeAllId = layout.firstRemoveId + numOwnRows;
    menu.addItem (layout.removeAllId, "Remove All Modulation Sources", numOwnRows > 0, false);

    return menu;
}

namespace
{
bool isMatrixRow (const ModulationMatrixState& m, int row)
{
    return row >= 0 && row < m.numRows && row < m.rows.size();
}

// Rows below 36 are a source's own rows and keep their source; any other row is cleared.
void removeDestination (ModulationMatrixState& m, int row)
{
    if (! isMatrixRow (m, row))
        return;

    // Rows 0..35 keep their source and lose only their destination. A reserve row is cleared
    // whole.
    if (row <= 35)
        m.setDestinationForRow (row, "---");
    else
        m.setRow (row, 0, 0, "---", "---");
}

// The first free row for a source: one of its own four, else one of the shared reserve 36..47.
int findFreeRowForSource (const ModulationMatrixState& m, int source)
{
    auto isFree = [&m] (int row) { return isMatrixRow (m, row) && m.rows.getUnchecked (row)->dest == 0; };

    int first = -1;

    // Source 1 owns rows 0..3 and source 9 owns 32..35. Source 10 owns 48..51 and source 17 owns
    // 76..79.
    if (source >= 1 && source <= 9)
        first = 4 * (source - 1);
    else if (source >= 10 && source <= 17)
        first = 4 * source + 8;

    if (first >= 0)
        for (int row = first; row < first + 4; ++row)
            if (isFree (row))
                return row;

    // A source outside 1..17, or one whose own rows are all taken, falls back to the shared rows.
    for (int row = 36; row <= 47; ++row)
        if (isFree (row))
            return row;

    return -1;
}
} // namespace

int DrelAudioParameter::applyPopupMenuResult (int result, const MenuLayout& layout)
{
    auto* m = layout.matrix;

    // The matrix entries only mean something for the matrix the menu was built from.
    if (m == nullptr || m != modulationMatrix || result < 3)
        return result;

    const auto numOwnRows = (int) layout.ownRows.size();
    // Rows are addressed by their own index field, not by their position in the array.
    auto ownRowIndex = [&] (int k) { return m->rows.getUnchecked (layout.ownRows[(size_t) k])->index; };

    if (result < layout.firstAddId)
    {
        // Result 6 gives k = 1 and an odd offset, so it disables the second own row.
        const auto k = (result - 3) / 2;
        const bool enable = (result - 3) % 2 == 0;

        if (k < numOwnRows && isMatrixRow (*m, ownRowIndex (k)))
            m->setRowEnabled (ownRowIndex (k), enable);
    }
    else if (result == layout.removeAllId)
    {
        for (int k = 0; k < numOwnRows; ++k)
            removeDestination (*m, ownRowIndex (k));
    }
    else if (result < layout.firstRemoveId)
    {
        // With firstAddId 7, result 9 means source 3.
        const auto source = result - layout.firstAddId + 1;
        const auto row = findFreeRowForSource (*m, source);

        // 0 tells the caller that nothing was added.
        if (row < 0)
            return 0;

        m->setRow (row, source, modulationIndex, (*m->sourceNames)[source], (*m->destNames)[modulationIndex]);
    }
    else if (result < layout.removeAllId)
    {
        removeDestination (*m, ownRowIndex (result - layout.firstRemoveId));
    }

    return result;
}

void DrelAudioParameter::openPopupMenu (juce::Component* target, std::function<void (int)> onResult)
{
    // Shared, so the layout outlives this call and lasts until the chosen callback runs.
    auto layout = std::make_shared<MenuLayout>();
    auto menu = buildPopupMenu (target, *layout);

    // Checked in the callback, which can fire after this parameter or its target is gone.
    juce::WeakReference<DrelAudioParameter> self (this);
    juce::Component::SafePointer<juce::Component> safeTarget (target);
    const bool hadTarget = target != nullptr;

    auto chosen = [self, safeTarget, hadTarget, layout, onResult = std::move (onResult)] (int result)
    {
        // The editor may have closed while the menu was open.
        if (self == nullptr || (hadTarget && safeTarget == nullptr))
            return;

        const auto applied = self->applyPopupMenuResult (result, *layout);

        if (onResult != nullptr)
            onResult (applied);
    };

    // A presenter replaces the framework's own menu display. It must still call back, with 0 on
    // dismissal.
    if (menuPresenter != nullptr)
        menuPresenter (menu, target, std::move (chosen));
    else
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target), std::move (chosen));
}
} // namespace morvane
