/*
 * Lets the user resize a docked widget by dragging a bar beside it. A press grabs the mouse and
 * shows a line, moves change only an offset and that line, and the release turns the offset into
 * the target's new size and lays the form out again. CalcTargetSize serves both phases: it tells a
 * move whether a limit is crossed and gives the release its size. The bar's own docking decides
 * the axis and the sign of the offset.
 */
#include "components/WinSplit.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <qdrawutil.h>

namespace {

constexpr uint kLimitMax = static_cast<uint>(std::numeric_limits<int>::max());
constexpr int kDefaultWidth = 3;
constexpr int kDefaultHeight = 100;

// The drag line: a dithered bar drawn over the splitter's siblings.
class SplitLine : public QWidget {
public:
    explicit SplitLine(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("splitLine"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QBrush(palette().color(QPalette::WindowText), Qt::Dense4Pattern));
    }
};

bool IsHorizontalAlign(TAlign align) { return align == TAlign::alTop || align == TAlign::alBottom; }
bool IsVerticalAlign(TAlign align) { return align == TAlign::alLeft || align == TAlign::alRight; }

}  // namespace

TWinSplit::TWinSplit(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    resize(kDefaultWidth, kDefaultHeight);
}

void TWinSplit::SetTargetControl(QWidget* target) {
    // Drops the watch on the former target, whose later destruction would otherwise clear the new
    // one.
    if (FTargetWatch) disconnect(FTargetWatch);
    TDockLayout* layout = TDockLayout::Of(this);
    const TAlign targetAlign = target != nullptr ? TDockLayout::AlignOf(target) : TAlign::alNone;
    if (target == nullptr || target == this || targetAlign == TAlign::alNone || targetAlign == TAlign::alClient) {
        FTarget = nullptr;
        if (layout != nullptr) layout->SetAlign(this, TAlign::alNone);
        unsetCursor();
        return;
    }
    if (layout != nullptr) layout->SetAlign(this, targetAlign);
    FTarget = target;
    FTargetWatch = connect(target, &QObject::destroyed, this, &TWinSplit::TargetDestroyed);
    FOrientation = IsHorizontalAlign(TDockLayout::AlignOf(this)) ? TOrientation::Horizontal : TOrientation::Vertical;
    setCursor(FOrientation == TOrientation::Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void TWinSplit::SetMinTargetSize(uint value) {
    value = std::min(value, kLimitMax);
    // As the limits cannot cross, the order of the calls matters: from 50..100 to 200..300 set the
    // maximum first, or the minimum stops at 100; on the way back set the minimum first.
    FMinTargetSize = (FMaxTargetSize != 0 && value >= FMaxTargetSize) ? FMaxTargetSize : value;
}

void TWinSplit::SetMaxTargetSize(uint value) {
    value = std::min(value, kLimitMax);
    FMaxTargetSize = (value != 0 && value <= FMinTargetSize) ? FMinTargetSize : value;
}

void TWinSplit::SetBevelInner(TBevel value) {
    FBevelInner = value;
    update();
}

void TWinSplit::SetBevelOuter(TBevel value) {
    FBevelOuter = value;
    update();
}

void TWinSplit::SetBevelWidth(int value) {
    FBevelWidth = std::max(1, value);
    update();
}

void TWinSplit::SetBorderWidth(int value) {
    FBorderWidth = std::max(0, value);
    update();
}

void TWinSplit::SetBorderStyle(TBorderStyle value) {
    FBorderStyle = value;
    update();
}

const QWidget* TWinSplit::DragLine() const { return FDragging ? FLine.data() : nullptr; }

bool TWinSplit::SitsOnForm() const { return !isWindow() && parentWidget() != nullptr; }

void TWinSplit::BeginSplit() {
    // Takes the docking, orientation and cursor from the target again, in case it was docked
    // elsewhere since it was set.
    SetTargetControl(FTarget);
    const TAlign align = TDockLayout::AlignOf(this);
    const bool matches = FOrientation == TOrientation::Horizontal ? IsHorizontalAlign(align) : IsVerticalAlign(align);
    if (!SitsOnForm() || FTarget == nullptr || !matches) return;
    if (FOnBeginSplit) FOnBeginSplit(this);
    FDragging = true;
    grabMouse();
    FDragOffset = QPoint(0, 0);
    // The line is a child of the bar's parent, so it can lie over the neighbours and is not
    // clipped to the bar. It is only hidden after a drag and used again for the next.
    if (FLine == nullptr) FLine = new SplitLine(parentWidget());
    DrawSplitLine();
    FLine->show();
    FLine->raise();
}

void TWinSplit::DrawSplitLine() {
    if (FLine == nullptr) return;
    const QPoint along =
        FOrientation == TOrientation::Vertical ? QPoint(FDragOffset.x(), 0) : QPoint(0, FDragOffset.y());
    // Always starts from the bar's resting place, which stays put during the drag: a vertical bar
    // at x = 100 with offset 20 puts the line at 120.
    FLine->setGeometry(geometry().translated(along));
}

void TWinSplit::MoveSplit(int x, int y) {
    if (!FDragging) return;
    // Called before the offset changes, so the handler still sees the previous DragOffset.
    if (FOnMoveSplit) FOnMoveSplit(this);
    const QPoint remembered = FDragOffset;
    if (FOrientation == TOrientation::Vertical) {
        FDragOffset.setX(x);
    } else {
        FDragOffset.setY(y);
    }
    // A move past a limit is undone, not cut to the limit. For a left-docked target 100 wide with
    // a minimum of 50, a jump from offset -40 to -70 keeps -40, and a release there gives 60.
    if (CalcTargetSize().Clamped) FDragOffset = remembered;
    DrawSplitLine();
}

TWinSplit::TTargetSize TWinSplit::CalcTargetSize() const {
    std::int64_t size = 0;
    if (FTarget != nullptr) {
        const TAlign align = TDockLayout::AlignOf(this);
        if (FOrientation == TOrientation::Vertical) {
            // A left-docked target lies to the left of its bar, so moving right widens it; a
            // right-docked one gets narrower. At width 200 and offset 30 the results are 230 and
            // 170; top and bottom work the same way with y.
            size = align == TAlign::alLeft ? std::int64_t{FTarget->width()} + FDragOffset.x()
                                           : std::int64_t{FTarget->width()} - FDragOffset.x();
        } else {
            size = align == TAlign::alTop ? std::int64_t{FTarget->height()} + FDragOffset.y()
                                          : std::int64_t{FTarget->height()} - FDragOffset.y();
        }
    }
    // The 64-bit signed comparison keeps a negative size below an unsigned limit: width 100 with
    // offset -120 gives -20, which is clamped to 0 even without a minimum.
    if (size < std::int64_t{FMinTargetSize}) return {static_cast<int>(FMinTargetSize), true};
    if (FMaxTargetSize != 0 && size > std::int64_t{FMaxTargetSize}) return {static_cast<int>(FMaxTargetSize), true};
    return {static_cast<int>(size), false};
}

void TWinSplit::EndSplit() {
    FDragging = false;
    if (FLine != nullptr) FLine->hide();
    releaseMouse();
    if (FTarget != nullptr) {
        // Must run before the offset is reset below. A click without a move also passes here, so a
        // target 40 wide with a minimum of 50 grows to 50.
        const int size = CalcTargetSize().Size;
        if (FOrientation == TOrientation::Vertical) {
            FTarget->resize(size, FTarget->height());
        } else {
            FTarget->resize(FTarget->width(), size);
        }
        if (TDockLayout* layout = TDockLayout::Of(FTarget)) {
            // Lays the form out at once, so the bar and the neighbours have their new places
            // before the end handler runs.
            layout->invalidate();
            layout->activate();
        }
    }
    FDragOffset = QPoint(0, 0);
    if (FOnEndSplit) FOnEndSplit(this);
}

void TWinSplit::TargetDestroyed() {
    // The target is already gone: end the drag without resizing it.
    FTarget = nullptr;
    // Still needed without a target, as it hides the line and releases the mouse grab.
    if (FDragging) EndSplit();
    SetTargetControl(nullptr);
}

void TWinSplit::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton && !(event->modifiers() & held))
        BeginSplit();
}

// QWidget's default handler would pass a double click on to mousePressEvent and so start a drag.
void TWinSplit::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void TWinSplit::mouseMoveEvent(QMouseEvent* event) {
    if (SitsOnForm() && FDragging) {
        const QPoint position = event->position().toPoint();
        MoveSplit(position.x(), position.y());
    }
    event->accept();
}

void TWinSplit::mouseReleaseEvent(QMouseEvent* event) {
    // The release of any button ends the drag, not just that of the left one.
    if (FDragging) EndSplit();
    event->accept();
}

void TWinSplit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // This rectangle shrinks with each part drawn, so the next one lies inside it. With the
    // defaults, a bar of 3 by 100 has 1 by 98 left within the outer bevel.
    QRect frame = rect();
    if (FBorderStyle == TBorderStyle::bsSingle) {
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        frame.adjust(1, 1, -1, -1);
    }
    const auto drawBevel = [&](TBevel bevel) {
        if (bevel == TBevel::bvNone) return;
        qDrawShadeRect(&painter, frame, palette(), bevel == TBevel::bvLowered, FBevelWidth, 0);
        frame.adjust(FBevelWidth, FBevelWidth, -FBevelWidth, -FBevelWidth);
    };
    drawBevel(FBevelOuter);
    frame.adjust(FBorderWidth, FBorderWidth, -FBorderWidth, -FBorderWidth);
    drawBevel(FBevelInner);
}
