#include "PresetSaveDialog.h"

#include "PresetBrowsing.h"

namespace
{
constexpr int browserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

// The browser's name box: its one text editor of its own.
juce::TextEditor* nameBoxOf (const juce::FileBrowserComponent& browser)
{
    for (auto* child : browser.getChildren())
        if (auto* box = dynamic_cast<juce::TextEditor*> (child))
            return box;

    return nullptr;
}
} // namespace

PresetSaveDialog::PresetSaveDialog (const juce::String& title, const juce::File& initialFile, const juce::String& filePattern)
    : filter (filePattern, {}, {}),
      // A folder named like the file would be opened as the folder to save in: the dialog
      // shows the folder the file would be in, with the name in the box, as for any name.
      browser (browserFlags, initialFile.isDirectory() ? initialFile.getParentDirectory() : initialFile, &filter, nullptr),
      // The editor asks about replacing a file itself, for the name it writes.
      box (title, {}, browser, false, browser.findColour (juce::AlertWindow::backgroundColourId)),
      nameBox (nameBoxOf (browser))
{
    // The window hands the focus it takes on the screen to the first in the focus order: the name box.
    box.setWantsKeyboardFocus (false);
    browser.setExplicitFocusOrder (1);

    if (initialFile.isDirectory())
        browser.setFileName (initialFile.getFileName());

    if (nameBox != nullptr)
    {
        nameBox->setExplicitFocusOrder (1);

        // Return on a name the dialog would take for a home folder ("~games", when a user
        // "games" has one) would open that folder: it saves under the name instead, as Return
        // does for any other name.
        nameBox->onReturnKey = [this, ownReturn = nameBox->onReturnKey]
        {
            const auto typed = nameBox->getText();

            if (presets::fileNamedInDialog (browser.getRoot(), typed, {}) != juce::File())
                box.exitModalState (1);
            else if (ownReturn != nullptr)
                ownReturn();
        };

        nameBox->onEscapeKey = [this] { box.exitModalState (0); };
    }
}

PresetSaveDialog::~PresetSaveDialog()
{
    box.exitModalState (0);
}

void PresetSaveDialog::launch (std::function<void (const juce::File&)> chosen)
{
    box.centreWithDefaultSize (nullptr);

    // Called after the box has left its modal state, also when it went with this object.
    const juce::Component::SafePointer<juce::Component> alive (&box);
    box.enterModalState (true,
                         juce::ModalCallbackFunction::create ([this, alive, chosen] (int result)
                         {
                             if (alive == nullptr)
                                 return;

                             // The box outlives its modal state: its window goes with the answer.
                             box.setVisible (false);
                             chosen (result != 0 ? fileNamed() : juce::File());
                         }),
                         false);

    if (nameBox != nullptr)
        nameBox->grabKeyboardFocus();
}

juce::File PresetSaveDialog::fileNamed() const
{
    return presets::fileNamedInDialog (browser.getRoot(), nameBox != nullptr ? nameBox->getText() : juce::String(),
                                       browser.getSelectedFile (0));
}
