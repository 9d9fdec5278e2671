/*
 * Test support for the settings dialog. Folders builds a temporary tree, points the global paths
 * at it and installs a recording prompter; DialogFixture adds a host state and drives the dialog
 * through Open, which also pumps events so that a test can look at the results at once.
 * RecordingHost keeps the window messages it gets, and Stored reads back what reached the
 * account's ini. Paths and prompter are global, so TearDown must reset them.
 */
#pragma once
// What the settings tests share: a recording host window, a recording message box,
// temporary account, program and user-data folders.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "qzbase/QZPath.h"
#include "qzmodule/QZHostTypes.h"
#include "qzplatform/HiddenWindow.h"
#include "qzbase/IniFile.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"

namespace settingtest {

// The host's main window: records every window message it gets, and the change record of 1026.
class RecordingHost : public QWidget {
public:
    struct Msg {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
    };
    std::vector<Msg> messages;
    std::vector<tagSettingChange> changes;

    size_t Count(uint32_t msg) const {
        size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const Msg& m : messages) n += m.msg == msg;
        return n;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() >= QEvent::User && e->type() < QEvent::MaxUser) {
            // The cast relies on events in the user range being CMessageEvent; a different custom
            // event sent to this widget would be misread.
            const auto* m = static_cast<const qzplat::CMessageEvent*>(e);
            messages.push_back({m->msg, m->wParam, m->lParam});
            if (m->msg == setting::WM_SETTING_CHANGED)
                changes.push_back(*reinterpret_cast<const tagSettingChange*>(m->wParam));
            return true;
        }
        return QWidget::event(e);
    }
};

class RecordingPrompter : public setting::IPrompter {
public:
    std::vector<std::string> keys;
    std::vector<QString> texts;
    // Keys are recorded untranslated, so tests can compare them whatever the language; only
    // ShowText receives finished text.
    void Show(QWidget*, const char* key) override { keys.emplace_back(key); }
    void ShowText(QWidget*, const QString& text) override { texts.push_back(text); }
    // Questions are recorded among the keys and answered with `answer`.
    bool answer = true;
    bool Ask(QWidget*, const char* key) override {
        keys.emplace_back(key);
        return answer;
    }
};

inline void Pump() {
    // Several passes give work queued by one handler a chance to run in a later pass.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed ASSERT leaves only this helper, so the calling test is marked as failed but goes on
    // running.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An empty result can mean an empty file as well as one that could not be opened.
inline QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fresh program, user-data and account folders, and a recording prompter.
class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_root.isValid());
        m_program = m_root.filePath(QStringLiteral("program"));
        m_user = m_root.filePath(QStringLiteral("user"));
        // The trailing slash is required: LoadValues appends folder names directly to the account
        // folder.
        m_account = m_root.filePath(QStringLiteral("user/Account/zhang")) + u'/';
        QDir().mkpath(m_program);
        QDir().mkpath(m_account);
        QZ_Base::SetAppPath((m_program + u'/').toStdU16String());
        QZ_Base::SetUserFilesPath(m_user.toStdU16String());
        setting::SetPrompter(&m_prompter);
    }
    void TearDown() override {
        // The prompter is a member of this fixture, so it must be uninstalled before the fixture
        // is destroyed.
        setting::SetPrompter(nullptr);
        QZ_Base::SetAppPath(std::u16string());
        QZ_Base::SetUserFilesPath(std::u16string());
    }

    QTemporaryDir m_root;
    QString m_program, m_user, m_account;
    RecordingPrompter m_prompter;
};

// A settings dialog over a signed-in host state whose account folder is the temporary one.
class DialogFixture : public Folders {
protected:
    void SetUp() override {
        Folders::SetUp();
        m_state.online = 1;
        m_state.userFolder = m_account.toStdU16String();
        m_state.user.realname = "Zhang San";
    }
    void TearDown() override {
        // The dialog goes first, while the prompter and the global paths it may use are still in
        // place.
        m_dialog.reset();
        Folders::TearDown();
    }
    setting::CSetting& Make() {
        // The dialog gets the addresses of m_state and m_tabs, so a test can change the state
        // after creation, and both must outlive the dialog.
        m_dialog = std::make_unique<setting::CSetting>(&m_state, &m_tabs);
        return *m_dialog;
    }
    // Builds a request only: online goes into the request and leaves m_state alone, while Open
    // sets both.
    setting::tagActivation Request(int group, int index, bool online = true) {
        setting::tagActivation r;
        r.host = &m_host;
        r.group = group;
        r.page = index;
        r.online = online;
        return r;
    }
    // The first request opens the dialog, later ones re-activate it.
    setting::CSetting& Open(int group, int index, bool online = true) {
        // Set before the dialog is made or activated, so that the state and the request agree when
        // it handles the call.
        m_state.online = online ? 1 : 0;
        setting::CSetting& d = m_dialog ? *m_dialog : Make();
        if (d.IsCreated()) d.OnActive(Request(group, index, online));
        else d.Open(Request(group, index, online));
        Pump();
        return d;
    }
    // Makes a new object for each call, apart from the one the dialog works with.
    CIniFile AccountIni() const { return CIniFile((m_account + QStringLiteral("config.ini")).toStdU16String()); }
    QString Stored(const char16_t* key) const {
        return QString::fromStdU16String(AccountIni().GetStringKeyValue(key, u"Setting", u"<none>"));
    }

    tagSettingsBlock m_state;
    std::vector<tagTabPanel> m_tabs;
    RecordingHost m_host;
    // Declared last and so destroyed first, before the state, tabs and host it points to, even if
    // TearDown did not reset it.
    std::unique_ptr<setting::CSetting> m_dialog;
};

}  // namespace settingtest
