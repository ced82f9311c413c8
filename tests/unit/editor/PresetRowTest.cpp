// The panel's preset row: previous and next, the preset menu, INIT and SAVE, with the menu and
// the dialogs answered by the test, and what the host hears of each.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"

#include "PresetBrowsing.h"
#include "SarrowDefaultLookAndFeel.h"
#include "InputShapes.h"
#include "SpecialFiles.h"
#include "XmlText.h"

#include <map>
#include <tuple>
#include <optional>
#include <set>
#include <vector>

namespace
{
// The number of built-in presets ahead of the files. An index below 10 is a built-in, and an index
// i at 10 or above is presetFiles[i - builtIns]. Menu ids are index + 1, so id 6 is index 5.
constexpr int builtIns = 10;

// What the host knows of the parameters: the values it had at the start, then every value the
// plug-in told it, and the gestures.
struct HostView : juce::AudioProcessorListener
{
    // reset runs before addListener, so values start as a snapshot of the plug-in's parameters and
    // inStep then compares only against what the host has been told since.
    explicit HostView (juce::AudioProcessor& p) : processor (p)
    {
        reset();
        processor.addListener (this);
    }

    ~HostView() override { processor.removeListener (this); }

    // Called between steps so that a test counts only the notifications from the action under
    // test. Gesture begins and ends both add to gestures, so one complete gesture adds 2.
    void reset()
    {
        values.clear();
        for (auto* parameter : processor.getParameters())
            values.push_back (parameter->getValue());
        told.clear();
        gestures = 0;
    }

    // Keeps the last value told per index and logs the index each time. An index told twice
    // appears twice in told, which is why tests compare it as a multiset.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[(size_t) index] = value;
        told.push_back (index);
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

    // The host's values are the plug-in's.
    ::testing::AssertionResult inStep() const
    {
        // Stops at the first parameter whose last told value differs from its current value and
        // names it. For example, a parameter changed without telling the host leaves its old value
        // here.
        const auto& parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (values[(size_t) i] != parameters[i]->getValue())
                return ::testing::AssertionFailure() << parameters[i]->getName (64) << ": host " << values[(size_t) i]
                                                     << ", plug-in " << parameters[i]->getValue();
        return ::testing::AssertionSuccess();
    }

    // Held by reference: the processor must outlive this listener. In PresetRow this holds because
    // host is a member of the derived class, and the instance belongs to the base, which is
    // destroyed later.
    juce::AudioProcessor& processor;
    std::vector<float> values;
    // Indices in the order they were told, duplicates included.
    std::vector<int> told;
    int gestures = 0;
};

// A processor and its panel, with the menu and dialogs held for the test to answer.
struct PresetRow : etest::BoundPanel
{
    // Each prompt is stored with its callback instead of being shown, so a test can inspect what
    // was asked and answer later, or not at all.
    struct MenuAsked
    {
        juce::PopupMenu menu;
        juce::PopupMenu::Options options;
        std::function<void (int)> answer;
    };

    struct FileAsked
    {
        MainUI::SaveDialog dialog;
        std::function<void (const juce::File&)> answer;
    };

    struct ReplaceAsked
    {
        juce::File file;
        std::function<void (bool)> answer;
    };

    struct Told
    {
        juce::String title, message;
    };

    // Installs the recorders after the base constructor has bound the panel, so every click from
    // here on is captured rather than shown.
    PresetRow()
    {
        panel->prompts.showMenu = [this] (const juce::PopupMenu& m, const juce::PopupMenu::Options& o, std::function<void (int)> a)
        {
            menus.push_back ({ m, o, std::move (a) });
        };
        panel->prompts.chooseFile = [this] (const MainUI::SaveDialog& d, std::function<void (const juce::File&)> a)
        {
            files.push_back ({ d, std::move (a) });
        };
        panel->prompts.confirmReplace = [this] (const juce::File& f, std::function<void (bool)> a)
        {
            replaces.push_back ({ f, std::move (a) });
        };
        panel->prompts.tellNotSaved = [this] (const juce::String& title, const juce::String& message)
        {
            told.push_back ({ title, message });
        };
    }

    morvane::PluginState& state() { return instance->pluginState; }
    juce::File presetsFolder() { return state().presetsFolder; }

    // A click arrives as a posted message; the menu and dialogs it opens are asked at once.
    void click (juce::Button& button)
    {
        button.triggerClick();
        // A fatal assertion inside a void helper returns only from click, not from the test, but a
        // timeout is still reported as a failure.
        ASSERT_TRUE (vtest::waitForPostedMessages());
    }

    // A preset file whose "Level" is level, and the list read again.
    juce::File addPresetFile (const juce::String& relativePath, float level)
    {
        // Writes a minimal preset document whose dmix attribute holds the level; level() is
        // compared with it after a load.
        const auto file = presetsFolder().getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (vtest::replaceWithText (file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PluginState preset=\"x\" bank=\"y\" "
                                           "PresetVersion=\"0\" dmix=\"" + juce::String (level) + "\"/>\r\n"));
        // Reads the list again so the row sees the new file at once.
        state().updatePresetList();
        return file;
    }

    // Clicks SAVE and answers the dialog with this file.
    void saveAs (const juce::File& chosen)
    {
        // Expects exactly one dialog from this click, answers it, and clears the record so the
        // next saveAs starts from an empty list.
        click (*panel->saveButton);
        ASSERT_EQ (files.size(), 1u);
        files.front().answer (chosen);
        files.clear();
    }

    juce::String shownName() const { return panel->presetNameButton->getButtonText(); }
    // The level is DELAY_MIX's normalized value, the one the dmix attribute written by
    // addPresetFile is checked against.
    float level() { return instance.param (DELAY_MIX).getValue(); }

    // Constructed after the base has bound the panel, so its starting values already include
    // anything binding changed.
    HostView host { *instance };
    std::vector<MenuAsked> menus;
    std::vector<FileAsked> files;
    std::vector<ReplaceAsked> replaces;
    std::vector<Told> told;
};

// The preset identity a failed or refused action must leave alone.
struct Identity
{
    // Snapshots every field that says which preset is current, the file list included, so == can
    // show that a refused action left each one unchanged.
    explicit Identity (morvane::PluginState& s)
        : index (s.currentPresetIndex), file (s.currentPresetFile), name (s.presetName), bank (s.bankName), list (s.presetFiles) {}

    bool operator== (const Identity& o) const
    {
        return index == o.index && file == o.file && name == o.name && bank == o.bank && list == o.list;
    }

    int index;
    juce::File file;
    juce::String name, bank;
    juce::Array<juce::File> list;
};

// Lists every file and folder below folder, recursively, as relative paths sorted
// case-sensitively, giving a value that can be compared before and after an action.
juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        names.add (f.getRelativePathFrom (folder));
    names.sort (false);
    return names;
}
} // namespace

// Each case builds a fresh row with a number of files, puts the index at from, and clicks next or
// previous. It then checks where the index lands and what was loaded. Indices 0 to 9 are built-ins
// and 10 onward are files, and stepping never wraps past either end.
TEST (PresetRow, PreviousAndNextStepThroughBuiltInsThenFilesWithoutWrapping)
{
    struct Case
    {
        int files;
        int from;
        int step;
        int index;             // afterwards
        const char* loaded;    // name shown after a load: a built-in, or "file N"; nullptr: nothing loaded
    };

    // Some traces: {3, 9, +1} moves from the last built-in to 10, the first file. {0, 9, +1} stays
    // at 9 because there is no file. {0, -1, -1} stays at -1, while next from -1 goes to the first
    // built-in.
    const Case cases[] = {
        { 0, -1, +1, 0, "Vocal I" },  { 0, -1, -1, -1, nullptr },       { 0, 0, -1, 0, nullptr },
        { 0, 0, +1, 1, "Vocal II" },  { 0, 9, +1, 9, nullptr },         { 0, 9, -1, 8, "Rainman" },
        { 3, 9, +1, 10, "file 0" },   { 3, 10, -1, 9, "Synth Loop" },   { 3, 12, +1, 12, nullptr },
        { 3, 12, -1, 11, "file 1" },  { 3, -1, +1, 0, "Vocal I" },
        // A position left behind by files that have gone: previous moves, but nothing is loaded.
        { 0, 15, -1, 14, nullptr },   { 0, 15, +1, 15, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.files) + " files, from " + juce::String (c.from) + (c.step > 0 ? " next" : " previous"));
        PresetRow row;
        auto& state = row.state();

        std::map<juce::String, float> levelOf;
        for (int i = 0; i < c.files; ++i)
        {
            // Levels of 0.125, 0.25 and 0.375 make each file's load recognizable. Files alternate
            // between the Bank0 and Bank1 folders.
            const auto level = 0.125f * (float) (i + 1);
            // Keyed by full path, so the level check does not depend on how the list orders the
            // files.
            levelOf[row.addPresetFile ("Bank" + juce::String (i % 2) + "/File" + juce::String (i) + ".vtrl", level).getFullPathName()] = level;
        }
        ASSERT_EQ (state.presetFiles.size(), c.files);

        // Set directly, without a load, so any change afterwards comes from the click. The reset
        // that follows also empties told.
        state.currentPresetIndex = c.from;
        state.presetName = "Before";
        row.host.reset();

        row.click (c.step > 0 ? *row.panel->nextPresetButton : *row.panel->prevPresetButton);

        EXPECT_EQ (state.currentPresetIndex, c.index);

        if (c.loaded == nullptr)
        {
            EXPECT_EQ (state.presetName, "Before");
            EXPECT_TRUE (row.host.told.empty());
        }
        else if (juce::String (c.loaded).startsWith ("file "))
        {
            // File positions come after the built-ins, so index 10 reads presetFiles[0].
            const auto& file = state.presetFiles[c.index - builtIns];
            EXPECT_EQ (state.currentPresetFile, file);
            EXPECT_EQ (state.presetName, file.getFileNameWithoutExtension());
            EXPECT_EQ (state.bankName, file.getParentDirectory().getFileName());
            EXPECT_EQ (row.level(), levelOf[file.getFullPathName()]);
        }
        else
        {
            EXPECT_EQ (state.presetName, juce::String (c.loaded));
        }

        EXPECT_EQ (row.shownName(), state.presetName);
        // A preset load is never reported to the host as a gesture, only as plain value changes.
        EXPECT_EQ (row.host.gestures, 0);
        EXPECT_TRUE (row.host.inStep());
    }
}

// Checks that a preset load tells the host, exactly once each, the parameters whose values
// changed, and that a state restore requested by the host tells it nothing.
TEST (PresetRow, LoadsTellTheHostEachChangedValueOnceAndHostRestoresStaySilent)
{
    PresetRow row;
    auto& state = row.state();

    // "Rainman" stores "Feedback" at 0.193 but its own left and right feedback: the master's copy
    // into them is never sent, only their final values.
    state.currentPresetIndex = 7;
    // Values before the load. Afterwards, each index whose value differs is expected exactly once
    // in told.
    std::vector<float> before;
    for (auto* p : state.parameters)
        before.push_back (p->getValue());

    row.click (*row.panel->nextPresetButton);
    ASSERT_EQ (state.presetName, "Rainman");

    std::multiset<int> expected;
    for (int i = 0; i < state.parameters.size(); ++i)
        if (state.parameters[i]->getValue() != before[(size_t) i])
            expected.insert (i);

    // A multiset comparison catches a value told twice, as well as a parameter told although it
    // ended unchanged.
    EXPECT_EQ (std::multiset<int> (row.host.told.begin(), row.host.told.end()), expected);
    EXPECT_EQ (expected.count (2) + expected.count (3), 2u); // left and right feedback
    EXPECT_EQ (row.host.gestures, 0);
    EXPECT_TRUE (row.host.inStep());

    // A restore the host asks for is not echoed back.
    juce::MemoryBlock blob;
    // The blob holds the Rainman state. Stepping back first changes values, so the restore really
    // has something to change.
    row.instance->getStateInformation (blob);
    row.click (*row.panel->prevPresetButton); // "Quarterback": the restore below changes values
    row.host.reset();
    // setStateInformation is the host's own call, and the values it changes must not come back as
    // notifications.
    row.instance->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (row.host.told.empty());
    EXPECT_EQ (row.host.gestures, 0);
}

TEST (PresetRow, InitSetsEveryDefaultAndTellsTheHostOfEachButKeepsThePreset)
{
    PresetRow row;
    auto& state = row.state();

    // Next from index 2 loads index 3, the built-in Mellow.
    state.currentPresetIndex = 2;
    row.click (*row.panel->nextPresetButton);
    ASSERT_EQ (state.presetName, "Mellow");
    const Identity mellow (state);
    row.host.reset();

    row.click (*row.panel->initButton);

    // The count is exact, so a parameter told twice or not told at all changes it. The loop below
    // checks that each value is its default.
    EXPECT_EQ (row.host.told.size(), 17u);
    EXPECT_EQ (row.host.gestures, 0);
    EXPECT_TRUE (row.host.inStep());
    for (auto* p : state.parameters)
        EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->identifier;

    EXPECT_EQ (row.shownName(), "Init");
    // INIT changes values but not which preset is current: index, file, name, bank and list all
    // still match Mellow, although the button shows Init.
    EXPECT_TRUE (Identity (state) == mellow);

    // The controls follow.
    ASSERT_TRUE (row.controlsCaughtUp());
    // The right time box shows its default, "1/4", once the refresh has run.
    EXPECT_EQ (row.panel->rightTimeBox->getText(), "1/4");

    // The menu still ticks the preset the values came from.
    row.click (*row.panel->presetNameButton);
    // The menu built for this click ticks by the state's presetName, which INIT left as Mellow.
    ASSERT_EQ (row.menus.size(), 1u);
    juce::PopupMenu::MenuItemIterator items (row.menus.front().menu);
    while (items.next())
        EXPECT_EQ (items.getItem().isTicked, items.getItem().text == "Mellow") << items.getItem().text;
}

TEST (PresetRow, MenuListsEveryPresetFlatTicksExactNamesAndLoadsTheChoice)
{
    PresetRow row;
    auto& state = row.state();
    // Two files that differ from each other only in case and folder. Only a name matching in case
    // is ticked.
    row.addPresetFile ("Keys/Mellow.vtrl", 0.125f);
    row.addPresetFile ("mellow.vtrl", 0.25f);
    row.addPresetFile ("Pads/Wide.vtrl", 0.375f);
    state.presetName = "Mellow";
    // presetName was set directly, so the button is refreshed from the state by hand.
    row.panel->showPresetName();

    row.click (*row.panel->presetNameButton);
    ASSERT_EQ (row.menus.size(), 1u);
    const auto& asked = row.menus.front();
    // The menu opens anchored to the preset name button.
    EXPECT_EQ (asked.options.getTargetComponent(), row.panel->presetNameButton.get());

    std::vector<int> ids, ticked;
    juce::StringArray texts;
    juce::PopupMenu::MenuItemIterator items (asked.menu);
    while (items.next())
    {
        const auto& item = items.getItem();
        ids.push_back (item.itemID);
        texts.add (item.text);
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.subMenu, nullptr);
        if (item.isTicked)
            ticked.push_back (item.itemID);
    }

    // 10 built-ins plus 3 files, numbered 1 to 13 in one flat list with no submenus.
    ASSERT_EQ (ids.size(), 13u);
    EXPECT_EQ (ids.front(), 1);
    EXPECT_EQ (ids.back(), 13);
    EXPECT_EQ (texts[5], "8Ball");
    // A file's id is builtIns + 1 + its position; for example, position 0 in presetFiles is id 11.
    const auto keysMellow = builtIns + 1 + state.presetFiles.indexOf (state.presetsFolder.getChildFile ("Keys/Mellow.vtrl"));
    // Id 4 is index 3, the built-in Mellow. The lower-case "mellow.vtrl" is not ticked.
    EXPECT_EQ (ticked, (std::vector<int> { 4, keysMellow }));
    // The ticked file is also the item the menu keeps in view.
    EXPECT_EQ (asked.options.getItemThatMustBeVisible(), keysMellow);

    // Dismissed: nothing changes, and the button is back to normal.
    const Identity before (state);
    row.host.reset();
    // Puts the button in the down state by hand, as an open popup would leave it. Any answer,
    // including 0 for a dismissed menu, must return it to normal.
    row.panel->presetNameButton->setState (juce::Button::buttonDown);
    asked.answer (0);
    EXPECT_TRUE (Identity (state) == before);
    EXPECT_TRUE (row.host.told.empty());
    EXPECT_EQ (row.panel->presetNameButton->getState(), juce::Button::buttonNormal);

    // "8Ball": its menu name, its document's bank, and the host told.
    row.panel->presetNameButton->setState (juce::Button::buttonOver);
    // Id 6 is index 5. A built-in's bank comes from its own document, not from a folder name.
    asked.answer (6);
    EXPECT_EQ (state.currentPresetIndex, 5);
    EXPECT_EQ (state.presetName, "8Ball");
    EXPECT_EQ (state.bankName, "Delay Presets");
    EXPECT_EQ (row.shownName(), "8Ball");
    EXPECT_FLOAT_EQ (row.level(), 0.4657777845859528f);
    EXPECT_TRUE (row.host.inStep());
    EXPECT_EQ (row.panel->presetNameButton->getState(), juce::Button::buttonNormal);

    // A file: its position, name and bank; an id past the list loads nothing.
    asked.answer (keysMellow);
    // Ids map back to positions by subtracting one, so the file lands at index keysMellow - 1.
    EXPECT_EQ (state.currentPresetIndex, keysMellow - 1);
    EXPECT_EQ (state.bankName, "Keys");
    EXPECT_EQ (row.level(), 0.125f);

    const Identity keys (state);
    // 14 is one past the last id, 13, so nothing changes, including the file just loaded.
    asked.answer (14);
    EXPECT_TRUE (Identity (state) == keys);
}

// Each case answers the save dialog with a typed name and checks the file written, the state
// afterwards, and the menu.
TEST (PresetRow, SaveWritesTheNameBeforeTheLastDotWithTheExtensionAndMakesItCurrent)
{
    struct Case
    {
        const char* typed;
        const char* written;
        bool inPresets;
    };

    // Traces of the rule: "Vocal 1.5" has its last dot before "5", so it writes "Vocal 1.vtrl".
    // "My.Preset" writes "My.vtrl". For "Bank/Deep.vtrl" the name is "Deep.vtrl" inside the chosen
    // Bank folder.
    const Case cases[] = {
        { "My.Preset", "My.vtrl", true },
        { "Mine", "Mine.vtrl", true },
        { "Vocal 1.5", "Vocal 1.vtrl", true },
        { " Lead.x", " Lead.vtrl", true },
        { "Bank/Deep.vtrl", "Deep.vtrl", true },
        // JUCE reads a name starting with "~" as a home folder: it still lands where chosen.
        { "~Tilde.x", "~Tilde.vtrl", true },
        // An ordinary character of a file name here, typed in JUCE's own dialog as anywhere.
        { "AC\\DC", "AC\\DC.vtrl", true },
        // Names that show, with marks on a base and invisible characters among visible ones.
        { "e\xcc\x81t\xc3\xa9", "e\xcc\x81t\xc3\xa9.vtrl", true },
        { "Zero\xe2\x80\x8bWidth \xe2\xa0\x80", "Zero\xe2\x80\x8bWidth \xe2\xa0\x80.vtrl", true },
        { "Outside.vtrl", "Outside.vtrl", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        PresetRow row;
        auto& state = row.state();
        // The Bank folder must exist for a name with a separator to have somewhere to land.
        state.presetsFolder.getChildFile ("Bank").createDirectory();
        state.updatePresetList();

        const auto outside = row.instance.home.folder.getChildFile ("Elsewhere");
        outside.createDirectory();
        const auto folder = c.inPresets ? state.presetsFolder : outside;
        // Built by joining strings rather than with getChildFile, so a leading ~ or a backslash is
        // not interpreted on the way in.
        const auto chosen = juce::File (folder.getFullPathName() + "/" + juce::String::fromUTF8 (c.typed));
        // The target is the chosen file's parent plus the written name, so a typed path keeps its
        // folder.
        const juce::File target (chosen.getParentDirectory().getFullPathName() + "/" + juce::String::fromUTF8 (c.written));

        // Serialised from the same state before the click, so the file must match it exactly.
        const std::unique_ptr<juce::XmlElement> xml (state.convertStateToXml());
        const auto expectedText = xml->toString();
        row.host.reset();

        row.click (*row.panel->saveButton);
        ASSERT_EQ (row.files.size(), 1u);
        EXPECT_EQ (row.files[0].dialog.title, "Save...");
        // A fresh state's preset is Init, so the dialog offers Init.vtrl in the presets folder.
        EXPECT_EQ (row.files[0].dialog.initialFile, state.presetsFolder.getChildFile ("Init.vtrl"));
        EXPECT_EQ (row.files[0].dialog.filePattern, "*.vtrl");
        row.files[0].answer (chosen);

        ASSERT_TRUE (target.existsAsFile());
        const auto bytes = target.loadFileAsString();
        EXPECT_EQ (bytes, expectedText);
        EXPECT_TRUE (bytes.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PluginState preset=\"Init\""));
        EXPECT_TRUE (bytes.endsWith ("</PluginState>\r\n"));
        // No file of that name existed, so no replace question is asked.
        EXPECT_TRUE (row.replaces.empty());

        const auto position = state.presetFiles.indexOf (target);
        EXPECT_EQ (position >= 0, c.inPresets);
        // A file saved outside the presets folder is not in the list: the index becomes -1, while
        // file, name and bank still follow the saved file.
        EXPECT_EQ (state.currentPresetIndex, c.inPresets ? builtIns + position : -1);
        EXPECT_EQ (state.currentPresetFile, target);
        EXPECT_EQ (state.presetName, target.getFileNameWithoutExtension());
        EXPECT_EQ (state.bankName, target.getParentDirectory().getFileName());
        EXPECT_EQ (row.shownName(), state.presetName);
        // Saving writes a file but changes no parameter, so the host hears nothing.
        EXPECT_TRUE (row.host.told.empty());

        // Listed in the menu at once.
        row.click (*row.panel->presetNameButton);
        ASSERT_EQ (row.menus.size(), 1u);
        // The count is builtIns plus the list, which includes the new file as soon as it is saved
        // inside the folder.
        EXPECT_EQ (row.menus[0].menu.getNumItems(), builtIns + state.presetFiles.size());

        // From outside the list, next starts again at the first built-in.
        if (! c.inPresets)
        {
            // From index -1, next goes to index 0.
            row.click (*row.panel->nextPresetButton);
            EXPECT_EQ (state.currentPresetIndex, 0);
            EXPECT_EQ (state.presetName, "Vocal I");
        }
    }
}

// Checks the file the save dialog offers from the current preset name. Slashes, backslashes and
// colons are taken out, and a long name is cut by whole characters so that the name plus ".vtrl"
// fits in 255 bytes.
TEST (PresetRow, SaveOffersALegalNameInThePresetsFolder)
{
    // Longer than the file system takes with the extension: cut at a character's end.
    const auto cjk = juce::String::repeatedString (juce::String::fromUTF8 ("\xe9\x9f\xb3"), 100);
    // Each repeated cjk character is 3 bytes and each accented one 2. So 83 × 3 = 249 plus 5 for
    // the extension makes 254, where 84 would make 257. And 125 × 2 = 250 plus 5 makes exactly
    // 255.
    const auto accented = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 127);

    // For the last two cases: 40 + 70 × 3 = 250 bytes plus 5 is 255, which is kept. With 41
    // leading letters the total would be 256, so one whole 3-byte character is dropped, leaving
    // 253.
    const std::pair<juce::String, juce::String> cases[] = {
        { "Vocal II", "Vocal II.vtrl" },
        { "../../Escape", "....Escape.vtrl" },
        { "~/Home", "~Home.vtrl" },
        { "a/b\\c:d", "abcd.vtrl" },
        { "..", "...vtrl" },
        { cjk, cjk.substring (0, 83) + ".vtrl" },           // 249 + 5 bytes
        { accented, accented.substring (0, 125) + ".vtrl" }, // 250 + 5 bytes
        // At the limit to the byte, and one byte over it: cut by a whole character.
        { juce::String::repeatedString ("a", 40) + cjk.substring (0, 70), juce::String::repeatedString ("a", 40) + cjk.substring (0, 70) + ".vtrl" },
        { juce::String::repeatedString ("a", 41) + cjk.substring (0, 70), juce::String::repeatedString ("a", 41) + cjk.substring (0, 69) + ".vtrl" },
    };

    for (const auto& [name, offered] : cases)
    {
        SCOPED_TRACE (name);
        PresetRow row;
        row.state().presetName = name;
        row.click (*row.panel->saveButton);
        ASSERT_EQ (row.files.size(), 1u);
        const auto initial = row.files[0].dialog.initialFile;
        EXPECT_EQ (initial.getParentDirectory(), row.presetsFolder());
        EXPECT_EQ (initial.getFileName(), offered);
        // In every case the offered name stays within 255 bytes.
        EXPECT_LE (initial.getFileName().getNumBytesAsUTF8(), 255u);
    }
}

// All cases share one row, one state and one presets folder. Each refused or cancelled save must
// leave the current preset, the shown name and the folder's contents as they were. Each refusal
// gives exactly one message, and a cancel gives none.
TEST (PresetRow, CancelledOrFailedSavesChangeNothingAndAFailureSaysWhy)
{
    PresetRow row;
    auto& state = row.state();
    row.addPresetFile ("Kept.vtrl", 0.25f);
    state.presetName = "Current";
    row.panel->showPresetName();
    const Identity before (state);

    // In the way of the new file: a folder of that name.
    state.presetsFolder.getChildFile ("Taken.vtrl/inside.txt").create();
    // Taken after the Taken.vtrl folder was made, so every later comparison includes it.
    const auto presets = filesIn (state.presetsFolder);
    const auto longName = juce::String::repeatedString ("n", 300);
    const auto blank = juce::String::fromUTF8 ("\t\xc2\xa0\xe3\x80\x80");  // a tab, a no-break and an ideographic space
    const auto blankShown = juce::String::fromUTF8 ("\xe2\x90\x89\xc2\xa0\xe3\x80\x80");  // the tab as its picture

    struct Case
    {
        juce::File answer;
        // Compared with startsWith, so the expected text may stop short of the end of the message.
        juce::String told;  // the reason told, after the name; empty: nothing told
        bool fullDisk = false;
    };

    // Message for a name whose file would start with a dot. listed is how the preset list would
    // show that file.
    const auto hidden = [] (const juce::String& typed, const juce::String& file, const juce::String& listed)
    {
        return "\"" + typed + "\" was not saved: its file would be \"" + file + "\", which starts with a dot: file browsers hide "
               "such a file, and the preset list would show it as " + listed + ". Choose another name.";
    };

    // Under the last-dot rule, "..x" keeps "." and its file would be "..vtrl", listed as ".";
    // ".x.y" keeps ".x" and gives ".x.vtrl". The 300-character name is quoted cut to 59 characters
    // plus one more, and the "/proc" answer fails because the folder cannot be written.
    std::vector<Case> cases = {
        { juce::File(), {} },  // cancelled
        { state.presetsFolder.getChildFile ("Gone/New.vtrl"),
          "\"New\" was not saved: the folder \"" + state.presetsFolder.getFullPathName() + "/Gone\" does not exist." },
        { state.presetsFolder.getChildFile ("Taken"), "\"Taken\" was not saved: a folder named \"Taken.vtrl\" is already there." },
        { juce::File ("/proc/New.vtrl"), "\"New\" was not saved: the folder \"/proc\" cannot be written." },
        { state.presetsFolder.getChildFile (longName),
          "\"" + longName.substring (0, 59) + juce::String::fromUTF8 ("\xe2\x80\xa6") + "\" was not saved: the name is too long" },
        { state.presetsFolder.getChildFile ("New"), "\"New\" was not saved: the disk is full.", true },
        // Names whose file would be hidden in file browsers: nothing is asked or written.
        { state.presetsFolder.getChildFile (".hidden"), hidden (".hidden", ".vtrl", "\".vtrl\"") },
        { state.presetsFolder.getChildFile ("..x"), hidden ("..x", "..vtrl", "\".\"") },
        { state.presetsFolder.getChildFile (".vtrl"), hidden (".vtrl", ".vtrl", "\".vtrl\"") },
        { state.presetsFolder.getChildFile (".x.y"), hidden (".x.y", ".x.vtrl", "\".x\"") },
        { state.presetsFolder.getChildFile (" "), "\" \" was not saved: its file would be \" .vtrl\", whose name is blank. "
                                                  "Choose another name." },
        { state.presetsFolder.getChildFile (blank + ".5"), "\"" + blankShown + ".5\" was not saved: its file would be \"" + blankShown
                                                          + ".vtrl\", whose name is blank." },
    };

    // Names that show nothing in the list: zero-width characters, joiners, direction marks, the
    // byte-order mark, soft hyphen, variation selectors, tags, blank fillers, marks without a base.
    for (const auto* bytes : { "\xe2\x80\x8b", "\xe2\x81\xa0", "\xef\xbb\xbf", "\xe2\x80\x8f", "\xe2\xa0\x80", "\xe3\x85\xa4",
                               "\xcc\x81", "\xc2\xa0\xe2\x80\x8b", "\xc2\xad", "\xcd\x8f", "\xd8\x9c", "\xe1\x85\x9f",
                               "\xe1\x85\xa0", "\xe1\x9e\xb4", "\xe1\xa0\x8b", "\xef\xb8\x8f", "\xef\xbe\xa0",
                               "\xf3\xa0\x84\x80", "\xf3\xa0\x80\x81", "\xf0\x9b\xb2\xa0", "\xe2\x80\x8d\xcc\x81 \xe2\x80\x8c",
                               "\xe2\x83\x9d", "\xe0\xa4\x83" })
    {
        // Each name is one of these sequences on its own, and the message quotes it unchanged.
        const auto name = juce::String::fromUTF8 (bytes);
        cases.push_back ({ state.presetsFolder.getChildFile (name), "\"" + name + "\" was not saved: its file would be \"" + name
                                                                    + ".vtrl\", whose name is blank. Choose another name." });
    }

    // Control characters, C0 and C1, and line breaks: each named, and shown as something.
    const std::pair<juce::juce_wchar, const char*> controls[] = {
        { 0x0a, "\xe2\x90\x8a" }, { 0x01, "\xe2\x90\x81" }, { 0x09, "\xe2\x90\x89" }, { 0x1b, "\xe2\x90\x9b" },
        { 0x7f, "\xe2\x90\xa1" }, { 0x85, "\xef\xbf\xbd" }, { 0x9f, "\xef\xbf\xbd" }, { 0x2028, "\xef\xbf\xbd" },
    };

    for (const auto& [control, shownAs] : controls)
    {
        const auto name = "a" + juce::String::charToString (control) + "b";
        const auto shown = "a" + juce::String::fromUTF8 (shownAs) + "b";
        cases.push_back ({ state.presetsFolder.getChildFile (name),
                           "\"" + shown + "\" was not saved: its file would be \"" + shown + ".vtrl\", whose name holds a control "
                           "character (U+" + juce::String::toHexString ((int) control).paddedLeft ('0', 4).toUpperCase()
                           + "). Choose another name." });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.answer.getFullPathName());
        {
            // The file size limit is in force only for this one save, so setup and the other cases
            // write normally.
            std::optional<vtest::FileSizeLimit> full;
            if (c.fullDisk)
                full.emplace();
            row.saveAs (c.answer);
        }

        EXPECT_TRUE (Identity (state) == before);
        EXPECT_EQ (row.shownName(), "Current");
        EXPECT_TRUE (row.replaces.empty());
        // ASSERT: the checks below read told[0], so the count must be right first.
        ASSERT_EQ (row.told.size(), c.told.isEmpty() ? 0u : 1u);

        if (! c.told.isEmpty())
        {
            EXPECT_EQ (row.told[0].title, "Preset not saved");
            EXPECT_TRUE (row.told[0].message.startsWith (c.told)) << row.told[0].message;
        }

        // Cleared because the row is shared: the next case counts only its own message.
        row.told.clear();
        EXPECT_EQ (filesIn (state.presetsFolder), presets);
    }

    // The /proc case also left nothing behind at its own path.
    EXPECT_FALSE (juce::File ("/proc/New.vtrl").exists());
}

TEST (PresetRow, WithoutADataFolderSaveSaysSoAndOpensNoDialog)
{
    PresetRow row;
    auto& state = row.state();
    state.presetName = "Current";
    // With the maker folder cleared, setting the folders up again leaves the state with no data
    // folder at all.
    state.makerFolder = juce::File();
    state.setUpPresetFolders ("Vantrel", "vtrl");
    ASSERT_FALSE (state.hasDataFolder());
    const Identity before (state);

    row.click (*row.panel->saveButton);

    // The dialog never opens when there is nowhere to save.
    EXPECT_TRUE (row.files.empty());
    ASSERT_EQ (row.told.size(), 1u);
    EXPECT_EQ (row.told[0].message, "\"Current\" was not saved: there is no folder for presets. Set HOME, or XDG_DATA_HOME, "
                                    "to the full path of a folder.");
    EXPECT_TRUE (Identity (state) == before);

    // The list holds the built-ins alone, and the row steps through them.
    state.currentPresetIndex = builtIns - 1;
    // With no files, next from the last built-in has nowhere to go and stays put.
    row.click (*row.panel->nextPresetButton);
    EXPECT_EQ (state.currentPresetIndex, builtIns - 1);
}

TEST (PresetRow, AFileThatCannotBeReplacedIsNamedAndKept)
{
    PresetRow row;
    auto& state = row.state();
    const auto existing = row.addPresetFile ("Mine.vtrl", 0.25f);
    const auto old = existing.loadFileAsString();
    const Identity before (state);

    // Makes the existing file immutable; where that cannot be done, the test is skipped rather
    // than failed.
    const vtest::ImmutableFile lock (existing);
    if (! lock.locked)
        GTEST_SKIP() << "the file cannot be made immutable here (it takes the superuser, with a mount namespace of the run's "
                        "own)";

    // "Mine" maps to Mine.vtrl, which exists, so the replace question comes first. The write fails
    // only after the yes, and the file's contents and the current preset stay as they were.
    row.saveAs (state.presetsFolder.getChildFile ("Mine"));
    ASSERT_EQ (row.replaces.size(), 1u);
    row.replaces[0].answer (true);

    ASSERT_EQ (row.told.size(), 1u);
    EXPECT_EQ (row.told[0].message, "\"Mine\" was not saved: the file \"Mine.vtrl\" is there and cannot be replaced. "
                                    "Choose another name.");
    EXPECT_TRUE (Identity (state) == before);
    EXPECT_EQ (existing.loadFileAsString(), old);
    // Nothing else was written beside the kept file.
    EXPECT_EQ (filesIn (state.presetsFolder), juce::StringArray ("Mine.vtrl"));
}

TEST (PresetRow, SaveMakesThePresetsFolderAgainPrivateOrSaysWhatIsInItsWay)
{
    struct Case
    {
        const char* what;
        std::function<juce::File (morvane::PluginState&)> arrange;  // the file in the way, if any
        juce::String told;  // after the name; empty: the dialog opens
    };

    // A missing presets folder is made again and the dialog opens. A file where the presets folder
    // or the data folder above it should be is named in full in the message and left untouched. A
    // folder that cannot be made is reported with the system's reason.
    const Case cases[] = {
        { "gone", [] (morvane::PluginState& s) { vtest::remove (s.presetsFolder); return juce::File(); }, {} },
        { "a file in its place", [] (morvane::PluginState& s)
          {
              vtest::remove (s.presetsFolder);
              vtest::replaceWithText (s.presetsFolder, "x");
              return s.presetsFolder;
          }, "the folder for presets cannot be made, as a file is in the way: " },
        { "a file in the place of the folder above", [] (morvane::PluginState& s)
          {
              vtest::remove (s.dataFolder);
              vtest::replaceWithText (s.dataFolder, "x");
              return s.dataFolder;
          }, "the folder for presets cannot be made, as a file is in the way: " },
        { "a folder nothing can be made in", [] (morvane::PluginState& s)
          {
              // Points the presets folder below /proc, where no folder can be made.
              s.presetsFolder = juce::File ("/proc/vantrel-test/Presets");
              return juce::File();
          }, "the folder \"/proc/vantrel-test\" cannot be made: No such file or directory." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PresetRow row;
        auto& state = row.state();
        state.presetName = "Current";
        const auto inTheWay = c.arrange (state);
        const Identity before (state);

        row.click (*row.panel->saveButton);

        if (c.told.isEmpty())
        {
            ASSERT_EQ (row.files.size(), 1u);
            EXPECT_EQ (row.files[0].dialog.initialFile.getParentDirectory(), state.presetsFolder);
            // The folder made again is private to its owner, mode 0700.
            EXPECT_EQ (vtest::modeOf (state.presetsFolder), 0700);
            EXPECT_TRUE (row.told.empty());
            continue;
        }

        EXPECT_TRUE (row.files.empty());
        ASSERT_EQ (row.told.size(), 1u);
        // A file in the way is quoted by its full path at the end of the message; otherwise the
        // reason ends it.
        const auto named = inTheWay != juce::File() ? "\"" + inTheWay.getFullPathName() + "\"." : juce::String();
        EXPECT_EQ (row.told[0].message, "\"Current\" was not saved: " + c.told + named);
        EXPECT_TRUE (Identity (state) == before);
        if (inTheWay != juce::File())
        {
            // The blocking file keeps its content; it was neither removed nor overwritten.
            EXPECT_EQ (inTheWay.loadFileAsString(), "x");
        }
    }
}

// A preset name restored from a host state may hold a control character. The dialog still offers
// it unchanged, and saving under it is refused with a message naming the code point.
TEST (PresetRow, ANameFromAHostStateWithAControlCharacterIsOfferedAndRefusedWithWhy)
{
    const std::pair<const char*, const char*> cases[] = {
        { "a\nb", "a\xe2\x90\x8a" "b.vtrl\" was not saved: its file would be \"a\xe2\x90\x8a" "b.vtrl\", whose name holds a control "
                   "character (U+000A). Choose another name." },
        { "a\x01" "b", "a\xe2\x90\x81" "b.vtrl\" was not saved: its file would be \"a\xe2\x90\x81" "b.vtrl\", whose name holds a "
                        "control character (U+0001). Choose another name." },
    };

    for (const auto& [name, told] : cases)
    {
        SCOPED_TRACE (name);
        PresetRow row;
        auto& state = row.state();
        state.presetName = name;
        const Identity before (state);

        row.click (*row.panel->saveButton);
        ASSERT_EQ (row.files.size(), 1u);
        const auto offered = row.files[0].dialog.initialFile;
        EXPECT_EQ (offered.getFileNameWithoutExtension(), juce::String (name));
        // Answering with the offered file itself shows that the refusal comes when saving, not
        // when offering.
        row.files[0].answer (offered);

        ASSERT_EQ (row.told.size(), 1u);
        // The name chosen, as the message quotes it, is the file offered.
        EXPECT_EQ (row.told[0].message, "\"" + juce::String::fromUTF8 (told));
        EXPECT_TRUE (row.replaces.empty());
        EXPECT_TRUE (Identity (state) == before);
        // Nothing was written: the presets folder stays empty.
        EXPECT_EQ (filesIn (state.presetsFolder), juce::StringArray());
    }
}

TEST (PresetRow, UnderAStrictUmaskSaveWritesAndAPrivatePresetSavedOverStaysPrivate)
{
    PresetRow row;
    auto& state = row.state();
    // Umask 0277 takes write away from the owner and every permission from everyone else, so a
    // plain mkdir would make a 0500 folder. SAVE must still leave each folder owner-writable.
    const vtest::ScopedUmask umask (0277);

    // The whole data folder made again by SAVE: each folder the owner's to write in.
    ASSERT_TRUE (vtest::remove (state.dataFolder));
    // The whole data folder was removed just before, so this click has to make both levels again
    // before the dialog opens.
    row.click (*row.panel->saveButton);
    ASSERT_EQ (row.files.size(), 1u);
    EXPECT_TRUE (row.told.empty());
    for (const auto& folder : { state.dataFolder, state.presetsFolder })
        EXPECT_EQ (vtest::modeOf (folder), 0700) << folder.getFullPathName();

    // The answer writes Mine.vtrl without any replace question and makes it the current preset.
    row.files[0].answer (state.presetsFolder.getChildFile ("Mine"));
    row.files.clear();
    const auto mine = state.presetsFolder.getChildFile ("Mine.vtrl");
    ASSERT_TRUE (mine.existsAsFile());
    EXPECT_TRUE (row.told.empty());
    EXPECT_EQ (state.currentPresetFile, mine);

    // Saved over, a preset keeps its own mode.
    for (const int mode : { 0600, 0640 })
    {
        SCOPED_TRACE (mode);
        ASSERT_TRUE (vtest::setMode (mine, (mode_t) mode));
        const auto old = mine.loadFileAsString();
        // A different level each round makes the new contents differ from the old, so the write
        // shows.
        row.instance.param (DELAY_MIX).setValue (mode == 0600 ? 0.25f : 0.5f);
        row.saveAs (state.presetsFolder.getChildFile ("Mine"));
        ASSERT_EQ (row.replaces.size(), 1u);
        row.replaces[0].answer (true);
        row.replaces.clear();

        EXPECT_NE (mine.loadFileAsString(), old);
        // The existing file keeps its own mode, 0600 or 0640, rather than getting one from the
        // umask.
        EXPECT_EQ (vtest::modeOf (mine), mode);
        EXPECT_TRUE (row.told.empty());
    }
}

TEST (PresetRow, SaveAsksBeforeReplacingAlsoWhenTheNameWrittenDiffers)
{
    // "Mine.vtrl", "Mine" and "Mine.5" all write Mine.vtrl, so each of them must ask before
    // replacing, whether the answer is yes or no.
    for (const char* typed : { "Mine.vtrl", "Mine", "Mine.5" })
    {
        for (const bool replace : { false, true })
        {
            SCOPED_TRACE (juce::String (typed) + (replace ? " replaced" : " kept"));
            PresetRow row;
            auto& state = row.state();
            const auto existing = row.addPresetFile ("Mine.vtrl", 0.25f);
            const auto old = existing.loadFileAsString();
            const Identity before (state);

            row.saveAs (state.presetsFolder.getChildFile (typed));

            // Nothing is written until the answer.
            ASSERT_EQ (row.replaces.size(), 1u);
            // The question names the file that would be written, not the typed name.
            EXPECT_EQ (row.replaces[0].file, existing);
            EXPECT_EQ (existing.loadFileAsString(), old);

            row.replaces[0].answer (replace);

            if (replace)
            {
                EXPECT_NE (existing.loadFileAsString(), old);
                EXPECT_EQ (state.currentPresetFile, existing);
                EXPECT_EQ (state.presetName, "Mine");
            }
            else
            {
                EXPECT_EQ (existing.loadFileAsString(), old);
                EXPECT_TRUE (Identity (state) == before);
            }
            // Both outcomes leave the shown name in step with the state.
            EXPECT_EQ (row.shownName(), state.presetName);
        }
    }
}

TEST (PresetRow, FilesOfTheSameNameInTwoBanksKeepTheirOwnPositions)
{
    PresetRow row;
    auto& state = row.state();
    const auto a = row.addPresetFile ("A/Same.vtrl", 0.125f);
    const auto b = row.addPresetFile ("B/Same.vtrl", 0.25f);

    // Next walks through both and stops at the end.
    state.currentPresetIndex = builtIns - 1;
    std::vector<juce::File> visited;
    // Three clicks from the last built-in: two reach the two files, and the third stays on the
    // last file, since next does not wrap.
    for (int i = 0; i < 3; ++i)
    {
        row.click (*row.panel->nextPresetButton);
        visited.push_back (state.currentPresetFile);
    }
    EXPECT_EQ (state.currentPresetIndex, builtIns + 1);
    EXPECT_EQ (visited[0], state.presetFiles[0]);
    EXPECT_EQ (visited[1], state.presetFiles[1]);
    EXPECT_EQ (visited[2], state.presetFiles[1]);

    // Saving over the second bank's file finds that one.
    for (const auto& file : { a, b })
    {
        row.saveAs (file);
        ASSERT_EQ (row.replaces.size(), 1u);
        row.replaces[0].answer (true);
        row.replaces.clear();
        // The position is looked up by full path, so each save finds its own bank's file, even
        // though both are named Same.vtrl.
        EXPECT_EQ (state.currentPresetIndex, builtIns + state.presetFiles.indexOf (file));
        EXPECT_EQ (state.bankName, file.getParentDirectory().getFileName());
    }
}

TEST (PresetRow, AnswersAfterTheEditorHasClosedDoNothing)
{
    PresetRow row;
    auto& state = row.state();
    const auto existing = row.addPresetFile ("Mine.vtrl", 0.25f);
    const auto old = existing.loadFileAsString();

    // Opens the menu, a replace question and a save dialog, and leaves all three unanswered.
    row.click (*row.panel->presetNameButton);
    row.saveAs (existing); // waits for the replace question
    row.click (*row.panel->saveButton);
    ASSERT_EQ (row.menus.size(), 1u);
    ASSERT_EQ (row.replaces.size(), 1u);
    ASSERT_EQ (row.files.size(), 1u);

    const Identity before (state);
    const auto presets = filesIn (state.presetsFolder);
    row.host.reset();

    // Destroys the panel while its callbacks are still held. Answering them afterwards must not
    // load, write or notify anything.
    row.panel.reset();

    row.menus[0].answer (6);
    row.replaces[0].answer (true);
    row.files[0].answer (state.presetsFolder.getChildFile ("Late.vtrl"));
    // Lets anything the answers might have posted run before the checks.
    ASSERT_TRUE (vtest::waitForPostedMessages());

    EXPECT_TRUE (Identity (state) == before);
    EXPECT_EQ (filesIn (state.presetsFolder), presets);
    EXPECT_EQ (existing.loadFileAsString(), old);
    EXPECT_TRUE (row.host.told.empty());
}

TEST (PresetRow, NextOntoAFileThatIsNoLongerARegularFileOrTooLargeLoadsNothingAndTheRowGoesOn)
{
    using vtest::FileKind;
    const std::tuple<const char*, std::function<bool (const juce::File&)>, const char*> cases[] = {
        { "FIFO", [] (const juce::File& f) { return vtest::makeFile (f, FileKind::fifo); }, "file is not a regular file" },
        { "link to /dev/zero", [] (const juce::File& f) { return vtest::makeFile (f, FileKind::zeroDevice); }, "file is not a regular file" },
        { "link to /dev/urandom", [] (const juce::File& f) { return vtest::makeFile (f, FileKind::randomDevice); }, "file is not a regular file" },
        { "too large", [] (const juce::File& f)
          { return vtest::makeFileOfSize (f, f.loadFileAsString().toStdString(), morvane::maximumTextFileBytes + 1); }, "file too large" },
    };

    for (const auto& [what, swap, reason] : cases)
    {
        SCOPED_TRACE (what);
        PresetRow row;
        auto& state = row.state();
        // Listed while they are plain files; then the first changes behind the list's back.
        const auto odd = row.addPresetFile ("Bank/Odd.vtrl", 0.25f);
        const auto next = row.addPresetFile ("Next.vtrl", 0.5f);
        ASSERT_EQ (state.presetFiles, juce::Array<juce::File> ({ odd, next }));
        // The list was read while both were plain files. The first changes afterwards, so the row
        // finds out only when it tries to load it.
        ASSERT_TRUE (swap (odd));

        state.currentPresetIndex = builtIns - 1;
        state.presetName = "Before";
        const auto level = row.level();
        row.host.reset();

        row.click (*row.panel->nextPresetButton);
        EXPECT_EQ (state.presetName, "Before");
        EXPECT_EQ (row.level(), level);
        EXPECT_TRUE (row.host.told.empty());
        // The reason for loading nothing is written to the preset debug file.
        EXPECT_EQ (state.getPresetDebugFile().loadFileAsString(), reason);

        // The index moved past the bad file, so the next click loads Next.vtrl.
        row.click (*row.panel->nextPresetButton);
        EXPECT_EQ (state.currentPresetFile, next);
        EXPECT_EQ (row.level(), 0.5f);
    }
}

TEST (PresetRow, ANameTypedIntoJUCEsDialogIsAFileInTheFolderItShows)
{
    vtest::ScopedDataHome home;
    const auto folder = home.folder.getChildFile ("Presets");
    const auto inFolder = [&folder] (const char* name) { return juce::File (folder.getFullPathName() + "/" + name); };

    // JUCE's own reading of the name box, from the folder shown.
    const std::pair<const char*, juce::File> cases[] = {
        { "Fresh", inFolder ("Fresh") },
        { "~fresh", inFolder ("~fresh") },
        { "~fresh.vtrl", inFolder ("~fresh.vtrl") },
        { "~", inFolder ("~") },
        { "~root", inFolder ("~root") },
        // Separators and ".." stay as the dialog read them; saving refuses what leaves the folder.
        { "~/x", folder.getChildFile ("~/x") },
        { "sub/x", folder.getChildFile ("sub/x") },
        { "..", folder.getChildFile ("..") },
    };

    for (const auto& [typed, expected] : cases)
    {
        SCOPED_TRACE (typed);
        // fileNamedInDialog takes the folder, the typed text and the file the dialog made of it. A
        // name starting with ~ becomes a file directly in the folder, while separators and ".."
        // are kept as getChildFile read them.
        EXPECT_EQ (presets::fileNamedInDialog (folder, typed, folder.getChildFile (typed)), expected);
    }

    // What JUCE's dialog alone makes of a leading "~": not a file in the folder.
    EXPECT_NE (folder.getChildFile ("~fresh").getParentDirectory(), folder);
}

TEST (PresetRow, ANameStartingWithATildeSavesBesideItWhateverTheWorkingFolder)
{
    PresetRow row;
    const auto chosen = juce::File (row.presetsFolder().getFullPathName() + "/~fresh");
    const auto target = juce::File (row.presetsFolder().getFullPathName() + "/~fresh.vtrl");

    // A working folder nothing can be written into, not even by the superuser.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    // The working folder is switched away and restored after the save, so the result cannot depend
    // on it.
    ASSERT_TRUE (juce::File ("/proc").setAsCurrentWorkingDirectory());
    row.saveAs (chosen);
    previous.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (target.existsAsFile());
    EXPECT_EQ (row.state().currentPresetFile, target);
    EXPECT_EQ (row.state().presetName, "~fresh");
    // Exactly one file is in the folder, so nothing was written anywhere else below it.
    EXPECT_EQ (filesIn (row.presetsFolder()), juce::StringArray ("~fresh.vtrl"));
}

TEST (PresetRow, ThePresetSavedAfterTheLargestSequencerLoadsAgain)
{
    // Serialises only the sequencer element, on one line, so two states can be compared as text.
    const auto sequencerOf = [] (morvane::PluginState& state)
    {
        const std::unique_ptr<juce::XmlElement> xml (state.convertStateToXml());
        return xml->getChildByName ("SeqPreset")->toString (juce::XmlElement::TextFormat().singleLine());
    };

    // Steps in their shortest form, up to the size limit: written back, each takes more room.
    PresetRow row;
    auto& state = row.state();
    // A preset file of exactly maximumTextFileBytes, built from the input shape for sequencer
    // steps.
    const auto text = vtest::inputShape ("sequencer steps").make (morvane::maximumTextFileBytes);
    const auto big = state.presetsFolder.getChildFile ("Bank/Big.vtrl");
    big.getParentDirectory().createDirectory();
    ASSERT_TRUE (vtest::replaceWithData (big, text.data(), text.size()));
    state.updatePresetList();
    state.currentPresetIndex = builtIns - 1;

    row.click (*row.panel->nextPresetButton);
    ASSERT_EQ (state.presetName, "Big");
    EXPECT_GT (state.sequencerSteps.steps.size(), 50000);

    const auto copy = state.presetsFolder.getChildFile ("Copy.vtrl");
    row.saveAs (copy);
    ASSERT_TRUE (copy.existsAsFile());
    // The saved copy still fits the size limit, although writing the steps back takes more room
    // than their shortest form.
    EXPECT_LE ((size_t) copy.getSize(), morvane::maximumTextFileBytes);

    // A second, separate instance loads the copy, so the comparison is between two states rather
    // than one state and itself.
    PresetRow again;
    auto& other = again.state();
    ASSERT_TRUE (vtest::copyFile (copy, other.presetsFolder.getChildFile ("Copy.vtrl")));
    other.updatePresetList();
    other.currentPresetIndex = builtIns - 1;

    again.click (*again.panel->nextPresetButton);
    ASSERT_EQ (other.presetName, "Copy");
    EXPECT_EQ (sequencerOf (other), sequencerOf (state));
}
