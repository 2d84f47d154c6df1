// The kinds of picture the image buffer holds, with the numbers the profile stores for them
// ([IMAGE] Type). A number outside the list may still come from a hand-edited profile or a test:
// such a type keeps no buffer and sends nothing.
#pragma once

// Unscoped on purpose: the value is the stored number and compares with it as one.
enum ImageType : int {
    Rgb24 = 0,         // red, green, blue: a byte each; the only type encoded as JPEG
    PaletteIndex8 = 1, // one byte a pixel, an index into the capture palette
};
