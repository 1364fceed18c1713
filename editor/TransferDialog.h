// The progress dialog of a long export or import: modal, with the work's
// label, a bar and a Cancel button, shown once the work has run for half a
// second (a short transfer shows nothing).
#pragma once

#include <QString>
#include <functional>

#include "editor/StreamTransfer.h"

class QWidget;

// Runs `work` with the dialog over `parent`, handing it the progress
// function that moves the bar, keeps the window painted and returns false
// once Cancel was pressed (the work then throws ETransferCancelled). What
// `work` throws passes through; the dialog is gone when this returns.
void RunWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const TTransferProgress& progress)>& work);
