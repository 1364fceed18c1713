// TWinSplit: a thin bar beside a docked control (the target) that the user
// drags to change the target's width or height.
//
// Target and splitter live in the same TDockLayout. Writing TargetControl
// gives the splitter the target's docking, so that it sits beside it on the
// same edge; a target docked to none or to the client area is refused
// silently (the splitter keeps no target and never drags). A bar docked left
// or right is vertical (moves sideways, changes the width, left-right sizing
// cursor); one docked top or bottom is horizontal (changes the height).
//
// A plain left press (no other button, no Shift, Ctrl or Alt, not a double
// click) starts a drag: the mouse is grabbed and a line as thick as the bar
// is drawn over the neighbouring widgets; on release the target gets the
// size the line gives, within MinTargetSize and MaxTargetSize (0: no upper
// limit). A move that would cross a limit leaves the line where it was.
//
// The bar is painted as a panel: a frame line with BorderStyle bsSingle,
// then the outer bevel, BorderWidth pixels of the bar's colour, and the
// inner bevel, each inside the one before.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "components/DockLayout.h"

class TWinSplit : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QWidget* TargetControl READ TargetControl WRITE SetTargetControl)
    Q_PROPERTY(uint MinTargetSize READ MinTargetSize WRITE SetMinTargetSize)
    Q_PROPERTY(uint MaxTargetSize READ MaxTargetSize WRITE SetMaxTargetSize)
    Q_PROPERTY(TBevel BevelInner READ BevelInner WRITE SetBevelInner)
    Q_PROPERTY(TBevel BevelOuter READ BevelOuter WRITE SetBevelOuter)
    Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)

public:
    enum class TBevel { bvNone, bvLowered, bvRaised };
    Q_ENUM(TBevel)
    enum class TBorderStyle { bsNone, bsSingle };
    Q_ENUM(TBorderStyle)
    enum class TOrientation { Vertical, Horizontal };
    // The new target size and whether a limit had to be applied.
    struct TTargetSize {
        int Size;
        bool Clamped;
    };
    using TNotifyEvent = std::function<void(QObject* Sender)>;

    explicit TWinSplit(QWidget* parent = nullptr);

    QWidget* TargetControl() const { return FTarget; }
    void SetTargetControl(QWidget* target);
    // Limits are kept at most 2147483647 and never cross: a MinTargetSize at
    // or above a non-zero MaxTargetSize becomes MaxTargetSize, a non-zero
    // MaxTargetSize at or below MinTargetSize becomes MinTargetSize.
    uint MinTargetSize() const { return FMinTargetSize; }
    void SetMinTargetSize(uint value);
    uint MaxTargetSize() const { return FMaxTargetSize; }
    void SetMaxTargetSize(uint value);

    TBevel BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevel value);
    TBevel BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevel value);
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int value);
    // 0 by default; a negative width is taken as 0.
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    // bsNone by default.
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle value);

    void SetOnBeginSplit(TNotifyEvent handler) { FOnBeginSplit = std::move(handler); }
    void SetOnMoveSplit(TNotifyEvent handler) { FOnMoveSplit = std::move(handler); }
    void SetOnEndSplit(TNotifyEvent handler) { FOnEndSplit = std::move(handler); }

    TOrientation Orientation() const { return FOrientation; }
    bool IsDragging() const { return FDragging; }
    // During a drag, where the line is, in the splitter's own coordinates
    // (only x counts when vertical, only y when horizontal); (0, 0) otherwise.
    QPoint DragOffset() const { return FDragOffset; }
    // The drag line while it is shown; null when idle.
    const QWidget* DragLine() const;

    virtual void BeginSplit();
    virtual void MoveSplit(int x, int y);
    virtual void EndSplit();
    virtual TTargetSize CalcTargetSize() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void TargetDestroyed();
    void DrawSplitLine();
    bool SitsOnForm() const;

    QPointer<QWidget> FTarget;
    uint FMinTargetSize = 0;
    uint FMaxTargetSize = 0;
    TBevel FBevelInner = TBevel::bvNone;
    TBevel FBevelOuter = TBevel::bvRaised;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    TBorderStyle FBorderStyle = TBorderStyle::bsNone;
    TOrientation FOrientation = TOrientation::Horizontal;
    bool FDragging = false;
    QPoint FDragOffset;
    QPointer<QWidget> FLine;
    QMetaObject::Connection FTargetWatch;
    TNotifyEvent FOnBeginSplit;
    TNotifyEvent FOnMoveSplit;
    TNotifyEvent FOnEndSplit;
};
