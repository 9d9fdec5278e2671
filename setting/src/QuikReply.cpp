/*
 * Runs the page for quick replies and the automatic reply. The quick replies live in an XML file
 * in the user folder and are held in m_replies; adding and deleting change that list alone, and
 * Save then rebuilds the children of the file's root from it. The automatic reply, its switch and
 * the reset time come from the host's values and go back to them and to the ini file. Fill loads
 * both sides, and Save does nothing unless m_bChanged is set.
 */
#include "setting/QuikReply.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <pugixml.hpp>
#include <sstream>

#include "qzbase/AppLog.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "skin/SmallControls.h"
#include "SettingControls.h"

namespace setting {

namespace {

const int kMinuteEntries[4] = {5, 10, 20, 30};

bool LoadDocument(const QByteArray& bytes, pugi::xml_document* doc) {
    if (bytes.isEmpty()) return false;
    // parse_declaration keeps the XML declaration in the tree, so that a later save can write it
    // back.
    const pugi::xml_parse_result r =
        doc->load_buffer(bytes.constData(), size_t(bytes.size()), pugi::parse_default | pugi::parse_declaration,
                         pugi::encoding_utf8);
    if (!r || std::string(doc->document_element().name()) != "Log") return false;
    // One root element: the replies are read from every "Log" at the top but written into the
    // first, so a second one would come back with replies no save can remove.
    int roots = 0;
    for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) roots += n.type() == pugi::node_element;
    return roots == 1;
}

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

// Leaves the caller's list as it was when the bytes are refused; a valid file without replies
// gives true and an empty list.
bool ReadQuickReplies(const QByteArray& bytes, std::vector<std::string>* replies) {
    pugi::xml_document doc;
    if (!LoadDocument(bytes, &doc)) return false;
    replies->clear();
    const int count = int(pugi::xpath_query("count(/Log/QuikReply)").evaluate_number(doc));
    for (int n = 1; n <= count; ++n) {
        // Positions start at 1. An empty QuikReply has no text node and yields an empty string, so
        // order and count still match the file.
        const std::string path = "/Log/QuikReply[" + std::to_string(n) + "]/text()";
        const pugi::xpath_node node = doc.select_node(path.c_str());
        replies->push_back(node.node() ? node.node().value() : "");
    }
    return true;
}

// Whatever stands under Log is dropped, elements of other names included, while the attributes of
// Log stay. Refused input gives an empty array, which WriteReplies takes as the sign not to write.
QByteArray ReplaceQuickReplies(const QByteArray& bytes, const std::vector<std::string>& replies) {
    pugi::xml_document doc;
    if (!LoadDocument(bytes, &doc)) return QByteArray();
    pugi::xml_node log = doc.document_element();
    while (pugi::xml_node child = log.first_child()) log.remove_child(child);
    for (const std::string& reply : replies) log.append_child("QuikReply").text().set(reply.c_str());
    std::ostringstream out;
    // format_no_declaration stops pugixml from adding a declaration of its own; one that was in
    // the file is a node of the tree and is still written.
    doc.save(out, "\t", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
    const std::string s = out.str();
    return QByteArray(s.data(), qsizetype(s.size()));
}

// An empty text keeps the current value. "15" gives 15, while "3" and "abc", which toInt reads as
// 0, give 10.
int ResetMinutes(const QString& text, int current) {
    if (text.isEmpty()) return current;
    const int value = text.trimmed().toInt();
    return value < 5 ? 10 : value;
}

CQuikReply::CQuikReply(CSetting* host) : CSettingPage(host) {
    m_replyGroup = MakeChild<QGroupBox>(this, IDC_REPLYGROUP, QRect(10, 8, 386, 150));
    m_replyGroup->setTitle(LangText("setting.pagesetting.quickreplysetting"));
    m_replyLabel = MakeChild<QLabel>(this, IDC_REPLYLABEL, QRect(22, 30, 300, 20));
    m_replyLabel->setText(LangText("setting.pagesetting.quickreplay"));
    m_numbers = MakeChild<QComboBox>(this, IDC_NUMBERS, QRect(22, 56, 70, 24));
    m_reply = MakeChild<CEditEx>(this, IDC_REPLY, QRect(100, 56, 284, 50));
    m_reply->setMaxLength(kMaxReply);
    m_add = MakeChild<QPushButton>(this, IDC_ADD, QRect(214, 118, 80, 26));
    m_add->setText(LangText("setting.pagesetting.add"));
    m_delete = MakeChild<QPushButton>(this, IDC_DELETE, QRect(304, 118, 80, 26));
    m_delete->setText(LangText("setting.pagesetting.delete"));

    m_autoGroup = MakeChild<QGroupBox>(this, IDC_AUTOGROUP, QRect(10, 168, 386, 160));
    m_autoGroup->setTitle(LangText("setting.pagesetting.autoreplysetting"));
    m_isAutoReply = MakeChild<CCheckBoxEx>(this, IDC_ISAUTOREPLY, QRect(22, 190, 362, 22));
    m_isAutoReply->setText(LangText("setting.pagesetting.autoreplaycontent"));
    m_autoReply = MakeChild<CEditEx>(this, IDC_AUTOREPLY, QRect(22, 216, 362, 50));
    m_autoReply->setMaxLength(kMaxReply);
    m_isReset = MakeChild<CCheckBoxEx>(this, IDC_ISRESET, QRect(22, 282, 130, 22));
    m_isReset->setText(LangText("setting.pagesetting.resetstatus"));
    m_minutes = MakeChild<QComboBox>(this, IDC_MINUTES, QRect(154, 281, 54, 24));
    m_minutes->setEditable(true);
    // NoInsert keeps a typed number out of the list when Return is pressed, so the list stays at
    // the four fixed entries.
    m_minutes->setInsertPolicy(QComboBox::NoInsert);
    for (int m : kMinuteEntries) m_minutes->addItem(QString::number(m));
    m_minutes->setCurrentIndex(1);
    m_minutesLabel = MakeChild<QLabel>(this, IDC_MINUTESLABEL, QRect(212, 282, 180, 22));
    m_minutesLabel->setText(LangText("setting.pagesetting.resetstatusex"));

    connect(m_numbers, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnNumberSelected(i); });
    connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_autoReply, &QLineEdit::textEdited, this, [this] { MarkChanged(); });
    connect(m_isAutoReply, &QCheckBox::clicked, this, [this] { MarkChanged(); });
    connect(m_isReset, &QCheckBox::clicked, this, [this] { MarkChanged(); });
    connect(m_minutes, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnMinutesSelected(i); });
    connect(m_minutes->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) { OnMinutesEdited(t); });
}

void CQuikReply::SetOptionFocus() { m_reply->setFocus(); }

// The folder is joined without a separator, so userFolder has to end in one. An empty result means
// no folder is known, and both Fill and WriteReplies test for it before they open the file.
QString CQuikReply::ReplyFilePath() const {
    const tagSettingsBlock* state = m_host ? m_host->State() : nullptr;
    if (!state || state->userFolder.empty()) return QString();
    return QString::fromStdU16String(state->userFolder) + QStringLiteral("quik_replyEx.xml");
}

// Numbers run from 1, so index i shows i + 1 and goes with m_replies[i]; rebuilding after a
// deletion closes the gap.
void CQuikReply::RebuildNumbers() {
    m_numbers->clear();
    for (size_t n = 1; n <= m_replies.size(); ++n) m_numbers->addItem(QString::number(n));
}

void CQuikReply::ShowReply(int index) {
    if (index < 0 || size_t(index) >= m_replies.size()) return;
    m_reply->setText(FromUtf8(m_replies[size_t(index)]));
}

void CQuikReply::Fill() {
    m_numbers->clear();
    const QString path = ReplyFilePath();
    QFile file(path);
    std::vector<std::string> replies;
    // The tests run left to right: an empty path is not opened, and the bytes are parsed only once
    // the file is open. If one fails, the page starts with no replies.
    m_bFileLoaded = !path.isEmpty() && file.open(QIODevice::ReadOnly) && ReadQuickReplies(file.readAll(), &replies);
    if (m_bFileLoaded) {
        m_replies = std::move(replies);
        RebuildNumbers();
        if (!m_replies.empty()) {
            m_numbers->setCurrentIndex(0);
            ShowReply(0);
        }
    } else {
        m_replies.clear();
    }
    const CSettingValues& v = m_host->Values();
    m_isAutoReply->setChecked(v.isAutoReply);
    m_autoReply->setText(v.autoReply);
    m_isReset->setChecked(v.isResetStatus);
    m_nMinutes = v.resetStatusTime;
    const int entry = m_minutes->findText(QString::number(m_nMinutes), Qt::MatchExactly);
    bool listed = false;
    for (int m : kMinuteEntries) listed = listed || m == m_nMinutes;
    // A listed time such as 20 selects its entry; 15 clears the selection and is put in as typed
    // text. A time of 0 leaves the box as it stands.
    if (listed && entry >= 0) {
        m_minutes->setCurrentIndex(entry);
    } else if (m_nMinutes != 0) {
        m_minutes->setCurrentIndex(-1);
        m_minutes->setEditText(QString::number(m_nMinutes));
    }
}

void CQuikReply::OnNumberSelected(int index) { ShowReply(index); }

void CQuikReply::OnAdd() {
    const QString text = m_reply->text();
    if (text.isEmpty()) {
        Prompter().Show(this, "setting.pagesetting.nullquickreply");
        return;
    }
    // The new reply goes to the end, so its number equals the new size and the last entry is the
    // one to select.
    m_replies.push_back(text.toStdString());
    m_numbers->addItem(QString::number(m_replies.size()));
    m_numbers->setCurrentIndex(m_numbers->count() - 1);
    MarkChanged();
}

void CQuikReply::OnDelete() {
    const int index = m_numbers->currentIndex();
    if (index < 0 || size_t(index) >= m_replies.size()) return;
    m_replies.erase(m_replies.begin() + index);
    RebuildNumbers();
    // After the last reply is deleted the edit keeps its text, so it can be added again.
    if (!m_replies.empty()) {
        m_numbers->setCurrentIndex(0);
        ShowReply(0);
    }
    MarkChanged();
}

void CQuikReply::OnMinutesSelected(int index) {
    if (index < 0 || index >= m_minutes->count()) return;
    m_nMinutes = m_minutes->itemText(index).toInt();
    // This tests the value in the host, which Save updates, and not the check box; a click on the
    // box marks the page by itself.
    if (m_host->Values().isResetStatus) MarkChanged();
}

void CQuikReply::OnMinutesEdited(const QString& text) {
    // Text that is not a number reads as 0 and does not mark the page. m_nMinutes is left alone
    // here, since Save takes the time from the box text.
    if (text.trimmed().toInt() > 4 && m_host->Values().isResetStatus) MarkChanged();
}

// Reads the file again and replaces the replies in it, so the file must already exist and parse; a
// missing one is not created.
bool CQuikReply::WriteReplies() {
    const QString path = ReplyFilePath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = ReplaceQuickReplies(file.readAll(), m_replies);
    file.close();
    if (bytes.isEmpty()) return false;
    // One write to a temporary file renamed over the old: the file is always whole.
    return WriteWholeFile(path, bytes);
}

bool CQuikReply::Save() {
    if (!m_bChanged) return false;
    // A missing or unreadable reply file is left alone; the automatic-reply keys are saved anyway.
    WriteReplies();
    CSettingValues& v = m_host->Values();
    CIniFile& ini = m_host->Ini();
    v.isAutoReply = m_isAutoReply->isChecked();
    v.autoReply = m_autoReply->text();
    ini.SetBoolKeyValue(v.isAutoReply, u"IsAutoReply", kSection);
    ini.SetStringKey(v.autoReply.toStdU16String(), u"AutoReply", kSection);
    const QString text = m_minutes->currentText();
    if (!text.isEmpty()) {
        m_nMinutes = ResetMinutes(text, m_nMinutes);
        // The box must show what was stored: "3" is saved as 10 and the box then reads 10, by the
        // same limit of 5 as in ResetMinutes.
        if (text.trimmed().toInt() < 5) m_minutes->setEditText(QStringLiteral("10"));
    }
    v.resetStatusTime = m_nMinutes;
    v.isResetStatus = m_isReset->isChecked();
    ini.SetIntKey(v.resetStatusTime, u"iResetStatusTime", kSection);
    ini.SetBoolKeyValue(v.isResetStatus, u"IsResetStatus", kSection);
    m_bChanged = 0;
    return false;
}

}  // namespace setting
