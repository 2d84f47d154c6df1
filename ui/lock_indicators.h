// The keyboard's Caps, Num and Scroll Lock as the display server reports them.
#pragma once

struct LockStates {
    bool known = false; // false: the display server does not tell (no X11 display)
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

LockStates ReadLockStates();
