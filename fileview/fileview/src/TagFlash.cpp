// The tag cloud of the documents-of-a-tag page.
#include "fileview/TagFlash.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "FvCommon.h"
#include "fileview/FileViewMsg.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "skin/ShockwaveFlash.h"

using namespace fileview::detail;

namespace {
constexpr int kMovieId = 4009;
constexpr int kTypeBoxId = 4011;
constexpr int kBoxWidth = 70;

QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }

// Attribute text for the cloud: the movie reads well-formed XML, so a quote or an angle
// bracket in a tag name is written as an entity and drawn as it is.
QString Attr(const QString& s) {
    QString out;
    out.reserve(s.size());
    // The input is walked once, character by character, so the ampersand of an entity already
    // written is not escaped again. An apostrophe may stay as it is because the attributes are put
    // in double quotes.
    for (QChar c : s) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += c;
        }
    }
    return out;
}

// Without an application path the movie is looked for beside the running program.
QString MoviePath() {
    QString app = Q(QZ_Base::GetAppPath());
    if (app.isEmpty()) app = QCoreApplication::applicationDirPath();
    return QDir(app).filePath(QStringLiteral("flash/tagcube.swf"));
}
}  // namespace

CTagFlash::CTagFlash(QWidget* parent) : QWidget(parent) {}

CTagFlash::~CTagFlash() = default;

// Makes the movie, then the type box over it. The box stays hidden until DrawTagCube has a cloud
// to show.
bool CTagFlash::Create(QWidget* parent, const QRect& rect, int id) {
    Log().debug("Begin CTagFlash OnCreate");
    if (!qzui::CreateChild(this, parent, rect, id, qzui::WS_CHILD | qzui::WS_VISIBLE)) return false;
    CreateMovie();
    m_ComBoTagType = new QComboBox(this);
    qzui::SetDlgCtrlID(m_ComBoTagType, kTypeBoxId);
    m_ComBoTagType->setMaxVisibleItems(25);
    if (std::shared_ptr<QFont> font = CQZSkin::GetInstance()->GetLangFontInfo(1, 1)) m_ComBoTagType->setFont(*font);
    m_ComBoTagType->hide();
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so setting the
    // index in code does not start another refresh.
    connect(m_ComBoTagType, &QComboBox::activated, this, &CTagFlash::OnSelchangeCmbtagtype);
    Log().debug("End CTagFlash OnCreate");
    return true;
}

// Runs from Create, and from DrawTagCube if there is no movie yet. A new child lies above its
// older siblings, so an existing type box has to be raised again or the movie would cover it.
void CTagFlash::CreateMovie() {
    m_fhTagCube = new CShockwaveFlash1(this);
    m_fhTagCube->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(), this, kMovieId);
    connect(m_fhTagCube, &CShockwaveFlash1::FlashCall, this, &CTagFlash::OnFlashCallShockwaveflash1);
    if (m_ComBoTagType) m_ComBoTagType->raise();
}

// Keeps the box in the upper right corner: in a cloud 400 wide it starts at 330 and takes the last
// 70.
void CTagFlash::PlaceBox() {
    if (!m_ComBoTagType) return;
    m_ComBoTagType->setGeometry(width() - kBoxWidth, 0, kBoxWidth, m_ComBoTagType->sizeHint().height());
    m_ComBoTagType->raise();
}

void CTagFlash::resizeEvent(QResizeEvent* e) {
    Log().debug("Begin CTagFlashWnd OnSize");
    const QSize s = e->size();
    if (m_fhTagCube) {
        Log().debug("m_fhTagCube.GetSafeHwnd() is not null");
        m_fhTagCube->setGeometry(0, 0, s.width(), s.height());
        m_fhTagCube->Stop();
        repaint();
        m_fhTagCube->Play();
    }
    if (m_ComBoTagType) {
        Log().debug("m_ComBoTagType.GetSafeHwnd() is not null");
        PlaceBox();
        // Lets the next paint place the box once more, after the movie has been resized and
        // restarted.
        m_bBoxPlaced = false;
        m_ComBoTagType->update();
    }
    QWidget::resizeEvent(e);
    Log().debug("End CTagFlashWnd OnSize");
}

void CTagFlash::paintEvent(QPaintEvent*) {
    Log().debug("Begin CTagFlashWnd OnPaint");
    // The flag limits the placing to the first paint after a resize; moving and raising a child on
    // every paint could itself ask for more painting.
    if (!m_bBoxPlaced) {
        PlaceBox();
        m_bBoxPlaced = true;
    }
    Log().debug("End CTagFlashWnd OnPaint");
}

// Appends to the box without emptying it, so a caller clears it first or the entries appear twice.
// The first entry stands for all types and carries 0; the others carry their type id, which
// OnSelchangeCmbtagtype sends on.
void CTagFlash::LoadTagTypeInfo() {
    if (!m_ComBoTagType) return;
    CDBProcess* store = Store();
    m_ComBoTagType->addItem(Text("docshelf.combo.all"), 0);
    std::vector<stTagTypeInfo> types;
    store->GetTagTypeInfo(types);
    for (const stTagTypeInfo& t : types) {
        if (store->IsTagTypeRelatetoTagID(t.TypeID, m_nCurTagID)) m_ComBoTagType->addItem(Q(t.TypeName), t.TypeID);
    }
}

// Turns ascending values into levels from 1 to levels, measured against a mean that lands at half
// the scale. For 1, 2, 3, 4, 10 and five levels the mean of the middle three is 3 and the step
// 1.2, which gives 1, 1, 2, 3, 5.
std::vector<int> CTagFlash::Scale(const std::vector<int>& sorted, int levels, bool smallCloudRule) {
    const int n = int(sorted.size());
    std::vector<int> out(sorted.size(), 1);
    if (n == 0) return out;
    // The lowest and the highest fifth stay out of the mean, so a few extreme values do not
    // flatten the rest. Below five values k is 0 and all of them count; n - 2 * k stays positive
    // for every n above 0.
    const int k = n / 5;
    long long sum = 0;
    for (int i = k; i < n - k; ++i) sum += sorted[size_t(i)];
    // A zero sum would give a zero step to divide by, so every level keeps its starting value of
    // 1.
    if (sum != 0) {
        const double mean = double(sum) / double(n - 2 * k);
        const double step = mean / (levels * 0.5);
        for (int i = 0; i < n; ++i) {
            // Truncated towards zero, then kept within 1 … levels.
            const double scaled = std::clamp(double(sorted[size_t(i)]) / step, -1.0, double(levels) + 1);
            // The quotient was limited before this cast, as a very large double does not fit an
            // int. The inner max keeps the upper bound from falling below 1, which std::clamp does
            // not allow.
            out[size_t(i)] = std::clamp(int(scaled), 1, std::max(1, levels));
        }
    }
    // With fewer than five values no level stays below 3; Generation asks for this for the
    // association and not for the heat.
    if (smallCloudRule && n < 5)
        for (int& v : out) v = std::max(v, 3);
    return out;
}

// Nodes and bare values are sorted by the same key, so level i belongs to node i; this needs one
// value for each node in both vectors. The heat pass comes last and is stable, so the nodes end up
// ordered by heat and, within equal heat, by association.
void CTagFlash::Generation(int heatLevels, int assocLevels) {
    std::stable_sort(m_vNodes.begin(), m_vNodes.end(),
                     [](const TagList& a, const TagList& b) { return a.Association < b.Association; });
    std::sort(m_vAssociation.begin(), m_vAssociation.end());
    std::vector<int> levels = Scale(m_vAssociation, assocLevels, true);
    for (size_t i = 0; i < m_vNodes.size() && i < levels.size(); ++i) m_vNodes[i].AssociationLevel = levels[i];

    std::stable_sort(m_vNodes.begin(), m_vNodes.end(), [](const TagList& a, const TagList& b) { return a.Heat < b.Heat; });
    std::sort(m_vHeat.begin(), m_vHeat.end());
    levels = Scale(m_vHeat, heatLevels, false);
    for (size_t i = 0; i < m_vNodes.size() && i < levels.size(); ++i) m_vNodes[i].HeatLevel = levels[i];
}

// Runs after Generation, because it writes the computed levels and not the raw heat and
// association. The cloud is placed as elements inside the string argument of the call, and names
// pass through Attr so that they cannot break that structure.
QString CTagFlash::BuildRequest(int tagId, const QString& tagName) const {
    QString cloud = QStringLiteral("<sourceTag id=\"%1\" label=\"%2\">").arg(tagId).arg(Attr(tagName));
    cloud += QLatin1String("<childNodes>");
    for (const TagList& n : m_vNodes)
        cloud += QStringLiteral("<node id=\"%1\" label=\"%2\" heat=\"%3\" association=\"%4\" relation=\"%5\"/>")
                     .arg(n.TagID)
                     .arg(Attr(Q(n.TagName)))
                     .arg(n.HeatLevel)
                     .arg(n.AssociationLevel)
                     .arg(Attr(Q(n.TagTypeName)));
    cloud += QLatin1String("</childNodes>");
    Log().debug("relation success1");
    cloud += QLatin1String("<childRelation>");
    for (const TagRelation& r : m_vRelations)
        cloud += QStringLiteral("<relation from=\"%1\" end=\"%2\"/>").arg(r.FromTagID).arg(r.EndTagID);
    cloud += QLatin1String("</childRelation>");
    Log().debug("relation success2");
    cloud += QLatin1String("</sourceTag>");
    return QStringLiteral("<invoke name=\"TagCube_setTagDataToAS\" returntype=\"xml\"><arguments><string>%1</string>"
                          "</arguments></invoke>")
        .arg(cloud);
}

// Fetches the related tags, ranks them, builds the request and hands it to the movie. A negative
// tag id returns at once and leaves the earlier cloud in place; otherwise the four vectors are
// emptied first, so that nothing of the last tag is mixed in.
void CTagFlash::DrawTagCube(int tagId, const QString& tagName, int heatLevels, int assocLevels, const QString& tagType) {
    if (tagId < 0) return;
    m_vNodes.clear();
    m_vRelations.clear();
    m_vHeat.clear();
    m_vAssociation.clear();
    // "-1" asks for all types, so the box goes back to its first entry to match.
    if (tagType == QLatin1String("-1") && m_ComBoTagType && m_ComBoTagType->count() > 0) m_ComBoTagType->setCurrentIndex(0);
    CDBProcess* store = Store();
    store->GetRelationTagsOfTag(tagId, tagName.toStdU16String(), heatLevels, assocLevels, m_vNodes, u"15",
                                tagType.toStdU16String());
    // Collects the values for Generation, one for each node, and the relations that are drawn
    // between the tags.
    for (const TagList& n : m_vNodes) {
        m_vHeat.push_back(n.Heat);
        m_vAssociation.push_back(n.Association);
        store->AddRelationOfTags(tagId, n.TagID, m_vNodes, m_vRelations, tagType.toStdU16String());
    }
    Generation(heatLevels, assocLevels);
    m_lastRequest = BuildRequest(tagId, tagName);

    const QString movie = MoviePath();
    Log().debug("find flash path");
    if (!m_fhTagCube) CreateMovie();
    m_fhTagCube->setGeometry(0, 0, width(), height());
    m_fhTagCube->Stop();
    Log().debug("Begin LoadMovie");
    // The movie is loaded before the call, since the function called is one of the movie's own.
    m_fhTagCube->LoadMovie(0, movie);
    Log().debug("End LoadMovie");
    Log().debug("Begin Call Function");
    m_fhTagCube->CallFunction(m_lastRequest);
    Log().debug("End Call Function");
    Log().debug("Begin Play");
    m_fhTagCube->Play();
    Log().debug("End Play");
    if (m_ComBoTagType) {
        PlaceBox();
        m_ComBoTagType->show();
    }
}

void CTagFlash::PostToPage(uintptr_t wParam, intptr_t lParam) {
    if (m_pFrame) qzui::PostMessageTo(&m_pFrame->m_TagFileDlg, fileview::WM_FV_REFRESH_TAGFILE, wParam, lParam);
}

// Takes the tag id from the first string argument of the movie's call; 8 is the length of its
// opening tag. Text that is missing or no number gives 0, and then the page is not refreshed.
void CTagFlash::OnFlashCallShockwaveflash1(const QString& request) {
    Log().debug("Begin CTagFlashWnd OnFlashCallShockwaveflash1");
    const int from = request.indexOf(QLatin1String("<string>"));
    const int to = request.indexOf(QLatin1String("</string>"));
    QString idText;
    if (from >= 0 && to > from) idText = request.mid(from + 8, to - from - 8).trimmed();
    const int id = idText.toInt();
    const QString name = Q(Store()->GetTagNameByID(idText.toStdU16String()));
    m_nCurTagID = id;
    if (m_ComBoTagType) m_ComBoTagType->clear();
    LoadTagTypeInfo();
    if (id > 0 && m_pFrame) {
        // The page reads its tag from these two fields when the refresh arrives, so they are set
        // before it is posted.
        m_pFrame->m_TagFileDlg.m_nTagID = id;
        m_pFrame->m_TagFileDlg.m_strTagName = name;
        PostToPage(0, 0);
    }
    Log().debug("End CTagFlashWnd OnFlashCallShockwaveflash1");
}

// The entry's type id travels in lParam: 0, the entry for all types, makes the page rebuild box
// and cloud, while 7 would redraw the cloud for type 7 alone.
void CTagFlash::OnSelchangeCmbtagtype(int index) {
    Log().debug("Begin CTagFlashWnd OnSelchangeCmbtagtype");
    if (!m_ComBoTagType || index < 0) return;
    m_ComBoTagType->setCurrentIndex(index);
    PostToPage(uintptr_t(index), intptr_t(m_ComBoTagType->itemData(index).toInt()));
    Log().debug("End CTagFlashWnd OnSelchangeCmbtagtype");
}
