#pragma once
// A sign-in step in place of the sign-in dialog: it signs in through the IM module with
// module message 3128 and waits, pumping the UI thread's events, for the host's sign-in
// state; OK when the IM module reported a presence, Cancel otherwise.
#include <QCoreApplication>
#include <QElapsedTimer>

#include "qzmain/MainEnv.h"
#include "qzmodule/QZHostIds.h"
#include "qzshell/QZApp.h"

namespace qzmaintest {

inline qzmain::LogonStep StandInLogon(QRect rect = QRect(700, 40, 275, 600), bool cancel = false) {
    return [rect, cancel](QWidget*, CQZApp& app) {
        qzmain::tagLogonOutcome out;
        if (cancel) return out;
        std::u16string account = u"alice";
        app.Paramter().Set(QZ_PARAM_ACCOUNT, nullptr, &account);
        app.LoginState().Begin(QZ_LOGINKIND_PASSWORD);
        app.MessagePro().PostMessageToIM(QZ_IM_LOGIN, 0, 0, true);
        QElapsedTimer t;
        t.start();
        while (!app.LoginState().Finished() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (app.LoginState().Finished() && app.LoginState().State() == 0) {
            out.result = 1;
            out.mainRect = rect;
        }
        return out;
    };
}

}  // namespace qzmaintest
