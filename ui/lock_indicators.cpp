/*
 * Asks the X server for three named keyboard indicators through Xkb. Without an X11 display, every
 * field keeps its default of false.
 */
#include "ui/lock_indicators.h"

#include <QGuiApplication>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace
{

bool indicatorOn(Display* display, const char* name, Atom& atom)
{
    // Passing True looks the name up without creating it. A name not found stays None and is asked
    // for again on the next call; a found atom is reused.
    if (atom == None)
        atom = XInternAtom(display, name, True);
    if (atom == None)
        return false;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr))
        return false;
    return on == True;
}

} // namespace

LockStates ReadLockStates()
{
    LockStates states;
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        return states;
    states.known = true;
    // The names are asked for once; the program talks to one display for its whole run.
    static Atom caps = None, num = None, scroll = None;
    states.caps = indicatorOn(display, "Caps Lock", caps);
    states.num = indicatorOn(display, "Num Lock", num);
    states.scroll = indicatorOn(display, "Scroll Lock", scroll);
    return states;
}
