#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>
#include <vector>

namespace apptest
{
/** Watches the X server as a window manager would: on a connection of its own it
    records, in the server's order, every move, resize and mapping of the screen's
    top-level windows, from its construction on. This shows what a window manager
    that starts at any moment may find of a window, which the program's own
    component bounds cannot show.

    It needs a screen without a window manager (as under xvfb-run): a window
    manager reparents top-level windows, so their mapping no longer reaches the root.
*/
class XWindowLog
{
public:
    XWindowLog();
    ~XWindowLog();

    /** False without an X display. */
    bool isOpen() const noexcept;

    /** True if a window manager runs on the screen. */
    bool windowManagerRuns() const;

    /** Reads the events that the server has sent so far. */
    void read();

    /** True once the window has been mapped. */
    bool wasMapped (juce::uint64 window) const;

    /** The bounds the window was given before it was first mapped (each resize or
        move, in order; not the 1 x 1 it is created with) and, last, its bounds when it
        was first mapped; empty before that.
    */
    std::vector<juce::Rectangle<int>> boundsUpToFirstMap (juce::uint64 window) const;

private:
    struct Event
    {
        enum class Kind
        {
            configured,
            mapped
        };

        Kind kind;
        juce::uint64 window;
        juce::Rectangle<int> bounds;
    };

    struct Connection;
    std::unique_ptr<Connection> connection;
    std::vector<Event> events;

    JUCE_DECLARE_NON_COPYABLE (XWindowLog)
};
} // namespace apptest
