/*
 * Builds and runs the pop-up card for one user. BuildCardLines turns the records of the shown and
 * the viewing user into texts; OnInitDialog stores them on the edits, and Layout places the edits
 * and fits the texts, again after each resize of the created window. A 100 ms timer, started at
 * the end of OnInitDialog, drives OnTick, which either closes the card or looks for a new face.
 * The user and the face path must be set before Create, as MakeUserCardWindow does, because
 * OnInitDialog reads both.
 */
#include "DlgCard.h"

#include <QApplication>
#include <QUrl>

#include <algorithm>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include "ImLang.h"
#include "SnsHtmlCard.h"
#include "TalkhubWebParts.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzbase/AppLog.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {

// A label of the card; a label the language leaves empty stays empty.
QString Label(const char* key) {
    // A lookup that answers the key itself counts as no text, so a raw key such as
    // "talkhub.dlgcard.mobile" is not shown on the card. Without a skin the label is empty too.
    CQZSkin* skin = CQZSkin::GetInstance();
    const QString name = QString::fromLatin1(key);
    const QString text = skin ? skin->GetLangTextInfo(name) : QString();
    return text == name ? QString() : text;
}
QString Field(const std::string& utf8) { return QString::fromStdString(utf8); }
QString OrUnregistered(const std::string& utf8) {
    return utf8.empty() ? LangText("im.info.Unregistered") : QString::fromStdString(utf8);
}

// Edit id, skin x, skin y, width: each line as wide as the card leaves it, so that this
// platform's wider fonts still show the texts (0: to the card's right edge).
struct LinePlace {
    int id, x, y, width;
};
// Name and position share the row at y 20: the name gets a fixed width of 68 so that it ends at
// 148, just before the position at 150.
constexpr LinePlace kPlaces[] = {
    {CDlgCard::IDC_NAME, 80, 20, 68},  {CDlgCard::IDC_POSITION, 150, 20, 0}, {CDlgCard::IDC_PHONE, 80, 42, 0},
    {CDlgCard::IDC_MOBILE, 80, 66, 0}, {CDlgCard::IDC_EMAIL, 80, 88, 0},     {CDlgCard::IDC_DEPART, 80, 110, 0},
};
constexpr int kRightMargin = 4;
// The property that keeps a line's whole text on its edit. Layout refits from it, because the
// edit's own text may already be cut.
constexpr const char* kFullText = "qzCardLine";
// Creation order of the edits and their index in m_lines. IDC_HIDDEN must stay first, since the
// constructor hides m_lines[0], and the count must match m_lines and the constructor's loop.
constexpr int kLineIds[7] = {CDlgCard::IDC_HIDDEN, CDlgCard::IDC_NAME,  CDlgCard::IDC_POSITION, CDlgCard::IDC_PHONE,
                             CDlgCard::IDC_MOBILE, CDlgCard::IDC_EMAIL, CDlgCard::IDC_DEPART};

QString AppFile(const QString& relative) {
    QString dir = CQZSkin::GetInstance()->m_strAppPath;
    if (!dir.isEmpty() && !dir.endsWith(u'/')) dir += u'/';
    return dir + relative;
}

}  // namespace

QString CardStateText(uint8_t status) {
    switch (status) {
        case 0: return LangText("state.online");
        case 1: return LangText("state.leave");
        case 2: return LangText("state.busy");
        case 3:
        case 4: return LangText("state.offline");
        default: return QString();
    }
}

tagCardLines BuildCardLines(const tagUserInfo& shown, const tagUserInfo& viewer) {
    tagCardLines l;
    l.name = Field(shown.realname);
    l.signature = Field(shown.signature);
    l.mobile = Label("talkhub.dlgcard.mobile") + OrUnregistered(shown.mobile);
    l.telephone = Label("talkhub.dlgcard.phone") + OrUnregistered(shown.telephone);
    l.email = Label("talkhub.dlgcard.email") + OrUnregistered(shown.email);
    l.department = Label("talkhub.dlgcard.department") + OrUnregistered(shown.depart);
    l.position = Label("talkhub.dlgcard.position") + OrUnregistered(shown.position);
    l.state = Label("talkhub.dlgcard.state") + CardStateText(shown.status) + QStringLiteral("   ");
    // The mobile line built above is replaced when the viewer's role is lower: role 1 looking at
    // role 2 gets the same text as for a user without a number, while equal roles see it. The
    // other lines do not depend on the role.
    if (viewer.role < shown.role) {
        TalkhubLog().debug(" Local Name: %s Role: %d, ShowInfo Name: %s Role: %d", viewer.realname.c_str(),
                           int(viewer.role), shown.realname.c_str(), int(shown.role));
        l.mobile = Label("talkhub.dlgcard.mobile") + LangText("im.info.Unregistered");
    }
    return l;
}

void FitCardLine(QLineEdit* line, const QString& text) {
    // Kept before any cutting, so that a later call on a wider line can bring the whole text back.
    line->setProperty(kFullText, text);
    // The edit's own frame and margins take a few pixels of its width.
    const int room = std::max(0, line->width() - 6);
    const QFontMetrics metrics(line->font());
    const bool fits = metrics.horizontalAdvance(text) <= room;
    line->setText(fits ? text : metrics.elidedText(text, Qt::ElideRight, room));
    line->setToolTip(fits ? QString() : text);
    // setText leaves the cursor at the end, which could scroll a tight line to its tail; position
    // 0 shows its beginning.
    line->setCursorPosition(0);
}

QString CutCardSignature(const QString& signature, const QFontMetrics& metrics, int clientWidth) {
    // The test is in pixels but the cut in characters: a client width of 300 gives a limit of 400
    // pixels, and a wider signature keeps its first 38 characters whatever their width.
    if (metrics.horizontalAdvance(signature) > 2 * clientWidth - 200)
        return signature.left(38) + QStringLiteral("...");
    return signature;
}

CDlgCard::CDlgCard(IImEngine& engine, QWidget* parent)
    : CQZDlgModel(IDD, parent), m_engine(engine), m_face(new QLabel(this)), m_close(new CPopupCloseRule(this)) {
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The card deletes itself once closed, so it must live on the heap and its pointer must not be
    // used after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    SetDialogSourceID(4, 3);
    SetSysbtnStyle(0);
    m_face->setObjectName(QString::number(IDC_FACE));
    m_face->setGeometry(5, 13, 60, 60);
    m_face->setScaledContents(true);
    for (int i = 0; i < 7; ++i) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(kLineIds[i]));
        e->setReadOnly(true);
        e->setFrame(false);
        e->setFocusPolicy(Qt::NoFocus);
        e->setContextMenuPolicy(Qt::NoContextMenu);
        QFont font = e->font();
        font.setPointSize(9);
        e->setFont(font);
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, Qt::white);
        const bool blue = kLineIds[i] == IDC_NAME || kLineIds[i] == IDC_POSITION;
        pal.setColor(QPalette::Text, blue ? QColor(24, 127, 204) : QColor(Qt::black));
        e->setPalette(pal);
        m_lines[i] = e;
    }
    m_lines[0]->hide();
    // Only set up here; the timer starts in OnInitDialog, when the card has its texts and face.
    m_tick.setInterval(100);
    QObject::connect(&m_tick, &QTimer::timeout, this, [this] { OnTick(); });
}

CDlgCard::~CDlgCard() = default;

QLineEdit* CDlgCard::Line(int id) const {
    // An edit is found by its object name, the decimal id given in the constructor. An id outside
    // kLineIds answers null, and OnInitDialog uses the result untested, so its ids must be in that
    // table.
    for (QLineEdit* e : m_lines)
        if (e->objectName() == QString::number(id)) return e;
    return nullptr;
}

CHyperLink* CDlgCard::LinkCtrl(int link) const {
    // A link number outside the list gives null, so callers test the result and go on without a
    // link the card does not have.
    if (link < 0 || link >= int(m_vecHyperLink.size())) return nullptr;
    return m_vecHyperLink[size_t(link)].pCtrl.get();
}

QString CDlgCard::LinkText(int link) const {
    CHyperLink* l = LinkCtrl(link);
    return l ? l->GetLabel() : QString();
}

void CDlgCard::SetLink(int link, const QString& text) {
    if (CHyperLink* l = LinkCtrl(link)) l->SetLabel(text);
}

bool CDlgCard::OnInitDialog() {
    m_sign = QImage(AppFile(QStringLiteral("Res/IM/sign.png")));
    SetCaptureHeight(0);
    CQZDlgModel::OnInitDialog();
    CQZSkin* skin = CQZSkin::GetInstance();
    m_face->setStyleSheet(QStringLiteral("border: 1px solid %1;").arg(QZColorToQColor(skin->m_clrCardFaceFrame).name()));

    const tagCardLines lines = BuildCardLines(m_user, m_engine.LocalUser());
    // Only the property is set here; the visible text appears when Layout below calls FitCardLine
    // with the final widths.
    Line(IDC_NAME)->setProperty(kFullText, lines.name);
    Line(IDC_POSITION)->setProperty(kFullText, lines.position);
    Line(IDC_PHONE)->setProperty(kFullText, lines.telephone);
    Line(IDC_MOBILE)->setProperty(kFullText, lines.mobile);
    Line(IDC_EMAIL)->setProperty(kFullText, lines.email);
    Line(IDC_DEPART)->setProperty(kFullText, lines.department);

    SetLink(LinkState, lines.state);
    if (CHyperLink* details = LinkCtrl(LinkDetails)) {
        details->SetLabel(LangText("talkhub.dlgcard.details"));
        details->SetDocID(QStringLiteral("1"));
        QObject::connect(details, &CHyperLink::linkClicked, this,
                         [this](CHyperLink*, const QString& docId, const QString&) { OnLinkClicked(docId); });
    }
    if (CHyperLink* sign = LinkCtrl(LinkSignature)) {
        sign->SetLabel(CutCardSignature(lines.signature, QFontMetrics(sign->LabelFont()), width()));
        sign->SetTextColor(skin->m_clrCardName);
        sign->SetTooltipText(lines.signature, 1);
    }
    int kind = 0, enabled = 0;
    // Kind 0 asks for the on/off flag as an int. The view is created only for the value 1, and
    // m_community otherwise stays null, which PlaceCommunity tests first.
    if (m_engine.HostQuery(QZ_PARAM_MICROBLOG, &kind, &enabled) && enabled == 1) {
        // The view comes with the module's web views; without them the card has none.
        const WebParts* parts = LoadWebParts();
        m_community = parts ? static_cast<history::CSnsHtmlCard*>(parts->makeSnsCard(m_engine, this)) : nullptr;
        if (m_community) m_community->show();
    }
    Layout();
    LoadFace(UserFaceFile(m_facePath, m_user));
    m_tick.start();
    return true;
}

QString CommunityCardUrl(const QString& base, const std::string& account) {
    // The base is joined as it is, so it should not end in a slash. The encoding keeps a "&" or
    // "=" in the account from being read as a further parameter.
    return base + QStringLiteral("/index.php?app=home&mod=space&act=qzindex&username=") +
           QString::fromStdU16String(QZ_Base::UrlEncode(account)) + QStringLiteral("&themes=qz");
}

void CDlgCard::PlaceCommunity() {
    if (!m_community) return;
    // In a card of 300 x 400 the view sits at (5, 260) and is 290 x 110, which leaves 30 pixels
    // free below it.
    m_community->setGeometry(5, height() - 140, std::max(0, width() - 10), 110);
    // Kind 1 asks for the base address as a string, where kind 0 asked for an int: the type behind
    // the out pointer must match the kind.
    int kind = 1;
    std::u16string base;
    m_engine.HostQuery(QZ_PARAM_MICROBLOG, &kind, &base);
    if (base.empty()) return;
    std::u16string url = CommunityCardUrl(QString::fromStdU16String(base), m_user.account).toStdU16String();
    // The finished address goes in and is read back from the same string, so the host can replace
    // it with its own form.
    m_engine.HostQuery(QZ_PARAM_SSOURL, nullptr, &url);
    const QString address = QString::fromStdU16String(url);
    // Every resize comes through here; comparing addresses keeps a mere change of size from
    // loading the page again.
    if (address == m_communityUrl) return;
    m_communityUrl = address;
    LoadWebParts()->navigate(m_community, QUrl(address));
}

void CDlgCard::Layout() {
    for (const LinePlace& p : kPlaces)
        if (QLineEdit* e = Line(p.id)) {
            const QPoint at = ChangeRect(QRect(p.x, p.y, 0, 0)).topLeft();
            // Width 0 means up to the right margin: in a card 300 wide, a line starting at 80 gets
            // 300 - 4 - 80 = 216 pixels.
            const int w = p.width ? p.width : std::max(0, width() - kRightMargin - at.x());
            e->setGeometry(QRect(at, QSize(w, 20)));
            // A text wider than its line ends in "..." and shows whole as the tooltip.
            FitCardLine(e, e->property(kFullText).toString());
        }
    if (CHyperLink* sign = LinkCtrl(LinkSignature)) {
        const QFontMetrics m(sign->LabelFont());
        // The signature keeps the y it already has. Its x of 26 leaves 5 pixels after the icon
        // that DrawBkgnd paints from 5 to 21.
        sign->setGeometry(26, sign->y(), 230, m.height() + 14);
    }
}

void CDlgCard::resizeEvent(QResizeEvent* e) {
    CQZDlgModel::resizeEvent(e);
    // A resize before the window is created places nothing; OnInitDialog makes the first Layout
    // itself.
    if (IsCreated()) {
        Layout();
        PlaceCommunity();
    }
}

void CDlgCard::LoadFace(const QString& path) {
    if (path == m_faceShown) return;
    // Remembered before the image is read, so that the tick does not read the same file ten times
    // a second. Only a different path leads to another load.
    m_faceShown = path;
    const QImage image(path);
    int h = 60, y = 13;
    if (!image.isNull() && image.width() > 0) {
        // The height follows the image's proportions at width 60: 120 x 90 gives h 45 and y 13 + 7
        // = 20, centred in the 60 pixel square. A taller image, such as 60 x 90, stays at y 13 and
        // grows downwards.
        h = int(double(image.height()) / image.width() * 60);
        if ((60 - h) / 2 > 0) y = 13 + (60 - h) / 2;
    }
    m_face->setGeometry(5, y, 60, h);
    m_face->setPixmap(QPixmap::fromImage(image));
    m_face->update();
}

void CDlgCard::DrawBkgnd(QPainter* dc) {
    CQZSkin* skin = CQZSkin::GetInstance();
    const QRect r = rect();
    dc->fillRect(QRect(0, 0, r.width(), 7), QZColorToQColor(skin->m_clrCardBkTop));
    dc->fillRect(QRect(0, 7, r.width(), r.height() - 7), QZColorToQColor(skin->m_clrNormalBack));
    DrawOwnBmp(dc);
    DrawOwnPng(dc);
    if (!m_sign.isNull()) dc->drawImage(QRect(5, 130, 16, 16), m_sign);
}

void CDlgCard::showEvent(QShowEvent* e) {
    CQZDlgModel::showEvent(e);
    m_close->Arm();
}

bool CDlgCard::OnTick() {
    if (ShouldClose()) {
        // The timer stops first, so no further tick reaches a card that is waiting for its
        // deletion. After close() nothing of the card is touched.
        m_tick.stop();
        close();
        return true;
    }
    LoadFace(UserFaceFile(m_facePath, m_user));
    return false;
}

void CDlgCard::OnLinkClicked(const QString& docId) {
    if (docId != QLatin1String("1")) return;
    // The card opens no window itself; it sends the engine the shown user's id in wParam.
    tagEngineMsg m;
    m.id = EM_USERINFO;
    m.wParam = m_user.userid;
    m_engine.SendEngineMsg(m);
}

QWidget* MakeUserCardWindow(IImEngine& engine, const tagUserInfo& user, QWidget* parent, CDlgCard::FacePath facePath) {
    auto* card = new CDlgCard(engine, parent);
    // Both setters come before Create, since OnInitDialog builds the texts and the first face from
    // them.
    card->SetUser(user);
    card->SetFacePath(std::move(facePath));
    card->Create();
    return card;
}

}  // namespace talkhub::org
