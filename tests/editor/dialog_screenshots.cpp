// Shows one value dialog through its entry point with a sample value and,
// once it is on screen, saves a picture of the whole screen with ImageMagick's
// `import -window root`, then cancels the dialog. For looking at the dialogs
// under Xvfb: scripts/screenshot-dialogs.sh runs it once per dialog.
//
// Usage: dialog_screenshots [--dark] DIALOG PNG, DIALOG one of boolean,
// long, double, string, variant, binary, options, about, or main:FILE (the
// main window on FILE, its root and first row selected, with the library
// registered in the registry TARVIX_REGISTRY_DIR names); --dark shows it in
// the Fusion style with a dark palette.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPalette>
#include <QStyle>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <string>

#include "editor/FormAbout.h"
#include "editor/FormBinary.h"
#include "editor/FormMain.h"
#include "editor/FormBoolean.h"
#include "editor/FormNumber.h"
#include "editor/FormOptions.h"
#include "editor/FormString.h"
#include "editor/FormVariant.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"
#include "platform/com/com.h"

namespace {

// Takes the picture once `dialog` is the active modal window, then cancels it.
void ShootWhenShown(QDialog* dialog, const QString& png) {
    auto* timer = new QTimer(dialog);
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, dialog, [dialog, timer, png] {
        if (QApplication::activeModalWidget() != dialog || !dialog->isActiveWindow()) return;
        timer->stop();
        QApplication::processEvents();
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), png});
        dialog->reject();
    });
    timer->start();
}

// A dark palette, as dark desktop themes give one.
QPalette DarkPalette() {
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
    dark.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    dark.setColor(QPalette::Highlight, QColor(0x3d, 0x7a, 0xc6));
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Link, QColor(0x7a, 0xb8, 0xff));
    dark.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    dark.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    return dark;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    const bool dark = argc == 4 && std::string(argv[1]) == "--dark";
    if (argc != 3 && !dark) {
        std::fprintf(stderr, "usage: dialog_screenshots [--dark] DIALOG PNG\n");
        return 2;
    }
    if (dark) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(DarkPalette());
    }
    const std::string which = argv[dark ? 2 : 1];
    const QString png = QString::fromLocal8Bit(argv[dark ? 3 : 2]);
    if (which == "boolean") {
        TdlgBoolean dialog;
        ShootWhenShown(&dialog, png);
        bool value = true;
        dialog.Execute(value);
    } else if (which == "long" || which == "double") {
        TdlgNumber dialog;
        ShootWhenShown(&dialog, png);
        if (which == "long") {
            int value = -42;
            dialog.ExecuteLong(value);
        } else {
            double value = 0.30000000000000004;
            dialog.ExecuteDouble(value);
        }
    } else if (which == "string") {
        TdlgString dialog;
        ShootWhenShown(&dialog, png);
        std::string value = "First line of the value\nCaf\xE9 \x80 5 \x93quoted\x94\n\tindented after a tab";
        dialog.Execute(value);
    } else if (which == "variant") {
        TdlgVariant dialog;
        ShootWhenShown(&dialog, png);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(u"Ωмега 日本 text kept as UTF-16");
        dialog.Execute(value);
        VariantClear(&value);
    } else if (which == "binary") {
        TdlgBinary dialog;
        ShootWhenShown(&dialog, png);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_ARRAY | VT_UI1;
        value.parray = SafeArrayCreateVector(VT_UI1, 0, 300);
        unsigned char* data = nullptr;
        SafeArrayAccessData(value.parray, reinterpret_cast<void**>(&data));
        for (int i = 0; i < 300; ++i) data[i] = static_cast<unsigned char>(i * 7 + 0x20);
        SafeArrayUnaccessData(value.parray);
        dialog.Execute(value);
        VariantClear(&value);
    } else if (which == "options") {
        TdlgOptions dialog;
        dialog.rgEditor()->SetItemIndex(5);
        dialog.cbAutoOpen()->setChecked(true);
        dialog.chkConfirmDelete()->setChecked(true);
        ShootWhenShown(&dialog, png);
        dialog.exec();
    } else if (which.rfind("main:", 0) == 0) {
        if (FAILED(CoInitialize(nullptr))) return 1;
        {
            TfrmMain window(QString::fromLocal8Bit(which.substr(5).c_str()));
            window.resize(640, 400);
            window.show();
            QTimer::singleShot(1500, &window, [&window, png] {
                if (QTreeWidgetItem* root = window.treStorages()->topLevelItem(0)) {
                    root->setSelected(true);
                    root->setExpanded(true);
                }
                if (QTreeWidgetItem* row = window.lstStreams()->topLevelItem(0)) row->setSelected(true);
                window.lstStreams()->setFocus();
                QTimer::singleShot(500, &window, [&window, png] {
                    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), png});
                    window.close();
                });
            });
            QApplication::exec();
        }
        CoUninitialize();
    } else if (which == "about") {
        TdlgAbout dialog;
        ShootWhenShown(&dialog, png);
        dialog.exec();
    } else {
        std::fprintf(stderr, "unknown dialog: %s\n", which.c_str());
        return 2;
    }
    return 0;
}
