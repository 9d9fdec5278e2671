#pragma once
// The quick replies page: the short texts of quik_replyEx.xml that a chat window sends with
// one choice, and the automatic reply and status change of the account's settings.
#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

#include "setting/SettingPage.h"

class CCheckBoxEx;
class CEditEx;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace setting {

// The replies of a quick-reply document (UTF-8 texts in document order); false when the
// bytes are not a document whose root is Log.
bool ReadQuickReplies(const QByteArray& bytes, std::vector<std::string>* replies);
// The document with Log's children replaced by one QuikReply per reply; empty when the
// bytes are not such a document.
QByteArray ReplaceQuickReplies(const QByteArray& bytes, const std::vector<std::string>& replies);
// The minutes value a save takes from the field's text: below 5 gives 10; an empty text
// keeps `current`.
int ResetMinutes(const QString& text, int current);

class CQuikReply : public CSettingPage, public IOption {
    Q_OBJECT
public:
    enum { IDD = 193 };
    enum : int {
        IDC_REPLYGROUP = 16032, IDC_REPLYLABEL = 16033, IDC_NUMBERS = 1088, IDC_REPLY = 1269, IDC_ADD = 1174,
        IDC_DELETE = 1183, IDC_AUTOGROUP = 16034, IDC_ISAUTOREPLY = 16046, IDC_AUTOREPLY = 1270,
        IDC_ISRESET = 16068, IDC_MINUTES = 16069, IDC_MINUTESLABEL = 16070,
    };
    static constexpr int kMaxReply = 100;
    explicit CQuikReply(CSetting* host);

    void Fill() override;
    bool Save() override;
    bool IsChanged() const override { return m_bChanged != 0; }
    void SetOptionFocus() override;

    // The file in the account folder.
    QString ReplyFilePath() const;
    const std::vector<std::string>& Replies() const { return m_replies; }
    int Minutes() const { return m_nMinutes; }

    void OnAdd();
    void OnDelete();
    void OnNumberSelected(int index);
    void OnMinutesSelected(int index);
    void OnMinutesEdited(const QString& text);

    QComboBox* Numbers() const { return m_numbers; }
    CEditEx* ReplyEdit() const { return m_reply; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* DeleteButton() const { return m_delete; }
    CCheckBoxEx* AutoReplySwitch() const { return m_isAutoReply; }
    CEditEx* AutoReplyEdit() const { return m_autoReply; }
    CCheckBoxEx* ResetSwitch() const { return m_isReset; }
    QComboBox* MinutesBox() const { return m_minutes; }

protected:
    void SetChangedFlag() override { m_bChanged = 1; }

private:
    void RebuildNumbers();
    void ShowReply(int index);
    bool WriteReplies();

    QGroupBox* m_replyGroup;
    QLabel* m_replyLabel;
    QComboBox* m_numbers;
    CEditEx* m_reply;
    QPushButton* m_add;
    QPushButton* m_delete;
    QGroupBox* m_autoGroup;
    CCheckBoxEx* m_isAutoReply;
    CEditEx* m_autoReply;
    CCheckBoxEx* m_isReset;
    QComboBox* m_minutes;
    QLabel* m_minutesLabel;
    std::vector<std::string> m_replies;
    bool m_bFileLoaded = false;
    int m_nMinutes = 10;
};

}  // namespace setting
