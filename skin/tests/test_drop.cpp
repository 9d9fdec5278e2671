// The drop target: drag events reach the window as messages 3000-3004.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include <map>
#include <vector>

#include "qzui/WndMsg.h"
#include "skin/OleDropTargetEx.h"

namespace {

// Answers the drag messages from a table; without an entry the message goes unhandled.
class DropWindow : public QWidget {
public:
    // Keyed by message number. Presence decides, not value, so 0 and -1 are real answers here and
    // differ from a missing entry.
    std::map<uint32_t, intptr_t> answers;
    // The record is copied by value, so a test can read it after the event, when the sender's own
    // record may be gone.
    struct Got {
        uint32_t msg;
        bool hasInfo;
        COleDropInfo info;
    };
    std::vector<Got> got;

protected:
    bool event(QEvent* e) override {
        if (const auto* m = qzui::AsMessage(e)) {
            const auto* info = reinterpret_cast<const COleDropInfo*>(m->wParam);
            // The 3004 message carries no record: a null pointer becomes a default record with
            // hasInfo false, so the two cases stay apart.
            got.push_back({m->msg, info != nullptr, info ? *info : COleDropInfo()});
            if (auto it = answers.find(m->msg); it != answers.end()) qzui::SetMessageResult(e, it->second);
            // The message counts as received even without an answer; "unhandled" here means only
            // that no result was set.
            return true;
        }
        return QWidget::event(e);
    }
};

class Drop : public ::testing::Test {
protected:
    void SetUp() override {
        m_data.setText("dragged");
        ASSERT_TRUE(m_target.Register(&m_window));
        EXPECT_TRUE(m_window.acceptDrops());
    }
    // Sent through QCoreApplication, so the event passes the filters installed on the window. The
    // revoking test relies on this: with the target gone, the same call yields no message.
    bool Enter(Qt::KeyboardModifiers keys = Qt::NoModifier) {
        QDragEnterEvent e(QPoint(7, 9), Qt::CopyAction | Qt::MoveAction, &m_data, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(&m_window, &e);
        m_action = e.dropAction();
        return e.isAccepted();
    }
    // Qt hands drops and leaves only to the target of a running drag: these go to the
    // window's filter directly.
    void ToFilter(QEvent* e) {
        // Taken through the base class because eventFilter is public in QObject, whatever access
        // the override has.
        QObject* filter = &m_target;
        filter->eventFilter(&m_window, e);
    }
    bool DropIt() {
        QDropEvent e(QPointF(3, 4), Qt::CopyAction | Qt::MoveAction, &m_data, Qt::LeftButton, Qt::NoModifier);
        ToFilter(&e);
        m_action = e.dropAction();
        return e.isAccepted();
    }

    QMimeData m_data;
    DropWindow m_window;
    // Declared after m_window and so destroyed before it: the target goes while its window still
    // exists.
    COleDropTargetEx m_target;
    Qt::DropAction m_action = Qt::IgnoreAction;
};

TEST_F(Drop, UnhandledMessagesRefuseTheDrag) {
    EXPECT_FALSE(Enter());
    ASSERT_EQ(m_window.got.size(), 1u);
    EXPECT_EQ(m_window.got[0].msg, 3000u);
    EXPECT_EQ(m_window.got[0].info.m_pDataObject, &m_data);
    EXPECT_EQ(m_window.got[0].info.m_point, QPoint(7, 9));
    EXPECT_EQ(m_window.got[0].info.m_dwKeyState, MK_LBUTTON);
    // The target fills in 0 here; an untouched record would hold DROPEFFECT(-1).
    EXPECT_EQ(m_window.got[0].info.m_dropEffect, 0u);
    EXPECT_FALSE(DropIt());  // 3003 answers 0: nothing done, no 3002
    ASSERT_EQ(m_window.got.size(), 2u);
    EXPECT_EQ(m_window.got[1].msg, 3003u);
}

TEST_F(Drop, AnsweredEffectIsShownAndDone) {
    m_window.answers = {{3000, DROPEFFECT_COPY}, {3003, DROPEFFECT_COPY}};
    EXPECT_TRUE(Enter(Qt::ControlModifier));
    EXPECT_EQ(m_action, Qt::CopyAction);
    EXPECT_EQ(m_window.got[0].info.m_dwKeyState, MK_LBUTTON | MK_CONTROL);
    EXPECT_TRUE(DropIt());
    EXPECT_EQ(m_action, Qt::CopyAction);
    ASSERT_EQ(m_window.got.size(), 2u);
    // The list mirrors what the source offers: the event was built with copy and move.
    EXPECT_EQ(m_window.got[1].info.m_dropEffectList, DROPEFFECT_COPY | DROPEFFECT_MOVE);
    // An effect the source does not allow is refused.
    m_window.answers[3000] = DROPEFFECT_LINK;
    EXPECT_FALSE(Enter());
}

TEST_F(Drop, MinusOneFromTheExtendedDropFallsBackToTheDrop) {
    // -1 from 3003 passes the drop on to 3002, whose nonzero answer accepts it.
    m_window.answers = {{3003, -1}, {3002, 1}};
    EXPECT_TRUE(DropIt());
    ASSERT_EQ(m_window.got.size(), 2u);
    EXPECT_EQ(m_window.got[0].msg, 3003u);
    EXPECT_EQ(m_window.got[1].msg, 3002u);
    EXPECT_EQ(m_window.got[1].info.m_point, QPoint(3, 4));
    // The drop event was built with the left button down, yet the record of 3002 carries key state
    // 0.
    EXPECT_EQ(m_window.got[1].info.m_dwKeyState, 0u);
    // 3003 still answers -1, so the second drop reaches 3002 again and its 0 refuses.
    m_window.answers[3002] = 0;
    EXPECT_FALSE(DropIt());
}

TEST_F(Drop, LeaveIsSentWithoutARecordAndRevokingStopsTheMessages) {
    QDragLeaveEvent leave;
    ToFilter(&leave);
    ASSERT_EQ(m_window.got.size(), 1u);
    EXPECT_EQ(m_window.got[0].msg, 3004u);
    EXPECT_FALSE(m_window.got[0].hasInfo);
    m_target.Revoke();
    Enter();
    // The count stays at the one 3004 from before: Enter produced no 3000.
    EXPECT_EQ(m_window.got.size(), 1u);
}

TEST(DropInfo, DefaultRecord) {
    const COleDropInfo info;
    EXPECT_EQ(info.m_pDataObject, nullptr);
    EXPECT_EQ(info.m_dwKeyState, 0u);
    EXPECT_EQ(info.m_dropEffect, DROPEFFECT(-1));
    EXPECT_EQ(info.m_dropEffectList, 0u);
}

}  // namespace
