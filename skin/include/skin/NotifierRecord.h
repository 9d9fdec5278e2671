#pragma once
// One notice of the pop-up notifier: the record a module hands the host with message 2128
// ("QZ"), which the host copies during the call. Qt Gui only, so that modules without
// widgets can make one.
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <string>

struct tagNotifier {
    int nType = 5;
    int nID = 0;  // the control id of the message view
    QString strTitle;
    QString strText;
    QList<QImage> listBmp;
    uint32_t dwStayTime = 15000;
    QPointer<QObject> pRcvWnd;  // receives the click message
    int nConvType = 0;
    int nTargetID = 0;
    std::string strData;
    QString strExtra;
};
