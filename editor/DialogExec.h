// Showing the editor's value dialogs: modally, centred on the screen.
#pragma once

class QDialog;

// Gives `dialog` its final size, places its outer frame centred on the
// available area of the screen it opens on (the primary screen), shows it
// modally and returns when it closes: true when it closed with OK (accepted),
// false for Cancel, Escape or the title bar's close button.
bool ExecCenteredOnScreen(QDialog* dialog);
