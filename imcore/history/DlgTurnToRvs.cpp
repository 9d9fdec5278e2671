/*
 * Tells the user that a keyword found nothing and passes it to the opener when the button is
 * clicked. SetSearchText stores the keyword, so a click searches for the text set last. Both
 * labels are filled through SetLabelText, which keeps the whole text as the tooltip; resizeEvent
 * reads it back from there to shorten it for the new width.
 */
#include "DlgTurnToRvs.h"

#include <QPainter>

#include <algorithm>

#include "ImLang.h"
#include "qzbase/QZPath.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"

namespace talkhub::history {

namespace {
constexpr uint32_t kStyle = qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW;
QString ResPicture(const char* name) {
    // "Res/IM/" is appended directly, so the application path has to end with a separator.
    return QString::fromStdU16String(QZ_Base::GetAppPath()) + QStringLiteral("Res/IM/") + QLatin1String(name);
}
}  // namespace

CDlgTurnToRvs::CDlgTurnToRvs(Opener open, QWidget* parent)
    : QWidget(parent),
      m_open(std::move(open)),
      m_noSearch(new QLabel(this)),
      m_gotoText(new QLabel(this)),
      m_picture(new PngButton(this)),
      m_goto(new PngButton(this)) {
    setObjectName(QString::number(IDD));
    m_noSearch->setObjectName(QString::number(IDC_NOSEARCH));
    m_gotoText->setObjectName(QString::number(IDC_GOTO));
    // The labels get their geometry before any text, because SetLabelText elides to the label's
    // current width.
    m_noSearch->setGeometry(100, 30, 200, 25);
    m_gotoText->setGeometry(100, 55, 200, 25);
    m_picture->Create(QString(), kStyle, QRect(5, 5, 70, 70), this, IDC_PICTURE);
    const QString nosearch = ResPicture("nosearch.png");
    m_picture->SetBtnImages(nosearch, nosearch, nosearch);
    m_goto->Create(QString(), kStyle, QRect(100, 90, 100, 30), this, IDC_GOTORVS);
    const QString gotorvs = ResPicture("gotorvs.png");
    m_goto->SetBtnImages(gotorvs, gotorvs, gotorvs);
    connect(m_goto, &QAbstractButton::clicked, this, [this] { OnGotoRvs(); });
    SetLabelText(m_gotoText, LangFill("talkhub.dlgturntosns.goto",
                                 {QStringLiteral("\"%1\"").arg(LangText("talkhub.dlgturntosns.sns"))}));
    // Starts with an empty keyword, shown as a pair of empty quotes until the first real search.
    SetSearchText(QString());
}

void CDlgTurnToRvs::SetSearchText(const QString& keyword) {
    m_keyword = keyword;
    SetLabelText(m_noSearch, LangText("talkhub.dlgturntosns.nosearch") + QStringLiteral("  \"%1\"?").arg(keyword));
}

void CDlgTurnToRvs::OnGotoRvs() {
    if (m_open) m_open(m_keyword);
}

void CDlgTurnToRvs::SetLabelText(QLabel* label, const QString& text) {
    // The tooltip is the one full copy of the label's text. Setting it elsewhere would change what
    // the next resize displays.
    label->setToolTip(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, label->width()));
}

void CDlgTurnToRvs::resizeEvent(QResizeEvent*) {
    // The labels keep their place and give way at a narrow right edge.
    for (QLabel* l : {m_noSearch, m_gotoText}) {
        // With a label at x 100, a panel 250 wide gives 146 pixels, one 120 wide the minimum of
        // 40, and one 400 wide the maximum of 200.
        l->resize(std::clamp(width() - l->x() - 4, 40, 200), l->height());
        SetLabelText(l, l->toolTip());
    }
}

QLabel* CDlgTurnToRvs::Label(int id) const {
    if (id == IDC_NOSEARCH) return m_noSearch;
    if (id == IDC_GOTO) return m_gotoText;
    // Ids other than the two labels' give null, the picture and button ids included.
    return nullptr;
}

void CDlgTurnToRvs::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    // White is used unless a skin provides a background colour.
    QColor back(Qt::white);
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrNormalBack != QZ_CLR_NONE)
        back = QZColorToQColor(skin->m_clrNormalBack);
    dc.fillRect(rect(), back);
}

}  // namespace talkhub::history
