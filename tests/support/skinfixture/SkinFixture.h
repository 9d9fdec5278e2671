/*
 * Builds a complete skin installation on disk for each test and aims the process-wide skin
 * singleton at it. SetUp drops the old singleton and writes the default files; a test may then
 * replace or delete some of them before Loaded() reads the folder through LoadSkin. The write
 * helpers take paths relative to m_root and use gtest assertions, so they return void and a
 * failure ends only the helper itself. TearDown resets the singleton and the global paths, which
 * would otherwise carry over into the next test.
 */
#pragma once
// A program folder in a temporary directory with a small skin and two languages, and a
// fresh skin singleton pointed at it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"

class SkinFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The singleton outlives a single test, so one left by earlier code in the process is
        // dropped before the new folder is written.
        CQZSkin::UnLoadSkin();
        ASSERT_TRUE(m_dir.isValid());
        // The helpers build their paths from m_root, so it has to be set before
        // WriteDefaultFolder.
        m_root = m_dir.path();
        WriteDefaultFolder();
    }
    void TearDown() override {
        // Runs while m_dir still exists; the temporary folder goes only when the fixture object is
        // destroyed, after TearDown.
        CQZSkin::UnLoadSkin();
        QZ_Base::SetUserFilesPath(std::u16string());
        QZ_Base::SetAppPath(std::u16string());
    }

    // The singleton with the fixture's program and user folders.
    CQZSkin* Skin() {
        // Sets the paths without loading anything, so a test can still change files or members of
        // the singleton before calling LoadSkin itself.
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = m_root;
        QZ_Base::SetUserFilesPath(m_root.toStdU16String());
        return skin;
    }
    // Files a test wants changed for this load must be written before this call.
    CQZSkin* Loaded() {
        CQZSkin* skin = Skin();
        skin->LoadSkin();
        return skin;
    }

    // Writes text (UTF-8) to a full path, making the folders.
    static void WriteFile(const QString& path, const QString& text) {
        // QFileInfo::path() gives the parent folder, and mkpath also succeeds when that folder
        // already exists.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        // Truncate lets a test overwrite a default file with shorter text and leave no old tail
        // behind.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    // The same, to root + "/" + rel.
    void Write(const QString& rel, const QString& text) const { WriteFile(m_root + u'/' + rel, text); }
    // The result is ignored, so removing a file that does not exist is no failure.
    void Remove(const QString& rel) const { QFile::remove(m_root + u'/' + rel); }
    // Writes a square of one colour. QImage::save picks the format from the suffix of rel, so the
    // name needs one that Qt can write, such as .png.
    void Picture(const QString& rel, QColor colour, int size = 4) const {
        const QString path = m_root + u'/' + rel;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QImage img(size, size, QImage::Format_ARGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(path));
    }
    QString Path(const QString& rel) const { return m_root + u'/' + rel; }
    // A missing file and an empty one both give an empty string; a test that must tell them apart
    // has to check Path() itself.
    QString ReadConfig() const {
        QFile f(Path("conf/config.ini"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // resconf.xml naming the global record and one per-type file (source type 1).
    void WriteResConf(const QString& skinTypes) const {
        // The caller supplies whole SkinType elements; only the outer allskin element is added
        // here.
        Write("Res/resconf/resconf.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<allskin>" + skinTypes + "</allskin>");
    }
    // Replaces the file that the default resconf.xml names for source type 1.
    void WritePerType(const QString& body) const {
        Write("Res/resconf/dialogs.xml", "<allskin>" + body + "</allskin>");
    }
    // lang is the folder name, such as "en", not the numeric type; style.xml and list.xml of that
    // language stay as they are.
    void WriteInfo(const QString& lang, const QString& body) const {
        Write("Languages/" + lang + "/info.xml", "<allText>" + body + "</allText>");
    }

    // The XML spells paths with backslashes from the program folder, while the files are created
    // with slashes: \Res\title\logo16.png is the Res/title/logo16.png written below. Of the
    // pictures named in global.xml and dialogs.xml, only the three title logos are created.
    void WriteDefaultFolder() const {
        WriteResConf(
            "<SkinType><GlobalInfo GlobalInfoPath=\"\\Res\\resconf\\global.xml\"/>"
            "<SourceType SourceTypeID=\"1\" sSkinPath=\"\\Res\\resconf\\dialogs.xml\"/></SkinType>");
        Write("Res/resconf/global.xml",
              "<GlobalSkinInfo><DialogModel>"
              "<SysbtnInfo SourceName=\"sys.btn.close\" left=\"-30\" top=\"0\" right=\"-1\" bottom=\"20\" "
              "NormalPath=\"\\Res\\sys\\close.png\" OverPath=\"\\Res\\sys\\close_on.png\" btnDownPath=\"\" "
              "sToolTipText=\"sys.btn.close.tip\" IsShow=\"1\"/>"
              "<TitleInfo SourceName=\"sys.title.bk\" sPath=\"\\Res\\title\\bk.png\" height=\"32\"/>"
              "<PngInfo SourceName=\"sys.title.image16\" sPath=\"\\Res\\title\\logo16.png\"/>"
              "<PngInfo SourceName=\"sys.title.image24\" sPath=\"\\Res\\title\\logo24.png\"/>"
              "<PngInfo SourceName=\"sys.title.image18\" sPath=\"\\Res\\title\\logo18.png\"/>"
              "</DialogModel>"
              "<LogonState><StateInfo SourceID=\"0\" TextInfo=\"state.online\" SourcePath=\"\\Res\\IM\\online.png\"/>"
              "<StateInfo SourceID=\"4\" TextInfo=\"state.offline\" SourcePath=\"\"/></LogonState>"
              "<NotifybkInfo><NotifybkPath bkid=\"1\" bkpath=\"\\Res\\notify\\bk1.png\"/></NotifybkInfo>"
              "</GlobalSkinInfo>");
        // The text key idbtnok is the one defined in both languages' info.xml, which ties this
        // button to a translated caption.
        WritePerType("<SkinType><SourceType SourceTypeID=\"0\">"
                     "<OwnBtnInfo SourceID=\"1\" left=\"10\" top=\"20\" right=\"90\" bottom=\"44\" TextInfo=\"idbtnok\" "
                     "NormalPath=\"\\Res\\dlg\\btn.png\" OverPath=\"\" bIsShow=\"-1\"/>"
                     "</SourceType></SkinType>");
        // Each logo has its own colour and its own size, so a test can tell from either which file
        // was used.
        Picture("Res/title/logo16.png", Qt::red, 16);
        Picture("Res/title/logo24.png", Qt::green, 24);
        Picture("Res/title/logo18.png", Qt::blue, 18);

        // Blue defines three colours and green only qz.maindlg.bk, so the two skins differ in
        // which names they define as well as in that value.
        Write("skin/conf.xml",
              "<allSkin><SkinNode skinid=\"0\" name=\"skin.name.blue\" PathInfo=\"\\skin\\blue\"/>"
              "<SkinNode skinid=\"1\" name=\"skin.name.green\" PathInfo=\"\\skin\\green\"/></allSkin>");
        Write("skin/blue/colorinfo.xml",
              "<GlobalSkinInfo><Colors><color name=\"qz.maindlg.bk\" value=\"0000FF\"/>"
              "<color name=\"qz.normal.back\" value=\"EEEEEE\"/><color name=\"menu.left\" value=\"112233\"/>"
              "</Colors></GlobalSkinInfo>");
        Write("skin/green/colorinfo.xml",
              "<GlobalSkinInfo><Colors><color name=\"qz.maindlg.bk\" value=\"00FF00\"/></Colors></GlobalSkinInfo>");
        Picture("skin/blue/dt.png", Qt::blue);
        Picture("skin/green/dt.png", Qt::green);

        // Type 0 leads to chs and type 1 to en, the same numbers that list.xml gives as values for
        // the two languages.
        Write("Languages/conf.xml",
              "<allLanguages><LangType LangTypeID=\"0\"><LangInfo LangPath=\"\\Languages\\chs\"/></LangType>"
              "<LangType LangTypeID=\"1\"><LangInfo LangPath=\"\\Languages\\en\"/></LangType></allLanguages>");
        WriteInfo("chs", "<NormalText><TextInfo name=\"idbtnok\" value=\"确定\"/></NormalText>");
        WriteInfo("en", "<NormalText><TextInfo name=\"idbtnok\" value=\"OK\"/></NormalText>");
        // Both languages get identical style and list files; only the text in info.xml tells them
        // apart.
        for (const char* lang : {"chs", "en"}) {
            Write(QString("Languages/%1/style.xml").arg(lang),
                  "<allStyle><StyleInfo styleid=\"1\"><normalfont fontname=\"Noto Sans CJK SC\" height=\"-12\" "
                  "ncharset=\"134\" bold=\"0\" underline=\"0\"/></StyleInfo></allStyle>");
            Write(QString("Languages/%1/list.xml").arg(lang),
                  "<allLang><LangInfo name=\"简体中文\" value=\"0\" text=\"示例\"/>"
                  "<LangInfo name=\"English\" value=\"1\" text=\"Sample\"/></allLang>");
        }
    }

    // Deletes the folder when destroyed. gtest makes a new fixture object for each test, so tests
    // do not see each other's files.
    QTemporaryDir m_dir;
    QString m_root;
};
