#pragma once
// Automatic tagging of a document or site (kind 1) or a folder (kind 0) by its id: the
// store's tagging dialog, queued to the context's (UI) thread under the modal-dialog flag;
// its work runs on the tagging plug-in's worker. For the host and the plug-ins alike.
#include <QMetaObject>
#include <QObject>
#include <QString>

#include "global/FileProcess.h"
#include "qzmodule/PluginDialogScope.h"

inline void QueueSmartTag(QObject* context, int kind, const QString& id) {
    QMetaObject::invokeMethod(
        context,
        [kind, id] {
            auto* arg = new CFileProcess::SmartTagArg;
            arg->Kind = kind;
            arg->Key = id.toStdU16String();
            CPluginDialogScope modal;
            CFileProcess::SmartTagDoModal(arg);
        },
        Qt::QueuedConnection);
}
