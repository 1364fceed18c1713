// Shows one value dialog through its entry point with a sample value and,
// once it is on screen, saves a picture of the whole screen with ImageMagick's
// `import -window root`, then cancels the dialog. For looking at the dialogs
// under Xvfb: scripts/screenshot-dialogs.sh runs it once per dialog.
//
// Usage: dialog_screenshots DIALOG PNG, DIALOG one of boolean, long, double,
// string, variant, binary, options.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <string>

#include "editor/FormBinary.h"
#include "editor/FormBoolean.h"
#include "editor/FormNumber.h"
#include "editor/FormOptions.h"
#include "editor/FormString.h"
#include "editor/FormVariant.h"
#include "platform/automation/bstr.h"
#include "platform/automation/safearray.h"
#include "platform/automation/variant.h"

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialog_screenshots DIALOG PNG\n");
        return 2;
    }
    const std::string which = argv[1];
    const QString png = QString::fromLocal8Bit(argv[2]);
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
    } else {
        std::fprintf(stderr, "unknown dialog: %s\n", which.c_str());
        return 2;
    }
    return 0;
}
