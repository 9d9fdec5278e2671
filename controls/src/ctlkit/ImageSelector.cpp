/*
 * Shows a popup grid of small face pictures below a band that holds one button. Mouse moves choose
 * the hot cell and start a timer, which then shows a large animated preview of that face. A left
 * press sends the owner a WM_COMMAND with the face's index and emits FaceSelected. Losing the
 * focus or the active window, or a left press on the button or the preview, leads to CloseSoon,
 * which posts a close message that event() carries out. The popup deletes itself on closing.
 */
#include "ctlkit/ImageSelector.h"

#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>
#include <QToolTip>

#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace {

constexpr int kSetButtonId = 1;
constexpr int kBox = 22;

QColor Colour(COLORREF c) { return QColor(QZ_GetRValue(c), QZ_GetGValue(c), QZ_GetBValue(c)); }

}  // namespace

// Builds, places and shows the popup at once. The point (x, y) is meant as its bottom left corner,
// so it opens upwards unless SetWndPosition moves it.
CImageSelector::CImageSelector(const QList<QImage>& faces, const QStringList& codes, const QStringList& tipKeys,
                               int x, int y, int columns, QWidget* owner, int count)
    : QWidget(owner, Qt::Popup), m_pOwner(owner) {
    // Closing deletes the object, so it must be created with new, and pointers to it may not be
    // used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setMouseTracking(true);
    // At least one column, because the column count divides the picture index in paintEvent.
    m_nColumns = std::max(1, columns);
    m_nCount = std::max(0, count);
    // What is drawn never goes past the pictures given.
    m_images = faces.mid(0, std::min(m_nCount, int(faces.size())));
    const int width = m_nColumns * kCell;
    const int height = Rows() * kCell + kBand;

    int left = x, top = y - height;
    // A point that lies on no screen falls back to the primary one.
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) SetWndPosition(screen->geometry(), left, top, width, height);
    setGeometry(left, top, width, height);

    CQZSkin* skin = CQZSkin::GetInstance();
    // The shortest of the lists limits the tips, so neither list is read past its end. A tip is
    // the face's code, a line break and the translated text.
    const int tools = std::min<int>({kFaceCount, int(codes.size()), int(tipKeys.size())});
    for (int j = 0; j < tools; ++j)
        m_tips.append(codes[j] + u'\n' + skin->GetLangTextInfo(tipKeys[j]));

    m_pPreview = new CImageShow(this);
    m_pPreview->hide();
    // The preview and the button receive their own mouse presses; the filter lets the popup see
    // them too.
    m_pPreview->installEventFilter(this);

    m_btnSet.Create(skin->GetLangTextInfo(QStringLiteral("chatmsg.faces.default")),
                    qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW, QRect(QPoint(2, 2), QPoint(69, 18)), this,
                    kSetButtonId);
    if (auto font = skin->GetLangFontInfo(1, 1)) m_btnSet.SetBtnTextFont(font);
    m_btnSet.installEventFilter(this);

    // The popup takes the focus after it is shown, because later losing it is what closes the
    // popup in focusOutEvent.
    show();
    activateWindow();
    setFocus(Qt::PopupFocusReason);
}

CImageSelector::~CImageSelector() { KillPending(); }

// Moves the popup back onto the screen by flipping it over its anchor. On a 1000x800 screen, a
// 200x150 popup for the point (950, 100) starts at (950, -50); it is moved down to y = 100 and
// left to x = 750. One as wide or as high as the screen stays where it is.
void CImageSelector::SetWndPosition(const QRect& screen, int& x, int& y, int width, int height) {
    if (width >= screen.width() || height >= screen.height()) return;
    if (x < screen.left()) x = screen.left();
    if (y < screen.top()) y += height;
    if (x + width > screen.left() + screen.width()) x -= width;
}

// An index without a tip, including -1, gives an empty text, which makes event() hide the tooltip.
QString CImageSelector::ToolText(int j) const { return j >= 0 && j < m_tips.size() ? m_tips[j] : QString(); }

void CImageSelector::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    dc.fillRect(rect(), Qt::white);
    const COLORREF band = CQZSkin::GetInstance()->m_clrMainDlgBk;
    dc.fillRect(QRect(0, 0, width(), kBand), band == QZ_CLR_NONE ? palette().window().color() : Colour(band));
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < m_images.size(); ++i) {
        const QImage& picture = m_images[i];
        QRect box(kCell * (i % m_nColumns) + 3, kCell * (i / m_nColumns) + 23, kBox, kBox);
        const int w = picture.width(), h = picture.height();
        if (w <= 0 || h <= 0) continue;
        if (h < w) {
            // Fits the picture into the square box without distorting it. A 40x20 picture needs 11
            // of the 22 pixels of height, so the inset is (22 - 11) / 2 = 5 above and below. The
            // other branch does the same for the width.
            const int inset = (kBox - kBox * h / w) / 2;
            box.adjust(0, inset, 0, -inset);
        } else if (w < h) {
            const int inset = (kBox - kBox * w / h) / 2;
            box.adjust(inset, 0, -inset, 0);
        }
        dc.drawImage(box, picture);
    }
    // A negative row means that no cell has been hot yet.
    if (m_nHotRow >= 0) {
        dc.setPen(palette().color(QPalette::Dark));
        dc.drawRect(kCell * m_nHotColumn, kBand + kCell * m_nHotRow, kCell - 1, kCell - 1);
    }
}

void CImageSelector::drawButton(int, int, bool) {
    // The frame is part of the paint; only the two cells' rectangles are repainted.
    update();
}

void CImageSelector::KillPending() {
    if (m_nTimerId) killTimer(m_nTimerId);
    m_nTimerId = 0;
}

void CImageSelector::OnMouseMove(QPoint point) {
    if (point.y() <= kBand) {
        m_pPreview->hide();
        return;
    }
    const int row = (point.y() - kBand) / kCell, column = point.x() / kCell;
    // Moves within the same cell end here; otherwise small movements would keep restarting the
    // timer and the preview would not appear.
    if (row == m_nHotRow && column == m_nHotColumn) return;
    if (m_nHotRow >= 0) drawButton(m_nHotRow, m_nHotColumn, true);
    drawButton(row, column, false);
    m_nHotRow = row;
    m_nHotColumn = column;

    // The preview goes to the side away from the mouse, so it does not cover the cell being
    // pointed at.
    const int left = point.x() > width() / 2 ? 0 : width() - CImageShow::kSize;
    const QRect preview(left, kBand, CImageShow::kSize, CImageShow::kSize);
    // The preview files are numbered from 1: with 15 columns, row 1 and column 2 give 18, while
    // the index sent by OnLButtonDown for that cell is 17.
    const int n = row * m_nColumns + column + 1;
    if (n <= kFaceCount && column < m_nColumns) {
        m_strPreviewFile = CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/faces/big/%1.gif").arg(n);
        m_pPreview->hide();
        m_pPreview->setGeometry(preview);
        m_pPreview->SetShowGif(m_strPreviewFile);
        // The former cell's timer is stopped first, so at most one is pending. The picture is
        // already set but stays hidden until OnTimer.
        KillPending();
        m_nTimerId = startTimer(kPreviewDelay);
    } else {
        m_strPreviewFile.clear();
        KillPending();
        m_pPreview->hide();
    }
}

void CImageSelector::OnTimer(int id) {
    // An id of 0 has to be refused because m_nTimerId is 0 when nothing is pending and the two
    // would match.
    if (id == 0 || id != m_nTimerId) return;
    // Qt timers repeat, so this one is stopped on its first tick.
    KillPending();
    m_pPreview->show();
    m_pPreview->update();
    m_pPreview->StartShowGif();
    m_pPreview->show();
}

void CImageSelector::OnLButtonDown() {
    // The press acts on the cell last made hot by OnMouseMove. Columns past the grid are refused
    // because their index would run on into the next row.
    if (m_nHotRow < 0 || m_nHotColumn >= m_nColumns) return;
    const int index = m_nHotRow * m_nColumns + m_nHotColumn;
    if (index >= kFaceCount) return;
    // The receiver of the command may close and delete this popup, so the signal is sent only if
    // the object still exists.
    QPointer<CImageSelector> self(this);
    QWidget* target = m_pOwner ? m_pOwner.data() : parentWidget();
    if (target)
        qzui::SendMessageTo(target, qzui::WM_COMMAND, qzui::MakeWParam(unsigned(kCommandBase + index), 0),
                            reinterpret_cast<intptr_t>(this));
    if (self) emit FaceSelected(index);
}

void CImageSelector::mouseMoveEvent(QMouseEvent* e) { OnMouseMove(e->position().toPoint()); }

void CImageSelector::mousePressEvent(QMouseEvent* e) {
    // A press outside the popup closes it, as Qt does for popups.
    if (!rect().contains(e->position().toPoint())) {
        QWidget::mousePressEvent(e);
        return;
    }
    if (e->button() == Qt::LeftButton) OnLButtonDown();
}

void CImageSelector::timerEvent(QTimerEvent* e) { OnTimer(e->timerId()); }

void CImageSelector::CloseSoon() {
    // Several events can ask for closing at about the same time; the flag lets just the first post
    // a message.
    if (m_bClosing) return;
    m_bClosing = true;
    KillPending();
    // Posting lets the event handler or filter that called this finish before the popup closes.
    qzui::PostMessageTo(this, qzui::WM_CLOSE);
}

void CImageSelector::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // The button is part of the popup, so the focus moving to it does not close anything.
    if (QApplication::focusWidget() != &m_btnSet) CloseSoon();
}

bool CImageSelector::eventFilter(QObject* watched, QEvent* e) {
    if ((watched == &m_btnSet || watched == m_pPreview) && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
        CloseSoon();
    // The press is not consumed, so the button still handles it before the posted close arrives.
    return QWidget::eventFilter(watched, e);
}

bool CImageSelector::event(QEvent* e) {
    // Receives the message posted by CloseSoon.
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == qzui::WM_CLOSE) {
        close();
        return true;
    }
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QPoint p = help->pos();
        // A position in the band or past the last column gets -1; without the column test it would
        // be counted as a cell of the next row.
        const int j = p.y() > kBand && p.x() / kCell < m_nColumns
                          ? ((p.y() - kBand) / kCell) * m_nColumns + p.x() / kCell
                          : -1;
        const QString text = ToolText(j);
        if (text.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    // Deactivation matters just while the popup is on screen; the flag in CloseSoon absorbs a
    // focus loss that comes along with it.
    if (e->type() == QEvent::WindowDeactivate && isVisible()) CloseSoon();
    return QWidget::event(e);
}
