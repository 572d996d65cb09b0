/*
 * Opens a separate X connection and asks the server to report structure changes of the root
 * window's children, that is, top-level windows. read() drains what the server has queued into an
 * ordered list of configure and map events, and the queries scan that list. Every call except
 * isOpen needs the display opened by the constructor.
 */
#include "XWindowLog.h"

// Xlib's macros (None, Bool, Status...) stay in this file.
#include <X11/Xlib.h>
#include <X11/Xatom.h>

namespace apptest
{
// Keeps the Xlib types out of the header; display stays null when no server could be reached.
struct XWindowLog::Connection
{
    Display* display = nullptr;
    ::Window root = 0;
};

XWindowLog::XWindowLog()
    : connection (std::make_unique<Connection>())
{
    connection->display = XOpenDisplay (nullptr);

    if (connection->display == nullptr)
        return;

    connection->root = DefaultRootWindow (connection->display);
    XSelectInput (connection->display, connection->root, SubstructureNotifyMask);

    // The selection is in force before this returns, so no later request is missed.
    XSync (connection->display, False);
}

XWindowLog::~XWindowLog()
{
    if (connection->display != nullptr)
        XCloseDisplay (connection->display);
}

bool XWindowLog::isOpen() const noexcept
{
    return connection->display != nullptr;
}

bool XWindowLog::windowManagerRuns() const
{
    // A window manager that follows the desktop conventions names itself on the root.
    const Atom check = XInternAtom (connection->display, "_NET_SUPPORTING_WM_CHECK", True);

    // With only_if_exists set, None means no client ever created the atom, so no manager can have
    // set it.
    if (check == None)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty (connection->display, connection->root, check, 0, 1, False, XA_WINDOW,
                        &type, &format, &count, &remaining, &data);

    if (data != nullptr)
        XFree (data);

    // count is the number of window items read; it is zero when the root lacks the property or
    // holds another type.
    return count > 0;
}

void XWindowLog::read()
{
    while (XPending (connection->display) > 0)
    {
        XEvent event;
        XNextEvent (connection->display, &event);

        if (event.type == ConfigureNotify)
        {
            const auto& e = event.xconfigure;
            events.push_back ({ Event::Kind::configured, (juce::uint64) e.window, { e.x, e.y, e.width, e.height } });
        }
        else if (event.type == MapNotify)
        {
            events.push_back ({ Event::Kind::mapped, (juce::uint64) event.xmap.window, {} });
        }
    }
}

bool XWindowLog::wasMapped (juce::uint64 window) const
{
    for (const auto& e : events)
        if (e.kind == Event::Kind::mapped && e.window == window)
            return true;

    return false;
}

std::vector<juce::Rectangle<int>> XWindowLog::boundsUpToFirstMap (juce::uint64 window) const
{
    std::vector<juce::Rectangle<int>> bounds;
    // Starts at the 1 x 1 of a new window. For example, a configure to (10, 10, 200, 100) and then
    // a map gives two entries of 200 x 100.
    juce::Rectangle<int> current (0, 0, 1, 1);

    for (const auto& e : events)
    {
        if (e.window != window)
            continue;

        if (e.kind == Event::Kind::mapped)
        {
            bounds.push_back (current);
            return bounds;
        }

        current = e.bounds;
        bounds.push_back (current);
    }

    // A window that was configured but never mapped also yields an empty list.
    return {};
}
} // namespace apptest
