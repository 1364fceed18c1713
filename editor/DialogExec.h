// Showing the editor's value dialogs: modally, centred on the screen.
#pragma once

class QDialog;

// Gives `dialog` its final size, places its outer frame centred on the
// available area of the screen it opens on (the primary screen), shows it
// modally and returns when it closes: true when it closed with OK (accepted),
// false for Cancel, Escape or the title bar's close button.
bool ExecCenteredOnScreen(QDialog* dialog);

// Makes a value dialog show its value only (the file is open read-only): its
// OK button ("OKBtn") is disabled, so neither a click nor Enter confirms it,
// and its text fields are read-only.
void SetShowOnly(QDialog* dialog);
