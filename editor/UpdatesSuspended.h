// Repainting of a widget suspended for a scope (the views while they fill).
#pragma once

#include <QWidget>

class UpdatesSuspended {
public:
    explicit UpdatesSuspended(QWidget* widget) : FWidget(widget), FWas(widget->updatesEnabled()) {
        widget->setUpdatesEnabled(false);
    }
    ~UpdatesSuspended() { FWidget->setUpdatesEnabled(FWas); }
    UpdatesSuspended(const UpdatesSuspended&) = delete;
    UpdatesSuspended& operator=(const UpdatesSuspended&) = delete;

private:
    QWidget* FWidget;
    bool FWas;
};
