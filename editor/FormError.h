// TdlgError: the error box. It shows one message beside the application's
// icon with an OK button, sized to the message and centred over the main
// window.
#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>

class QLabel;
class QPushButton;

// The size of the box for a message label and icon at the given places
// (client coordinates): width = label's right end + the icon's left margin;
// the OK button's top comes the icon's top margin below the lower of label
// and icon, keeping its distance to the bottom edge.
struct TErrorBoxFit {
    QSize ClientSize;
    int ButtonTop;
};
TErrorBoxFit FitErrorBox(const QRect& label, const QRect& icon, int buttonTop, int clientHeight);

class TdlgError : public QDialog {
    Q_OBJECT

public:
    explicit TdlgError(QWidget* owner = nullptr);

    // Captions the box with the application's display name and " Error",
    // shows `message` (plain text, not wrapped: line breaks give several
    // lines, a long line a wide box), fits the box to it and shows it modally
    // centred over `mainWindow` (null: the editor's main window). Returns
    // when the user closes the box.
    void ShowErrorDialog(const QString& message, QWidget* mainWindow = nullptr);

    QLabel* lblMessage() const { return FMessage; }
    QLabel* imgIcon() const { return FIcon; }
    QPushButton* btnOK() const { return FOK; }

private:
    void FitToMessage();

    QLabel* FMessage;
    QLabel* FIcon;
    QPushButton* FOK;
};
