#pragma once
// A language of its own for a test: an info.xml with the given texts in a temporary
// program folder, loaded into the skin singleton; the singleton is unloaded afterwards.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <initializer_list>
#include <utility>

#include "qzui/QZSkin.h"

namespace thtest {

// Reaches the skin's language load and release.
struct SkinLangAccess : CQZSkin {
    static int Load(CQZSkin* skin) {
        int (CQZSkin::*load)() = &SkinLangAccess::LoadLangInfo;
        return (skin->*load)();
    }
    static void Free(CQZSkin* skin) {
        void (CQZSkin::*free)() = &SkinLangAccess::FreeLangInfo;
        (skin->*free)();
    }
};

class LangTexts {
public:
    explicit LangTexts(std::initializer_list<std::pair<const char*, const char*>> texts) {
        QDir(m_dir.path()).mkpath(QStringLiteral("Languages/t"));
        Write(QStringLiteral("Languages/conf.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><allLanguages><LangType LangTypeID=\"0\">"
              "<LangInfo LangPath=\"\\Languages\\t\"/></LangType></allLanguages>");
        QByteArray info = "<?xml version=\"1.0\" encoding=\"utf-8\"?><allText><NormalText>";
        for (auto& [key, value] : texts)
            info += "<TextInfo name=\"" + QByteArray(key) + "\" value=\"" + QByteArray(value) + "\"/>";
        info += "</NormalText></allText>";
        Write(QStringLiteral("Languages/t/info.xml"), info);
        CQZSkin* skin = CQZSkin::GetInstance();
        m_oldRoot = skin->m_strAppPath;
        m_oldSet = skin->m_nLangSet;
        skin->m_strAppPath = m_dir.path();
        skin->m_nLangSet = 0;
        SkinLangAccess::Load(skin);
    }
    ~LangTexts() {
        CQZSkin* skin = CQZSkin::GetInstance();
        SkinLangAccess::Free(skin);
        skin->m_strAppPath = m_oldRoot;
        skin->m_nLangSet = m_oldSet;
    }

private:
    void Write(const QString& rel, const QByteArray& bytes) {
        QFile f(m_dir.path() + u'/' + rel);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
    QTemporaryDir m_dir;
    QString m_oldRoot;
    int m_oldSet = 0;
};

}  // namespace thtest
