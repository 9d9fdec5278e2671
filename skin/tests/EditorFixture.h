/*
 * Sets up files and an empty clipboard before each editor test and reads an editor's content back
 * in forms that are easy to compare. Markup goes through the editor's own export, while Objects
 * and PlainText read the document directly, so a test can check one against the other. NewEditor
 * hands out editors that the fixture owns until TearDown.
 */
#pragma once
// A program folder with the real faces and error picture, fixture pictures in the Account
// folder, and editors on the offscreen platform sharing the in-process clipboard.
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>
#include <vector>

#include "SkinFixture.h"
#include "qzui/QZSkin.h"
#include "skin/RichEditCtrlEx.h"

class EditorFixture : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        Skin();
        // The skin is a singleton that outlives a test, so its picture map is emptied here and in
        // TearDown; otherwise entries would carry over to the next test.
        CQZSkin::GetInstance()->m_mapImagePath.clear();
        const QString bin = QStringLiteral(QZ_TEST_BIN);
        ASSERT_TRUE(QDir().mkpath(Path("Res/faces/big")));
        // QFile::copy refuses to overwrite, so the target folder must not hold these faces yet.
        // The animated fixture picture further down is a copy of face 5 and needs this loop first.
        for (int i = 1; i <= CMsgMarkup::kFaceCount; ++i) {
            const QString name = QStringLiteral("Res/faces/big/%1.gif").arg(i);
            ASSERT_TRUE(QFile::copy(bin + u'/' + name, Path(name))) << name.toStdString();
        }
        ASSERT_TRUE(QDir().mkpath(Path("Res/IM")));
        ASSERT_TRUE(QFile::copy(bin + QStringLiteral("/Res/IM/errorBmp.bmp"), Path("Res/IM/errorBmp.bmp")));
        ASSERT_TRUE(QDir().mkpath(Path("Account/pics")));
        ASSERT_TRUE(QFile::copy(Path("Res/faces/big/5.gif"), Path("Account/pics/anim.gif")));
        Picture("Account/pics/still.png", QColor(0x20, 0x80, 0x40), 12);
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        // The editors go first, while the clipboard, the skin and the base fixture are still in
        // place.
        m_editors.clear();
        QGuiApplication::clipboard()->clear();
        CQZSkin::GetInstance()->m_mapImagePath.clear();
        SkinFixture::TearDown();
    }

    CRichEditCtrlEx* NewEditor() {
        // The returned pointer stays valid as the vector grows, since growing moves the
        // unique_ptrs and not the editors.
        m_editors.push_back(std::make_unique<CRichEditCtrlEx>());
        CRichEditCtrlEx* e = m_editors.back().get();
        e->resize(420, 300);
        e->show();
        return e;
    }

    static QString Markup(CRichEditCtrlEx* e, int* count = nullptr) {
        // Selects the whole text and leaves it selected, so a selection the test made before is
        // lost.
        e->SetSel(0, -1);
        QString text;
        const int n = e->GetEditText(text, true, false);
        if (count) *count = n;
        return text;
    }

    struct Object {
        int value;
        bool animated;
        QString token;
        bool operator==(const Object&) const = default;
    };
    static std::vector<Object> Objects(const CRichEditCtrlEx* e) {
        std::vector<Object> out;
        for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (!f.isImageFormat()) continue;
                // Neighbouring objects with equal formats share one fragment, with one character
                // for each. Two identical pictures in a row thus give a length of 2 and two
                // entries.
                for (int i = 0; i < it.fragment().length(); ++i)
                    out.push_back({f.intProperty(CRichEditCtrlEx::kPropValue),
                                   f.boolProperty(CRichEditCtrlEx::kPropAnimated),
                                   f.stringProperty(CRichEditCtrlEx::kPropToken)});
            }
        return out;
    }
    // The document's text with each object as U+FFFC and paragraph breaks as "\n".
    static QString PlainText(const CRichEditCtrlEx* e) { return e->document()->toPlainText(); }

    int FilesIn(const QString& rel) const {
        int n = 0;
        for (QDirIterator it(Path(rel), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next()) ++n;
        return n;
    }

    std::vector<std::unique_ptr<CRichEditCtrlEx>> m_editors;
};
