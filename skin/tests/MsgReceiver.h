#pragma once
// A window that keeps every window message it receives: the ids, and the first parameters
// beside them.
#include <QEvent>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "qzui/WndMsg.h"

class MsgReceiver : public QWidget {
public:
    std::vector<uint32_t> messages;
    std::vector<uintptr_t> wParams;

protected:
    bool event(QEvent* e) override {
        if (const auto* m = qzui::AsMessage(e)) {
            messages.push_back(m->msg);
            wParams.push_back(m->wParam);
            return true;
        }
        return QWidget::event(e);
    }
};
