// TdlgAbout: the about box. Program icon, "Corvane", "Version 1.0", the
// rights notice, the web page address and an OK button, on a bevelled
// panel. The address is the setting "HomePage" of the editor's settings key
// (HKEY_CURRENT_USER\Software\Tarvix\Corvane\Settings); when that is
// missing, empty or not a string, kDefaultHomePage. Clicking the address, or
// Space on it, opens it with the desktop's default browser; the outcome is
// not checked. OK is the default button and has the focus first: Enter
// closes the box wherever the focus is. The address is drawn in the
// palette's link colour.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

inline constexpr char16_t kDefaultHomePage[] = u"https://corvane.example.org/";

// The web page address from the settings, or kDefaultHomePage.
QString HomePageAddress();

class TdlgAbout : public QDialog {
    Q_OBJECT

public:
    explicit TdlgAbout(QWidget* owner = nullptr);

    QLabel* ProgramIcon() const { return FProgramIcon; }
    QLabel* ProductName() const { return FProductName; }
    QLabel* Version() const { return FVersion; }
    QLabel* Copyright() const { return FCopyright; }
    QLabel* lblWebPage() const { return FWebPage; }
    QLabel* Comments() const { return FComments; }
    QPushButton* OKButton() const { return FOKButton; }

    void lblWebPageClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* FProgramIcon;
    QLabel* FProductName;
    QLabel* FVersion;
    QLabel* FCopyright;
    QLabel* FWebPage;
    QLabel* FComments;
    QPushButton* FOKButton;
};
