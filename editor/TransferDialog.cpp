/*
 * Runs a long piece of work under a modal progress dialog, handing it a callback that moves the
 * bar, lets pending events through and answers whether to go on.
 */
#include "editor/TransferDialog.h"

#include <QApplication>
#include <QProgressDialog>

namespace {

// The bar's range: byte counts above 2^31 do not fit a QProgressBar.
constexpr int kSteps = 1000;

}  // namespace

void RunWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const TTransferProgress& progress)>& work) {
    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, kSteps, parent);
    dialog.setObjectName(QStringLiteral("dlgTransfer"));
    dialog.setWindowTitle(QApplication::applicationDisplayName());
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(500);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    work([&dialog](qint64 done, qint64 total) {
        // Scaled in 64 bits: 3000000000 of 4000000000 bytes gives step 750. A total of 0 shows a
        // full bar instead of dividing by zero.
        dialog.setValue(total > 0 ? static_cast<int>(done * kSteps / total) : kSteps);
        QApplication::processEvents();
        return !dialog.wasCanceled();
    });
}
