/*
 * Drives a splitter bar with simulated mouse input and checks how it resizes the docked widget
 * beside it. SplitForm supplies a shown form with target, bar and client, and the bar takes its
 * docking from the target. In a drag, the press reads the target's docking and grabs the mouse,
 * moves shift only a drag line while the resulting size is within the limits, and the release
 * resizes the target and then reports the end. The tests of defaults, painting and limit writes
 * need no target and use a bare splitter.
 */
#include "components/WinSplit.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <vector>

#include "components/DockLayout.h"

namespace {

// A form with a docked target, the splitter beside it and a client widget.
class SplitForm {
public:
    // targetSize is the size across the docked edge: the width for a left or right target, the
    // height for a top or bottom one. The other dimension is 100.
    explicit SplitForm(TAlign targetAlign, int targetSize = 145) {
        form.resize(500, 400);
        layout = new TDockLayout(&form);
        target = new QWidget;
        const bool sideways = targetAlign == TAlign::alLeft || targetAlign == TAlign::alRight;
        target->resize(sideways ? targetSize : 100, sideways ? 100 : targetSize);
        layout->addWidget(target, targetAlign);
        splitter = new TWinSplit;
        // Added without docking on purpose: SetTargetControl below gives the bar the target's
        // alignment, so the target has to be in the layout by then.
        layout->addWidget(splitter, TAlign::alNone);
        client = new QWidget;
        layout->addWidget(client, TAlign::alClient);
        splitter->SetTargetControl(target);
        form.show();
        (void)QTest::qWaitForWindowExposed(&form);
        // Applies any pending layout at once, so that the tests start from settled positions and
        // can compare exact pixels.
        layout->activate();
    }

    QPoint Middle() const { return splitter->rect().center(); }

    // The form owns the layout and the widgets as its children, so the raw pointers below are
    // valid only while it lives. A test that deletes the target itself must not use that pointer
    // again.
    QWidget form;
    TDockLayout* layout;
    QWidget* target;
    TWinSplit* splitter;
    QWidget* client;
};

// ---- Dragging ----------------------------------------------------------------

struct DragCase {
    const char* name;
    TAlign align;
    uint minSize;
    // 0 means no upper limit.
    uint maxSize;
    std::vector<int> moves;  // mouse positions along the moving axis, splitter coordinates
    int expected;
};

void PrintTo(const DragCase& c, std::ostream* os) { *os << c.name; }

class WinSplitDragTest : public ::testing::TestWithParam<DragCase> {};

TEST_P(WinSplitDragTest, ReleaseResizesTargetWithinLimits) {
    const DragCase& c = GetParam();
    SplitForm f(c.align, c.align == TAlign::alLeft || c.align == TAlign::alRight ? 145 : 80);
    f.splitter->SetMaxTargetSize(c.maxSize);
    f.splitter->SetMinTargetSize(c.minSize);
    const bool vertical = f.splitter->Orientation() == TWinSplit::TOrientation::Vertical;
    // Places a position on the axis the bar moves along and keeps the other coordinate at the
    // middle of the bar, so one list of numbers serves all four dockings.
    const auto at = [&](int along) {
        return vertical ? QPoint(along, f.Middle().y()) : QPoint(f.Middle().x(), along);
    };
    const QSize before = f.target->size();

    QTest::mousePress(f.splitter, Qt::LeftButton, {}, at(1));
    ASSERT_TRUE(f.splitter->IsDragging());
    // Each move is judged by itself: one that would break a limit leaves the line at the last
    // accepted place.
    for (const int along : c.moves) QTest::mouseMove(f.splitter, at(along));
    // Releases wherever the pointer stands, even at a refused position. The result has to come
    // from the last accepted move and not from the release point.
    QTest::mouseRelease(f.splitter, Qt::LeftButton, {}, f.splitter->mapFromGlobal(QCursor::pos()));

    EXPECT_FALSE(f.splitter->IsDragging());
    // The offset goes back to zero, so the next drag does not start from the old one.
    EXPECT_EQ(f.splitter->DragOffset(), QPoint(0, 0));
    if (vertical) {
        EXPECT_EQ(f.target->width(), c.expected);
        EXPECT_EQ(f.target->height(), before.height());
    } else {
        EXPECT_EQ(f.target->height(), c.expected);
        EXPECT_EQ(f.target->width(), before.width());
    }
}

// The new size is the old one plus the mouse position for left and top targets, and minus it for
// right and bottom ones: 145 + 30 = 175, 145 - 20 = 125. With a minimum of 45, a move to -50 gives
// 95 and is taken, while -105 would give 40 and is ignored, so 95 stays. With a maximum of 160, 10
// gives 155 and 30 would give 175, so 155 stays. Without a minimum, -200 would give -55 and is
// ignored as well.
INSTANTIATE_TEST_SUITE_P(
    Drags, WinSplitDragTest,
    ::testing::Values(DragCase{"LeftTargetGrows", TAlign::alLeft, 45, 0, {30}, 175},
                      DragCase{"LeftTargetStopsAtLastLineWithinMinimum", TAlign::alLeft, 45, 0, {-50, -105}, 95},
                      DragCase{"LeftTargetExactlyAtMinimum", TAlign::alLeft, 45, 0, {-100}, 45},
                      DragCase{"RightTargetShrinks", TAlign::alRight, 0, 0, {20}, 125},
                      DragCase{"TopTargetGrowsInHeight", TAlign::alTop, 0, 0, {25}, 105},
                      DragCase{"BottomTargetShrinksInHeight", TAlign::alBottom, 0, 0, {10}, 70},
                      DragCase{"PressAndReleaseKeepSize", TAlign::alLeft, 0, 0, {}, 145},
                      DragCase{"MoveBeyondMaximumIgnored", TAlign::alLeft, 0, 160, {30}, 145},
                      DragCase{"MoveWithinMaximumTaken", TAlign::alLeft, 0, 160, {10, 30}, 155},
                      DragCase{"NoLowerLimitStopsAtZero", TAlign::alLeft, 0, 0, {-100, -200}, 45}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WinSplitTest, NeighboursFollowTheResizedTarget) {
    SplitForm f(TAlign::alLeft);
    QTest::mousePress(f.splitter, Qt::LeftButton, {}, QPoint(1, 10));
    QTest::mouseMove(f.splitter, QPoint(30, 10));
    QTest::mouseRelease(f.splitter, Qt::LeftButton, {}, QPoint(30, 10));
    // The layout has to be redone before the release returns: the bar sits at the target's new
    // right edge, 145 + 30, and the client begins right after the bar.
    EXPECT_EQ(f.splitter->x(), 175);
    EXPECT_EQ(f.client->x(), 175 + f.splitter->width());
}

TEST(WinSplitTest, DragLineCoversSiblingsDuringDragOnly) {
    SplitForm f(TAlign::alLeft);
    EXPECT_EQ(f.splitter->DragLine(), nullptr);
    QTest::mousePress(f.splitter, Qt::LeftButton, {}, QPoint(1, 10));
    QTest::mouseMove(f.splitter, QPoint(40, 10));
    const QWidget* line = f.splitter->DragLine();
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    // The line is shifted by the full mouse position in bar coordinates, 40; the press point at 1
    // is not subtracted.
    EXPECT_EQ(line->geometry(), f.splitter->geometry().translated(40, 0));
    // Raising a widget moves it to the end of its parent's child list, so the last child is the
    // topmost one.
    EXPECT_EQ(f.form.children().last(), line) << "the line is raised above the siblings";
    EXPECT_EQ(QWidget::mouseGrabber(), f.splitter);
    QTest::mouseRelease(f.splitter, Qt::LeftButton, {}, QPoint(40, 10));
    // The pointer taken during the drag is read again here, so the line must be hidden but not yet
    // deleted when the release returns.
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST(WinSplitTest, EventsFireInOrderWithSender) {
    SplitForm f(TAlign::alLeft);
    std::vector<std::string> seen;
    const auto record = [&](const char* name) {
        // name is captured by value because the outer lambda's parameter is gone by the time the
        // handler runs; f and seen outlive the handlers and are taken by reference.
        return [&, name](QObject* sender) {
            EXPECT_EQ(sender, f.splitter);
            seen.emplace_back(name);
        };
    };
    f.splitter->SetOnBeginSplit(record("begin"));
    f.splitter->SetOnMoveSplit(record("move"));
    f.splitter->SetOnEndSplit([&](QObject*) {
        seen.emplace_back("end");
        // Handlers may rely on the new size: 145 + 20 is already in place when the end is
        // reported.
        EXPECT_EQ(f.target->width(), 165) << "the target is resized before OnEndSplit";
    });
    QTest::mousePress(f.splitter, Qt::LeftButton, {}, QPoint(1, 10));
    QTest::mouseMove(f.splitter, QPoint(20, 10));
    QTest::mouseRelease(f.splitter, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(seen, (std::vector<std::string>{"begin", "move", "end"}));
}

// ---- Presses that start no drag ------------------------------------------------

struct PressCase {
    const char* name;
    Qt::MouseButton button;
    Qt::KeyboardModifiers modifiers;
    bool doubleClick;
};

void PrintTo(const PressCase& c, std::ostream* os) { *os << c.name; }

class WinSplitNoDragTest : public ::testing::TestWithParam<PressCase> {};

TEST_P(WinSplitNoDragTest, StartsNoDrag) {
    const PressCase& c = GetParam();
    SplitForm f(TAlign::alLeft);
    int begun = 0;
    f.splitter->SetOnBeginSplit([&](QObject*) { ++begun; });
    // Only the double-click event is sent, since QTest::mouseDClick would begin with an ordinary
    // press, and that alone would start a drag.
    if (c.doubleClick) {
        // The second press of a double click arrives as its own event.
        QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(1, 10), f.splitter->mapToGlobal(QPointF(1, 10)),
                           c.button, c.button, c.modifiers);
        QApplication::sendEvent(f.splitter, &second);
    } else {
        QTest::mousePress(f.splitter, c.button, c.modifiers, QPoint(1, 10));
    }
    EXPECT_FALSE(f.splitter->IsDragging());
    QTest::mouseMove(f.splitter, QPoint(40, 10));
    QTest::mouseRelease(f.splitter, c.button, c.modifiers, QPoint(40, 10));
    // Had a drag begun, the move to 40 would have made the width 185.
    EXPECT_EQ(f.target->width(), 145);
    EXPECT_EQ(begun, 0);
}

// One modifier key is enough to keep a left press from starting a drag.
INSTANTIATE_TEST_SUITE_P(
    Presses, WinSplitNoDragTest,
    ::testing::Values(PressCase{"ShiftLeft", Qt::LeftButton, Qt::ShiftModifier, false},
                      PressCase{"CtrlLeft", Qt::LeftButton, Qt::ControlModifier, false},
                      PressCase{"AltLeft", Qt::LeftButton, Qt::AltModifier, false},
                      PressCase{"Right", Qt::RightButton, Qt::NoModifier, false},
                      PressCase{"Middle", Qt::MiddleButton, Qt::NoModifier, false},
                      PressCase{"DoubleClick", Qt::LeftButton, Qt::NoModifier, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Target, orientation and cursor ----------------------------------------------

struct AlignCase {
    const char* name;
    TAlign targetAlign;
    TWinSplit::TOrientation orientation;
    Qt::CursorShape cursor;
};

void PrintTo(const AlignCase& c, std::ostream* os) { *os << c.name; }

class WinSplitAlignTest : public ::testing::TestWithParam<AlignCase> {};

TEST_P(WinSplitAlignTest, FollowsTargetDocking) {
    SplitForm f(GetParam().targetAlign);
    EXPECT_EQ(f.splitter->TargetControl(), f.target);
    // The bar docks to the same side as its target, which is what places it along the target's
    // inner edge. A vertical bar moves sideways and so shows the horizontal sizing cursor, and the
    // reverse.
    EXPECT_EQ(TDockLayout::AlignOf(f.splitter), GetParam().targetAlign);
    EXPECT_EQ(f.splitter->Orientation(), GetParam().orientation);
    EXPECT_EQ(f.splitter->cursor().shape(), GetParam().cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Aligns, WinSplitAlignTest,
    ::testing::Values(AlignCase{"Left", TAlign::alLeft, TWinSplit::TOrientation::Vertical, Qt::SizeHorCursor},
                      AlignCase{"Right", TAlign::alRight, TWinSplit::TOrientation::Vertical, Qt::SizeHorCursor},
                      AlignCase{"Top", TAlign::alTop, TWinSplit::TOrientation::Horizontal, Qt::SizeVerCursor},
                      AlignCase{"Bottom", TAlign::alBottom, TWinSplit::TOrientation::Horizontal, Qt::SizeVerCursor}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WinSplitTest, NewSplitterDefaults) {
    TWinSplit splitter;
    EXPECT_EQ(splitter.TargetControl(), nullptr);
    EXPECT_EQ(splitter.Orientation(), TWinSplit::TOrientation::Horizontal);
    EXPECT_FALSE(splitter.IsDragging());
    EXPECT_EQ(splitter.size(), QSize(3, 100));
    EXPECT_EQ(splitter.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(splitter.MinTargetSize(), 0u);
    EXPECT_EQ(splitter.MaxTargetSize(), 0u);
    // These three are read by name through Qt's property system, so the names and enum types must
    // stay registered with the meta-object.
    EXPECT_EQ(splitter.property("BevelOuter").value<TWinSplit::TBevel>(), TWinSplit::TBevel::bvRaised);
    EXPECT_EQ(splitter.property("BorderWidth").toInt(), 0);
    EXPECT_EQ(splitter.property("BorderStyle").value<TWinSplit::TBorderStyle>(), TWinSplit::TBorderStyle::bsNone);
}

// The border is painted: a single frame in the text colour around the bar,
// the bevels inside it, BorderWidth apart.
TEST(WinSplitTest, BorderStyleAndWidthArePainted) {
    TWinSplit splitter;
    splitter.resize(20, 20);
    // Four different colours let a single pixel tell which part of the painting produced it:
    // frame, background, light bevel edge or dark one.
    QPalette colours = splitter.palette();
    colours.setColor(QPalette::WindowText, Qt::black);
    colours.setColor(QPalette::Window, Qt::white);
    colours.setColor(QPalette::Light, Qt::green);
    colours.setColor(QPalette::Dark, Qt::blue);
    splitter.setPalette(colours);
    splitter.setAutoFillBackground(true);
    // With the outer bevel off, the inner one is the first thing drawn from the edge, and being
    // raised it has its light side on the left.
    splitter.SetBevelOuter(TWinSplit::TBevel::bvNone);
    splitter.SetBevelInner(TWinSplit::TBevel::bvRaised);
    // Each call renders the widget afresh, so a changed property shows without an event loop.
    const auto at = [&](int x, int y) { return splitter.grab().toImage().pixelColor(x, y); };
    EXPECT_EQ(at(0, 10), QColor(Qt::green)) << "no border: the inner bevel at the edge";
    splitter.SetBorderStyle(TWinSplit::TBorderStyle::bsSingle);
    splitter.SetBorderWidth(3);
    // From the left edge inwards: the frame at x = 0, three pixels of border width at 1 to 3, the
    // bevel at 4.
    EXPECT_EQ(at(0, 10), QColor(Qt::black));
    EXPECT_EQ(at(2, 10), QColor(Qt::white)) << "the border width";
    EXPECT_EQ(at(4, 10), QColor(Qt::green)) << "the inner bevel inside it";
    // A negative width is stored as 0.
    splitter.SetBorderWidth(-2);
    EXPECT_EQ(splitter.BorderWidth(), 0);
}

TEST(WinSplitTest, ClientOrUndockedTargetIsRefused) {
    SplitForm f(TAlign::alLeft);
    f.splitter->SetTargetControl(f.client);
    // Refusing a target also clears the one set before, and with it the bar's docking and its
    // cursor.
    EXPECT_EQ(f.splitter->TargetControl(), nullptr);
    EXPECT_EQ(TDockLayout::AlignOf(f.splitter), TAlign::alNone);
    EXPECT_FALSE(f.splitter->testAttribute(Qt::WA_SetCursor));
    // A child of the form that was never put in the layout, so it has no docked edge. Declared
    // after f, it is destroyed before the form and not deleted a second time by it.
    QWidget loose(&f.form);
    f.splitter->SetTargetControl(&loose);
    EXPECT_EQ(f.splitter->TargetControl(), nullptr);
    f.splitter->SetTargetControl(f.splitter);
    EXPECT_EQ(f.splitter->TargetControl(), nullptr);
    QTest::mousePress(f.splitter, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_FALSE(f.splitter->IsDragging());
}

TEST(WinSplitTest, PressFollowsChangedTargetDocking) {
    SplitForm f(TAlign::alLeft);
    // The bar is not told about this change. It keeps the old orientation until the press reads
    // the target's docking again.
    f.layout->SetAlign(f.target, TAlign::alTop);
    f.target->resize(f.target->width(), 80);
    f.layout->activate();
    QTest::mousePress(f.splitter, Qt::LeftButton, {}, QPoint(5, 1));
    EXPECT_EQ(f.splitter->Orientation(), TWinSplit::TOrientation::Horizontal);
    EXPECT_EQ(f.splitter->cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseMove(f.splitter, QPoint(5, 21));
    QTest::mouseRelease(f.splitter, Qt::LeftButton, {}, QPoint(5, 21));
    // The drag already runs along the new axis: 80 + 21.
    EXPECT_EQ(f.target->height(), 101);
}

TEST(WinSplitTest, DestroyingTargetDuringDragEndsIt) {
    SplitForm f(TAlign::alLeft);
    int ended = 0;
    f.splitter->SetOnEndSplit([&](QObject*) { ++ended; });
    QTest::mousePress(f.splitter, Qt::LeftButton, {}, QPoint(1, 10));
    QTest::mouseMove(f.splitter, QPoint(30, 10));
    // The bar has to notice the deletion itself: it forgets the target, gives the mouse back and
    // reports the end of the drag. f.target dangles from here on.
    delete f.target;
    EXPECT_FALSE(f.splitter->IsDragging());
    EXPECT_EQ(f.splitter->TargetControl(), nullptr);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    QTest::mouseRelease(f.splitter, Qt::LeftButton, {}, QPoint(30, 10));
    // The late release finds no drag and must not report the end a second time.
    EXPECT_EQ(ended, 1);
}

// ---- Limit writers ------------------------------------------------------------------

struct LimitCase {
    const char* name;
    uint min;
    uint max;
    // Decides which limit is written second, and that is the one adjusted when the two would
    // cross.
    bool writeMinLast;
    uint expectedMin;
    uint expectedMax;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class WinSplitLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WinSplitLimitTest, LimitsNeverCross) {
    const LimitCase& c = GetParam();
    TWinSplit splitter;
    if (c.writeMinLast) {
        splitter.SetMaxTargetSize(c.max);
        splitter.SetMinTargetSize(c.min);
    } else {
        splitter.SetMinTargetSize(c.min);
        splitter.SetMaxTargetSize(c.max);
    }
    EXPECT_EQ(splitter.MinTargetSize(), c.expectedMin);
    EXPECT_EQ(splitter.MaxTargetSize(), c.expectedMax);
}

// A minimum of 150 written after a maximum of 100 becomes 100, and a maximum of 30 written after a
// minimum of 50 becomes 50. A maximum of 0 is exempt, as it means no limit. Values above the
// largest int are cut to it, so 4000000000 becomes 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Limits, WinSplitLimitTest,
    ::testing::Values(LimitCase{"MinAboveMaxBecomesMax", 150, 100, true, 100, 100},
                      LimitCase{"MaxBelowMinBecomesMin", 50, 30, false, 50, 50},
                      LimitCase{"MaxZeroMeansNoLimit", 50, 0, false, 50, 0},
                      LimitCase{"MinUnderMaxKept", 20, 100, true, 20, 100},
                      LimitCase{"MinEqualToMaxTakesMax", 100, 100, true, 100, 100},
                      LimitCase{"HugeLimitsCapped", 0, 4000000000u, false, 0, 2147483647u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WinSplitTest, CalcTargetSizeReportsClamping) {
    SplitForm f(TAlign::alLeft);
    f.splitter->SetMaxTargetSize(200);
    f.splitter->SetMinTargetSize(100);
    const TWinSplit::TTargetSize now = f.splitter->CalcTargetSize();
    EXPECT_EQ(now.Size, 145);
    EXPECT_FALSE(now.Clamped);
    // The size is worked out from the target's current width, held between 100 and 200, with a
    // flag telling whether it had to be changed: 90 gives 100 and 250 gives 200.
    f.target->resize(90, 100);
    EXPECT_EQ(f.splitter->CalcTargetSize().Size, 100);
    EXPECT_TRUE(f.splitter->CalcTargetSize().Clamped);
    f.target->resize(250, 100);
    EXPECT_EQ(f.splitter->CalcTargetSize().Size, 200);
    EXPECT_TRUE(f.splitter->CalcTargetSize().Clamped);
}

}  // namespace
