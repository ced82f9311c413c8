// JUCE's own save dialog, as a file chooser shows it when the desktop offers none (no zenity or
// kdialog), for a preset name. Two things differ from the chooser's: the name box has the focus
// with its text selected when the dialog opens, so a name can be typed at once; and the name
// typed is read as a file in the folder the dialog shows also when it starts with "~", which
// JUCE's own reading takes for a home folder ("~fresh" the home of a user "fresh"), and Return
// saves under such a name instead of opening that folder. Escape cancels, as Cancel does, also
// while the name box has the focus (the box would keep the key), and so does a request to close
// the window (its close button).
// Message thread only.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PresetSaveDialog
{
public:
    PresetSaveDialog (const juce::String& title, const juce::File& initialFile, const juce::String& filePattern);
    ~PresetSaveDialog();

    // Shows the dialog without waiting. chosen gets the file named, or no file when the dialog
    // is cancelled; it is not called once this object is gone.
    void launch (std::function<void (const juce::File&)> chosen);

private:
    juce::File fileNamed() const;

    // JUCE's box leaves a request to close its window unanswered.
    struct Box : juce::FileChooserDialogBox
    {
        using juce::FileChooserDialogBox::FileChooserDialogBox;
        void userTriedToCloseWindow() override { exitModalState (0); }
    };

    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    Box box;
    juce::TextEditor* const nameBox;   // the browser's own; none only if JUCE's layout changes

    JUCE_DECLARE_NON_COPYABLE (PresetSaveDialog)
};
