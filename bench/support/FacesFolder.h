#pragma once
// A program folder in a temporary directory with the shipped faces, made the skin's
// program folder. Without the built faces (target qz_resources) the program stops: every face
// would be measured as the error picture.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include "qzui/QZSkin.h"
#include "skin/MsgMarkup.h"

class Faces {
public:
    Faces() {
        const QString bin = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
        QDir().mkpath(m_dir.path() + "/Res/faces/big");
        QDir().mkpath(m_dir.path() + "/Res/IM");
        for (int i = 1; i <= CMsgMarkup::kFaceCount; ++i) {
            const QString from = bin + QStringLiteral("/Res/faces/big/%1.gif").arg(i);
            if (!QFile::copy(from, m_dir.path() + QStringLiteral("/Res/faces/big/%1.gif").arg(i))) {
                std::fprintf(stderr, "no face %s: build qz_resources first\n", qPrintable(from));
                std::exit(2);
            }
        }
        CQZSkin::GetInstance()->m_strAppPath = m_dir.path();
    }

private:
    QTemporaryDir m_dir;
};
