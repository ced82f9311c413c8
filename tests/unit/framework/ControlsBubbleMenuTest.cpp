/*
 * Checks three things: the value bubble shown while the pointer is over a bound knob, the
 * right-click menu a parameter builds, and how the menu's answers reach parameter listeners and
 * the modulation matrix. MenuAnswer replaces the parameter's menuPresenter, so no real popup
 * opens; it keeps the built menu and the completion callback, and a test answers later with
 * choose. describe flattens a menu into text lines, so whole menus compare as vectors. Matrix
 * tests wire a parameter to a ModulationMatrixState as destination 1 and record which rows the
 * matrix reports as changed.
 */
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "DrelComboBox.h"
#include "Knob.h"
#include "StateSections.h"

using namespace morvane;
using vtest::ControlsState;

namespace
{
// An editor-like tree: a window whose first child is the panel that holds the knob.
struct Panel
{
    Panel()
    {
        // The knob sits well inside the 400 by 300 window, leaving room for a bubble beside it.
        window.setBounds (0, 0, 400, 300);
        window.addAndMakeVisible (panel);
        panel.setBounds (window.getLocalBounds());
        panel.addAndMakeVisible (knob);
        knob.setBounds (150, 100, 60, 60);
    }

    juce::Component window, panel;
    Knob knob;
};

// Stands in for the user answering the menu: keeps what was shown and answers on request.
struct MenuAnswer
{
    explicit MenuAnswer (DrelAudioParameter& p)
    {
        // The presenter is stored on the parameter and captures this, so a MenuAnswer must outlive
        // any menu the parameter opens.
        p.menuPresenter = [this] (const juce::PopupMenu& m, juce::Component* target, std::function<void (int)> done)
        {
            menu = m;
            shownAt = target;
            answer = std::move (done);
            ++shown;
        };
    }

    // Takes the stored callback and leaves it empty before calling it, so each shown menu is
    // answered once.
    void choose (int id) { std::exchange (answer, nullptr) (id); }

    juce::PopupMenu menu;
    juce::Component* shownAt = nullptr;
    std::function<void (int)> answer;
    int shown = 0;
};

// The menu as lines: "# header", "---", "Title >" with its items indented, "id Text" with
// " (disabled)" and " (ticked)".
void describe (const juce::PopupMenu& menu, std::vector<std::string>& lines, const std::string& indent = {})
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Headers, separators and submenus are tested before plain items, since a submenu entry
        // also carries text.
        if (item.isSectionHeader)
            lines.push_back (indent + "# " + item.text.toStdString());
        else if (item.isSeparator)
            lines.push_back (indent + "---");
        else if (item.subMenu != nullptr)
        {
            lines.push_back (indent + item.text.toStdString() + " >" + (item.isEnabled ? "" : " (disabled)"));
            // A submenu's items follow its title, indented two more spaces.
            describe (*item.subMenu, lines, indent + "  ");
        }
        else
            lines.push_back (indent + std::to_string (item.itemID) + " " + item.text.toStdString()
                             + (item.isEnabled ? "" : " (disabled)") + (item.isTicked ? " (ticked)" : ""));
    }
}

std::vector<std::string> describe (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;
    describe (menu, lines);
    return lines;
}

struct ResultRecorder : DrelAudioParameter::Listener
{
    void parameterChanged (DrelAudioParameter&) override {}
    void popupMenuResult (DrelAudioParameter&, int result) override { results.push_back (result); }
    std::vector<int> results;
};

// The rows the matrix reported, each once per change however many notices it sent.
struct RowRecorder : ModulationMatrixState::Listener
{
    void matrixRowSourceChanged (int row) override { note (row); }
    void matrixRowDestinationChanged (int row) override { note (row); }
    void matrixRowChanged (int row) override { note (row); }
    void note (int row)
    {
        // Consecutive notices for the same row count once, so notices for rows 0, 0 and 40 record
        // 0 and 40.
        if (rows.empty() || rows.back() != row)
            rows.push_back (row);
    }
    std::vector<int> rows;
};

// "Level" as destination 1 of a matrix of 80 rows.
struct MatrixSetUp
{
    // The test supplies the sources; destinations "---" and "Level" put Level at index 1, across
    // 80 rows.
    explicit MatrixSetUp (const juce::StringArray& sources)
        : matrix (s.processor, sources, { "---", "Level" }, 80)
    {
        level.modulationMatrix = &matrix;
        level.modulationIndex = 1;
    }

    ControlsState s;
    ModulationMatrixState matrix;
    DrelAudioParameter& level { s.parameter ("dmix") };
};

// With no MIDI controller assigned, Unlearn is disabled and the menu holds only the options
// section.
const std::vector<std::string> optionsOnly { "# Options", "1 Midi Learn", "2 Midi Unlearn (disabled)" };
} // namespace

TEST (ControlsBubble, FollowsTheKnobWhileThePointerIsOverIt)
{
    ControlsState s;
    auto& feedback = s.add (new PercentParameter ("fb", "Feedback", 0.5f, 0.0f, 0.8f, 0.0f, 1.0f));
    Panel ui;
    ui.window.setLookAndFeel (&s.lookAndFeel);
    s.state().bind ("fb", &ui.knob, true);

    // Pointer events from anything but the bound knob make no bubble.
    feedback.mouseEnter (vtest::mouseEvent (ui.panel, { 10, 10 }, {}));
    EXPECT_EQ (feedback.valueBubble, nullptr);

    feedback.mouseEnter (vtest::mouseEvent (ui.knob, { 30, 30 }, {}));
    ASSERT_NE (feedback.valueBubble, nullptr);
    auto* bubble = feedback.valueBubble.get();
    // The text is the parameter's name and formatted value.
    EXPECT_EQ (bubble->text, "Feedback: 62.5%");
    // The bubble is added to the panel, the knob's parent, beside the knob and not over it.
    EXPECT_EQ (bubble->getParentComponent(), &ui.panel);
    EXPECT_TRUE (bubble->isVisible());
    EXPECT_EQ (bubble->targetSlider.getComponent(), &ui.knob);
    EXPECT_FALSE (bubble->getBounds().intersects (ui.knob.getBounds()));

    int w = 0, h = 0;
    bubble->getContentSize (w, h);
    // Width is the text width rounded up plus 12 pixels; height is 1.5 times the font height.
    EXPECT_EQ (w, (int) std::ceil (bubble->font.getStringWidthFloat (bubble->text)) + 12);
    EXPECT_EQ (h, (int) (bubble->font.getHeight() * 1.5f));

    // Moving the knob to 0.4 rewrites the text at once, to 50.0%.
    ui.knob.setValue (0.4, juce::sendNotificationSync);
    EXPECT_EQ (bubble->text, "Feedback: 50.0%");

    feedback.mouseExit (vtest::mouseEvent (ui.knob, { 30, 30 }, {}));
    // Leaving the knob removes the bubble.
    EXPECT_EQ (feedback.valueBubble, nullptr);

    // A disabled parent disables the knob, and then no bubble appears.
    ui.panel.setEnabled (false);
    feedback.mouseEnter (vtest::mouseEvent (ui.knob, { 30, 30 }, {}));
    EXPECT_EQ (feedback.valueBubble, nullptr);

    // Clears the look-and-feel set above before the window goes.
    ui.window.setLookAndFeel (nullptr);
}

TEST (ControlsBubble, TextOfAComboBoundParameterIsTheBoxText)
{
    ControlsState s;
    DrelComboBox box;
    for (int id = 1; id <= 19; ++id)
        box.addItem ("note " + juce::String (id), id);
    s.parameter ("dspe").comboIdsStartAtOne = true;
    s.state().bind ("dspe", &box, true);
    // Index 12 selects id 13, so the text is the box's "note 13" rather than a number.
    EXPECT_EQ (s.parameter ("dspe").getDisplayText(), "Rate: note 13");
}

TEST (ControlsMenu, OptionsAndMidiEntriesReachTheListenersAndRemoveTheBubble)
{
    ControlsState s;
    auto& level = s.parameter ("dmix");
    Panel ui;
    s.state().bind ("dmix", &ui.knob, true);
    MenuAnswer menu (level);
    ResultRecorder recorder;
    level.listeners.add (&recorder);
    const auto value = level.getValue();

    struct Case
    {
        int midiController;
        bool menuEnabled;
        int answer;
        std::vector<std::string> expectedMenu;
        std::vector<int> expectedResults;
    };

    // Answers 1 and 2 reach the listeners. 0 means dismissed and reaches none. A disabled menu
    // never shows, and then the bubble stays.
    const Case cases[] = {
        { -1, true, 1, optionsOnly, { 1 } },
        { 3, true, 2, { "# Options", "1 Midi Learn", "2 Midi Unlearn" }, { 2 } },
        { -1, true, 0, optionsOnly, {} }, // dismissed
        { -1, false, 0, {}, {} },         // no menu, and the bubble stays
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer);
        // A controller number of -1 leaves Unlearn disabled, while 3 enables it.
        level.midiController = c.midiController;
        level.popupMenuEnabled = c.menuEnabled;
        recorder.results.clear();
        menu.shown = 0;

        level.mouseEnter (vtest::mouseEvent (ui.knob, { 30, 30 }, {}));
        ASSERT_NE (level.valueBubble, nullptr);
        // Both the knob and the parameter receive the same right click.
        ui.knob.mouseDown (vtest::mouseEvent (ui.knob, { 30, 30 }, vtest::rightButton));
        level.mouseDown (vtest::mouseEvent (ui.knob, { 30, 30 }, vtest::rightButton));

        EXPECT_EQ (menu.shown, c.menuEnabled ? 1 : 0);
        if (c.menuEnabled)
        {
            EXPECT_EQ (menu.shownAt, &ui.knob);
            EXPECT_EQ (describe (menu.menu), c.expectedMenu);
            menu.choose (c.answer);
        }

        EXPECT_EQ (recorder.results, c.expectedResults);
        // Showing the menu removes the bubble.
        EXPECT_EQ (level.valueBubble != nullptr, ! c.menuEnabled);
        // No menu answer changes the parameter's value.
        EXPECT_EQ (level.getValue(), value);
        // Cleared so that the next case starts without a bubble.
        level.valueBubble.reset();
    }

    level.listeners.removeFirstMatchingValue (&recorder);
}

TEST (ControlsMenu, ModulationEntriesEditTheRowsOfThisDestination)
{
    // Ids 3 to 6 enable or disable each source already driving Level. Ids 7 to 9 add any source,
    // 10 and 11 remove the two in use, and 12 removes all.
    const std::vector<std::string> withTwoRows {
        "# Options", "1 Midi Learn", "2 Midi Unlearn (disabled)", "---",
        "# Modulation Sources",
        "LFO 1 >", "  3 Enable (ticked)", "  4 Disable",
        "LFO 2 >", "  5 Enable (ticked)", "  6 Disable",
        "---",
        "Add Modulation Source >", "  7 LFO 1", "  8 LFO 2", "  9 Env",
        "Remove Modulation Source >", "  10 LFO 1", "  11 LFO 2",
        "12 Remove All Modulation Sources",
    };

    struct Case
    {
        const char* what;
        int answer, expectedResult;
        std::function<void (ModulationMatrixState&)> check;
        std::vector<int> expectedRowNotices;
    };

    // Expected rows: Env's first free row is 8, and LFO 1, whose rows 0 to 3 are all taken, lands
    // in reserve row 36.
    const Case cases[] = {
        { "disable the first source", 4, 4, [] (ModulationMatrixState& m)
          {
              // Disabling keeps the row's destination.
              EXPECT_FALSE (m.rows[0]->enabled);
              EXPECT_EQ (m.rows[0]->dest, 1);
          }, { 0 } },
        { "remove all: an own row keeps its source, a reserve row is cleared", 12, 12, [] (ModulationMatrixState& m)
          {
              EXPECT_EQ (m.rows[0]->source, 1);
              EXPECT_EQ (m.rows[0]->dest, 0);
              EXPECT_EQ (m.rows[40]->source, 0);
              // A cleared reserve row gets back the "---" source name.
              EXPECT_EQ (m.rows[40]->sourceName, "---");
          }, { 0, 40 } },
        { "remove the second source", 11, 11, [] (ModulationMatrixState& m)
          {
              EXPECT_EQ (m.rows[0]->dest, 1);
              EXPECT_EQ (m.rows[40]->dest, 0);
          }, { 40 } },
        { "add the third source into its own rows", 9, 9, [] (ModulationMatrixState& m)
          {
              EXPECT_EQ (m.rows[8]->source, 3);
              EXPECT_EQ (m.rows[8]->dest, 1);
              EXPECT_EQ (m.rows[8]->destName, "Level");
          }, { 8 } },
        { "add the first source into the reserve", 7, 7, [] (ModulationMatrixState& m)
          {
              EXPECT_EQ (m.rows[36]->source, 1);
              EXPECT_EQ (m.rows[36]->sourceName, "LFO 1");
          }, { 36 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Every case starts from a fresh matrix, so the edits do not accumulate.
        MatrixSetUp m ({ "---", "LFO 1", "LFO 2", "Env" });
        auto& matrix = m.matrix;
        auto& level = m.level;
        // Row 0 puts LFO 1 in its own rows; row 40 puts LFO 2 in the reserve.
        matrix.setRow (0, 1, 1, "LFO 1", "Level");
        matrix.setRow (40, 2, 1, "LFO 2", "Level");
        // The first source's own rows are all taken (by another destination).
        for (int row = 1; row < 4; ++row)
            matrix.setRow (row, 1, 2, "LFO 1", "Other");

        MenuAnswer menu (level);
        RowRecorder rows;
        matrix.listeners.add (&rows);

        int result = -1;
        // Opened with no target; the callback receives the chosen id.
        level.openPopupMenu (nullptr, [&result] (int r) { result = r; });
        EXPECT_EQ (describe (menu.menu), withTwoRows);
        menu.choose (c.answer);

        EXPECT_EQ (result, c.expectedResult);
        c.check (matrix);
        EXPECT_EQ (rows.rows, c.expectedRowNotices);
        // rows is destroyed before m at the end of each iteration, so the matrix's listener list
        // is cleared first.
        matrix.listeners.clear();
    }
}

TEST (ControlsMenu, WithoutOwnRowsOrFreeRowsNothingIsRemovedOrAdded)
{
    MatrixSetUp m ({ "---", "LFO 1" });
    auto& matrix = m.matrix;
    auto& level = m.level;
    // All 48 rows that LFO 1 could take point at destination 2, and none at Level.
    for (int row = 0; row < 48; ++row)
        matrix.setRow (row, 1, 2, "LFO 1", "Other");

    MenuAnswer menu (level);
    ResultRecorder recorder;
    level.listeners.add (&recorder);
    Knob knob;
    m.s.state().bind ("dmix", &knob, true);

    level.mouseDown (vtest::mouseEvent (knob, { 30, 30 }, vtest::rightButton));
    // No source drives Level, so there is no sources section and removing is disabled; adding LFO
    // 1 is still offered.
    EXPECT_EQ (describe (menu.menu), (std::vector<std::string> {
        "# Options", "1 Midi Learn", "2 Midi Unlearn (disabled)", "---",
        "Add Modulation Source >", "  3 LFO 1",
        "Remove Modulation Source > (disabled)",
        "4 Remove All Modulation Sources (disabled)" }));

    // Every row LFO 1 could take is in use: nothing changes and the listeners hear nothing.
    menu.choose (3);
    // The add fails quietly: no listener result and no row changes.
    EXPECT_TRUE (recorder.results.empty());
    for (int row = 0; row < 48; ++row)
        EXPECT_EQ (matrix.rows[row]->dest, 2);

    level.listeners.removeFirstMatchingValue (&recorder);
}

TEST (ControlsMenu, AnAnswerAfterTheControlOrParameterHasGoneDoesNothing)
{
    ControlsState s;
    auto& level = s.parameter ("dmix");
    MenuAnswer menu (level);
    ResultRecorder recorder;
    level.listeners.add (&recorder);

    auto knob = std::make_unique<Knob>();
    s.state().bind ("dmix", knob.get(), true);
    level.mouseDown (vtest::mouseEvent (*knob, { 30, 30 }, vtest::rightButton));
    // Unbinding and deleting the knob while the menu is open must turn the later answer into a
    // no-op.
    level.unBind();
    knob.reset();
    menu.choose (1);
    EXPECT_TRUE (recorder.results.empty());
    level.listeners.removeFirstMatchingValue (&recorder);

    auto loose = std::make_unique<DrelAudioParameter> ("x", "X", 0.0f, 0.0f, 1.0f, 0.0f, 1.0f);
    MenuAnswer looseMenu (*loose);
    bool answered = false;
    loose->openPopupMenu (nullptr, [&answered] (int) { answered = true; });
    // The parameter itself is deleted with its menu open; the answer then never reaches the
    // callback.
    loose.reset();
    looseMenu.choose (1);
    EXPECT_FALSE (answered);
}

TEST (ControlsMenu, DoubleClickReturnsTheKnobToTheDefaultWithoutAGesture)
{
    ControlsState s;
    auto& level = s.add (new DecibelsParameter ("lvl", "Level", -3.0f, -24.0f, 3.0f, 0.0f, 1.0f));
    level.setValue (0.2f);
    Panel ui;
    s.state().bind ("lvl", &ui.knob, true);
    vtest::HostRecorder host (level);

    // A click count of 2 with the left button is a double-click.
    level.mouseDown (vtest::mouseEvent (ui.knob, { 30, 30 }, juce::ModifierKeys::leftButtonModifier, 2));
    ASSERT_TRUE (s.settle());

    EXPECT_FLOAT_EQ (level.getValue(), level.getDefaultValue());
    // The knob shows the default, -3, in its own units.
    EXPECT_NEAR (ui.knob.getValue(), -3.0, 1.0e-5);
    // The reset reports one value, the default to four decimals, with no begin or end.
    EXPECT_EQ (host.take(), std::vector<std::string> { "value " + juce::String (level.getDefaultValue(), 4).toStdString() });
}
