// corvane-components-demo [--screenshot FILE.png]
//
// Shows the editor's components in one window. With --screenshot the window
// keeps nothing in the registry, and a picture of it (with the File menu and
// its recent-files submenu dropped) beside the error box and the about box
// is saved to FILE.png; it works on the offscreen platform.
#include <QApplication>
#include <QCommandLineParser>
#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>

#include "components/MenuBar.h"
#include "editor/FormAbout.h"
#include "editor/FormError.h"
#include "editor/UnitGlobals.h"
#include "tools/demo/DemoWindow.h"

namespace {

// Shows `dialog` modally through `show` and returns its picture.
QImage GrabModal(QDialog& dialog, const std::function<void()>& show) {
    // `show` must block in an event loop. The zero timer is queued first and fires inside that
    // loop, when the dialog is up; it takes the picture and accepts the dialog, which lets `show`
    // return. The lambda writes to this local by reference, which is valid only because `show` has
    // not returned yet.
    QImage picture;
    QTimer::singleShot(0, &dialog, [&] {
        picture = dialog.grab().toImage();
        dialog.accept();
    });
    show();
    return picture;
}

// The menu is never popped up, so it has to be polished and sized by hand before it is drawn.
QImage GrabMenu(QMenu* menu) {
    menu->ensurePolished();
    menu->adjustSize();
    return menu->grab().toImage();
}

// Draws everything into one image: the window with its menus on the left, the two dialogs under
// their titles on the right. False when the file cannot be written.
bool SaveScreenshot(DemoWindow& window, const QString& path) {
    QImage main = window.grab().toImage();
    {
        // The File menu as it drops from its button, with Reopen open.
        QPainter painter(&main);
        // File is the first menu the window adds, hence button 0. Its lower left corner, in window
        // coordinates, is where the menu drops.
        const QToolButton* fileButton = window.MenuBar()->Buttons().at(0);
        const QPoint fileAt = fileButton->mapTo(&window, QPoint(0, fileButton->height()));
        const QImage file = GrabMenu(window.FileMenu());
        painter.drawImage(fileAt, file);
        // Read after GrabMenu has sized the File menu, so the item's position is final. The
        // submenu starts level with it and overlaps the menu by 4 pixels.
        const QRect reopenItem = window.FileMenu()->actionGeometry(window.ReopenMenu()->menuAction());
        painter.drawImage(fileAt + QPoint(file.width() - 4, reopenItem.top()), GrabMenu(window.ReopenMenu()));
    }

    TdlgError error(&window);
    const QImage errorBox = GrabModal(error, [&] {
        error.ShowErrorDialog(QStringLiteral("The file \"sample.cfb\" could not be opened.\n"
                                             "It is in use by another program."),
                              &window);
    });
    TdlgAbout about(&window);
    const QImage aboutBox = GrabModal(about, [&] { ShowModalCentered(&about, &window); });

    const int gap = window.fontMetrics().height();
    const int titleHeight = window.fontMetrics().height() + gap / 2;
    const int sideWidth = std::max(errorBox.width(), aboutBox.width());
    // The taller column decides. With a 16 pixel font, gap is 16 and a title 24; boxes of 150 and
    // 250 need 48 + 400 + 16 = 464, so a 600 pixel window wins and the canvas is 632 high.
    const int height = std::max(main.height(), 2 * titleHeight + errorBox.height() + aboutBox.height() + gap);
    QImage canvas(main.width() + gap * 3 + sideWidth, height + gap * 2, QImage::Format_RGB32);
    canvas.fill(window.palette().color(QPalette::Dark));
    QPainter painter(&canvas);
    painter.setPen(window.palette().color(QPalette::BrightText));
    painter.drawImage(gap, gap, main);
    const int side = main.width() + gap * 2;
    int y = gap;
    for (const auto& [title, image] : {std::pair{error.windowTitle(), errorBox}, std::pair{about.windowTitle(), aboutBox}}) {
        // drawText takes the baseline, so the ascent is added to put the top of the text at y.
        painter.drawText(side, y + window.fontMetrics().ascent(), title);
        y += titleHeight;
        painter.drawImage(side, y, image);
        y += image.height() + gap;
    }
    // Painting has to end before the image is saved.
    painter.end();
    return canvas.save(path);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows the components of the Corvane editor."));
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of the window to <file> and quit."),
                                        QStringLiteral("file"));
    parser.addOption(screenshot);
    // Prints help or an option error and exits by itself in those cases.
    parser.process(app);

    const bool takeScreenshot = parser.isSet(screenshot);
    // Declared after the application object, so it is destroyed before it, as Qt requires of
    // widgets.
    DemoWindow window(!takeScreenshot);
    window.show();
    if (!takeScreenshot) return QApplication::exec();

    // No event loop has run in this mode, so pending events such as layout requests are delivered
    // here, before the window is drawn.
    QCoreApplication::sendPostedEvents();
    if (!SaveScreenshot(window, parser.value(screenshot))) {
        std::fprintf(stderr, "corvane-components-demo: cannot write %s\n", qPrintable(parser.value(screenshot)));
        return 1;
    }
    return 0;
}
