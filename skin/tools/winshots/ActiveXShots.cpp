/*
 * Provides named recipes for screenshots of two embedded controls, each filled with sample
 * content. ActiveXShots() only collects the recipes; a control is created when its function is
 * called, and ownership passes to the caller. The tag cloud gets a throwaway movie file and then a
 * request built from a fixed table of tags. The document control is added only when
 * QZ_WINSHOTS_FAKEFRAMER is defined, and it works on a fake backend.
 */
#include "ActiveXShots.h"

#include <QFile>
#include <QTemporaryDir>

#include "skin/FramerControl.h"
#include "skin/ShockwaveFlash.h"
#ifdef QZ_WINSHOTS_FAKEFRAMER
#include "fakeframer/FakeFramer.h"
#endif

namespace winshots {

namespace {

QString TagCloudRequest() {
    struct Tag {
        int id;
        const char* label;
        int heat, association;
    };
    // Labels go into the XML unescaped, so the table holds them escaped already. The ids must
    // match those in the relations below.
    const Tag tags[] = {{11, "项目计划", 5, 9},  {12, "budget &amp; costs", 4, 7}, {13, "design", 3, 8},
                        {14, "客户", 2, 5},      {15, "meeting notes", 1, 3},      {16, "release", 4, 4},
                        {17, "&lt;draft&gt;", 1, 2}, {18, "测试", 3, 6},            {19, "contracts", 2, 1},
                        {20, "roadmap", 5, 10}};
    // The values are filled in one after another, so a label must not contain a place mark such as
    // %3.
    QString nodes;
    for (const Tag& t : tags)
        nodes += QStringLiteral("<node id=\"%1\" label=\"%2\" heat=\"%3\" association=\"%4\" relation=\"project\"/>")
                     .arg(t.id)
                     .arg(QString::fromUtf8(t.label))
                     .arg(t.heat)
                     .arg(t.association);
    return QStringLiteral(
               "<invoke name=\"TagCube_setTagDataToAS\" returntype=\"xml\"><arguments><string>"
               "<sourceTag id=\"10\" label=\"%1\"><childNodes>%2</childNodes><childRelation>"
               "<relation from=\"11\" end=\"20\"/><relation from=\"12\" end=\"16\"/><relation from=\"14\" end=\"19\"/>"
               "</childRelation></sourceTag></string></arguments></invoke>")
        .arg(QString::fromUtf8("知识库"), nodes);
}

}  // namespace

std::vector<Shot> ActiveXShots() {
    std::vector<Shot> shots;
    shots.push_back({"tagcube", [] {
                         auto flash = std::make_unique<CShockwaveFlash1>();
                         flash->resize(480, 320);
                         // The folder is deleted when the function returns, so the file exists
                         // only while the control is being set up.
                         QTemporaryDir dir;
                         const QString movie = dir.filePath(QStringLiteral("tagcube.swf"));
                         QFile f(movie);
                         if (f.open(QIODevice::WriteOnly)) f.write("FWS");
                         f.close();
                         flash->SetBackgroundColor(0xFFFFFF);
                         flash->Stop();
                         // The movie has to be loaded before the request, because the control
                         // refuses a cloud without one.
                         flash->LoadMovie(0, movie);
                         flash->CallFunction(TagCloudRequest());
                         flash->Play();
                         return flash;
                     }});
#ifdef QZ_WINSHOTS_FAKEFRAMER
    shots.push_back({"framercontrol", [] {
                         auto script = std::make_shared<fakeframer::Script>();
                         auto framer = std::make_unique<C_FramerControl>();
                         framer->resize(460, 320);
                         // The fake is put in before Open, so that opening the document already
                         // goes to it.
                         framer->SetFramer(std::make_unique<fakeframer::FakeFramer>(script));
                         framer->Open(QStringLiteral("/home/user/Documents/季度报告 2026-Q1.docx"));
                         framer->SetCaption(QStringLiteral("季度报告 2026-Q1.docx"));
                         return framer;
                     }});
#endif
    return shots;
}

}  // namespace winshots
