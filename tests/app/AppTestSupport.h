#pragma once

#include "support/TestBytes.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <functional>

// Helpers shared by the application's tests: temporary folders, a private home folder
// for the settings file, IR files made on the fly and bounded waits on the message loop.
namespace apptest
{
/** A fresh folder under the temporary directory, deleted with its contents. */
class TempFolder
{
public:
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("vornex-app-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

/** Points HOME at a temporary folder while it lives, so the settings file of a test
    lands there and not in the user's home.
*/
class ScopedHome
{
public:
    ScopedHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;

        ::setenv ("HOME", home.get().getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome() { ::setenv ("HOME", previous.toRawUTF8(), 1); }

    const juce::File& get() const noexcept { return home.get(); }

    /** Where the settings file lies with this home. */
    juce::File settingsFile() const
    {
        return home.get().getChildFile ("Orlith Audio/Vornex III Mini Utility/Vornex III Mini Utility.settings");
    }

private:
    TempFolder home;
    juce::String previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};

inline void writeBytes (const juce::File& file, const testbytes::Bytes& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.data(), bytes.size());
}

/** How long a bounded wait may take before a test counts it as hung: far more than any
    wait needs. On a starved machine under a sanitizer one step of a wait can take
    seconds by itself (the first text laid out loads the fonts).
*/
constexpr int hangBoundMs = 30000;

/** Pumps the message loop until condition holds or timeoutMs has passed; returns the condition. */
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = hangBoundMs);

/** Runs the message loop until everything posted before this call has been delivered:
    posts a marker and pumps until it has run (the queue is first in, first out). For
    what JUCE posts instead of calling at once: clicks, Return in an editor, a lost
    focus, asynchronous combo changes. False if the marker did not run within timeoutMs.
*/
bool deliverPostedMessages (int timeoutMs = hangBoundMs);

/** Makes errors that the X server reports for a window harmless, as the program's
    own start-up does: a test binary is no JUCE application, so JUCE leaves Xlib's
    default handler in place, which ends the process, for instance when a dialog asks
    for window-manager hints that a bare X server without window manager lacks.
*/
void ignoreXErrors();

/** The colour of the pixel at (x, y) of a snapshot of the component. */
juce::Colour pixelAt (juce::Component& component, int x, int y);
} // namespace apptest
