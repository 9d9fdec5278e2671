// The program's window rules: a modal dialog blocks only its owner, and new windows open placed.
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "DialogFixture.h"
#include "qzui/WindowRules.h"

namespace {

// A top-level window with one line a person types into.
struct TypingWindow {
    explicit TypingWindow(QWidget* window) : window(window), edit(new QLineEdit(window)) {
        (new QVBoxLayout(window))->addWidget(edit);
        window->resize(240, 80);
        window->show();
        (void)QTest::qWaitForWindowExposed(window);
    }
    // Types into the window as the platform delivers keys: a blocked window drops them.
    bool TakesKeys(const QString& text) {
        edit->clear();
        QApplication::setActiveWindow(window);
        edit->setFocus();
        for (QChar c : text) QTest::keyClick(window->windowHandle(), c.toLatin1());
        return edit->text() == text;
    }
    QWidget* window;
    QLineEdit* edit;
};

class WindowRules : public DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        qzui::InstallWindowRules();
    }
    void TearDown() override {
        qzui::RemoveWindowRules();
        DialogFixture::TearDown();
    }
    // Runs `during` while `dialog` shows modally, then ends it.
    static void WhileModal(QDialog& dialog, const std::function<void()>& during) {
        QTimer::singleShot(0, &dialog, [&] {
            during();
            dialog.reject();
        });
        dialog.exec();
    }
};

TEST_F(WindowRules, AModalDialogBlocksOnlyTheWindowThatOwnsIt) {
    QDialog mainWindow;
    TypingWindow main(&mainWindow);
    QWidget chatWindow;  // a top-level window of its own, as the chat windows are
    TypingWindow chat(&chatWindow);

    // The settings dialog over the main window (its parent).
    QDialog settings(&mainWindow);
    bool chatTyped = false, mainTyped = true;
    WhileModal(settings, [&] {
        EXPECT_EQ(settings.windowModality(), Qt::WindowModal);
        chatTyped = chat.TakesKeys(QStringLiteral("hello"));
        mainTyped = main.TakesKeys(QStringLiteral("x"));
    });
    EXPECT_TRUE(chatTyped) << "a chat window stays usable while the main window shows a modal dialog";
    EXPECT_FALSE(mainTyped) << "the dialog's owner waits for it";

    // A dialog without a parent is modal to the window that was active when it opened.
    QApplication::setActiveWindow(&chatWindow);
    QDialog question;
    bool mainFree = false, chatBlocked = true;
    WhileModal(question, [&] {
        mainFree = main.TakesKeys(QStringLiteral("y"));
        chatBlocked = !chat.TakesKeys(QStringLiteral("z"));
    });
    EXPECT_TRUE(mainFree);
    EXPECT_TRUE(chatBlocked);
    // After it the owner takes keys again.
    EXPECT_TRUE(chat.TakesKeys(QStringLiteral("again")));
    EXPECT_TRUE(main.TakesKeys(QStringLiteral("again")));
}

TEST_F(WindowRules, ADialogThatMustHoldTheWholeProgramDoes) {
    QDialog mainWindow;
    TypingWindow main(&mainWindow);
    QWidget chatWindow;
    TypingWindow chat(&chatWindow);
    QDialog wait(&mainWindow);
    qzui::RequireApplicationModal(&wait);
    bool chatTyped = true;
    WhileModal(wait, [&] { chatTyped = chat.TakesKeys(QStringLiteral("no")); });
    EXPECT_FALSE(chatTyped);
    EXPECT_EQ(wait.windowModality(), Qt::ApplicationModal);
}

TEST_F(WindowRules, ANewWindowIsNotPlacedOverAnotherOrAtTheCorner) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget first;
    first.resize(200, 150);
    first.move(avail.topLeft() + QPoint(300, 100));
    first.show();
    // Placed exactly over the first one: it moves beside it.
    QWidget second;
    second.resize(200, 150);
    second.move(first.pos());
    second.show();
    EXPECT_NE(second.pos(), first.pos());
    EXPECT_FALSE(second.frameGeometry().intersects(first.frameGeometry()));
    EXPECT_TRUE(avail.contains(second.frameGeometry()));
    // Put at the screen's corner by code that only meant its size: it opens placed.
    QWidget third;
    third.setGeometry(0, 0, 200, 150);
    third.show();
    EXPECT_NE(third.geometry().topLeft(), QPoint(0, 0));
    EXPECT_TRUE(avail.contains(third.frameGeometry()));
    // A window nobody placed is left to the window manager.
    QWidget fourth;
    fourth.resize(100, 100);
    fourth.show();
    EXPECT_FALSE(fourth.testAttribute(Qt::WA_Moved));
    // A dialog of the first window that nobody placed opens centred over it, at a place the
    // program set (and so knows) itself.
    QDialog question(&first);
    question.resize(120, 60);
    question.show();
    EXPECT_TRUE(question.testAttribute(Qt::WA_Moved));
    EXPECT_LE((question.frameGeometry().center() - first.frameGeometry().center()).manhattanLength(), 4);
}

}  // namespace
