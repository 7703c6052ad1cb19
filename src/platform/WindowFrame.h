#pragma once

#include <QRect>

namespace tovrin {

// A window of another program as the window manager shows it: where on the screen, with its frame
// (in the display's pixels), and whether it asks the user something (a dialog, a modal window).
struct WindowFrame {
    QRect rect;
    bool question = false;
};

} // namespace tovrin
