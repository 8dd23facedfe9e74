// What the window does differently on Windows: everything of that kind is here.
#pragma once

#include <QString>

namespace sylvora::window {

// The folder the program was started from. On Windows a window opened from its Start
// menu entry starts in the folder it is installed in, which a user cannot write to:
// started there, it keeps its settings in the user's application data folder instead.
QString DefaultSettingsFolder();

// The classic look the layout and the lamp buttons were drawn for: Qt's "Windows"
// style, on every system.
void UseClassicLook();

}  // namespace sylvora::window
