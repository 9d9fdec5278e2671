#pragma once
// A program folder in a temporary directory with the shipped faces, made the skin's
// program folder.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qzui/QZSkin.h"
#include "skin/MsgMarkup.h"

class Faces {
public:
    Faces() {
        const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
        QDir().mkpath(m_dir.path() + "/Res/faces/big");
        QDir().mkpath(m_dir.path() + "/Res/IM");
        for (int i = 1; i <= CMsgMarkup::kFaceCount; ++i)
            QFile::copy(bin + QStringLiteral("/Res/faces/big/%1.gif").arg(i),
                        m_dir.path() + QStringLiteral("/Res/faces/big/%1.gif").arg(i));
        CQZSkin::GetInstance()->m_strAppPath = m_dir.path();
    }

private:
    QTemporaryDir m_dir;
};
