// The notices and sounds pages inside the settings dialog, and the WAV reader of the player.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

#include "SettingTestSupport.h"
#include "qzbase/IniFile.h"
#include "setting/DlgWarnSetting.h"
#include "setting/PageSound.h"
#include "setting/Setting.h"
#include "setting/SoundPlayer.h"
#include "skin/SmallControls.h"

namespace {

using namespace setting;
using settingtest::Pump;

// Takes the place of the real player, so a click on Play leaves a path to compare and makes no
// sound.
class RecordingPlayer : public ISoundPlayer {
public:
    std::vector<QString> played;
    void PlayWave(const QString& path) override { played.push_back(path); }
};

// Reopening through this fixture keeps the same dialog and pages. Some tests rely on that, since
// controls can carry their state from one Open to the next.
class Pages : public settingtest::DialogFixture {
protected:
    void SetUp() override {
        DialogFixture::SetUp();
        // The player is handed over by address and stays owned by the fixture, so TearDown must
        // withdraw it before the member is destroyed.
        SetSoundPlayer(&m_player);
    }
    void TearDown() override {
        SetSoundPlayer(nullptr);
        DialogFixture::TearDown();
    }
    CIniFile Ini() { return AccountIni(); }
    CSetting& Open(int index) { return DialogFixture::Open(1, index); }
    // The cast is unchecked: a dialog must be open and the slot must hold this page type.
    CDlgWarnSetting* Warn() { return static_cast<CDlgWarnSetting*>(m_dialog->Page(SLOT_WARN)); }
    CPageSound* Sound() { return static_cast<CPageSound*>(m_dialog->Page(SLOT_SOUND)); }

    RecordingPlayer m_player;
};

// Integer halves decide the match: 9 / 2 = 4 equals 8 / 2, so 9 shows "8", and 3 / 2 = 1 equals 2
// / 2, so 3 shows "2". For 7 the half is 3, which belongs to no item.
TEST_F(Pages, TheStoredSizeLimitSelectsByHalves) {
    // The order of the cases matters: 7 shows "8" because 9 came before it, and 0 shows "20"
    // because 20 did.
    struct Case {
        int stored;
        const char* shown;
    } cases[] = {{16, "16"}, {3, "2"}, {9, "8"}, {7, "8"}, {20, "20"}, {0, "20"}, {4, "4"}};
    for (const Case& c : cases) {
        Ini().SetIntKey(c.stored, u"iRevFileSize", u"Setting");
        Open(7);
        // 7 and 0 match no item: the list keeps what the previous case showed.
        EXPECT_EQ(Warn()->SizeList()->currentText(), QString::fromLatin1(c.shown)) << c.stored;
        // The stored number is kept even where the list shows another, so opening the page does
        // not round the setting.
        EXPECT_EQ(Warn()->SizeLimit(), c.stored);
    }
}

TEST_F(Pages, AnotherSizeCountsOnlyWithAutomaticReceivingLoaded) {
    CSetting& d = Open(7);
    // Setting the index from code does not send the combo box's activated signal, so the handler
    // is called by hand, as in the other selection tests.
    Warn()->SizeList()->setCurrentIndex(3);
    Warn()->OnSizeSelected(3);
    EXPECT_FALSE(d.IsApplyEnabled());
    EXPECT_FALSE(Warn()->IsChanged());
    // The earlier size choice was remembered although it did not count. Turning the switch on
    // makes the page changed, and the save then stores both the switch and the 16.
    Warn()->RevFile()->click();
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"IsRevFileDirect"), QStringLiteral("1"));
    EXPECT_EQ(Stored(u"iRevFileSize"), QStringLiteral("16"));
    ASSERT_EQ(m_host.changes.size(), 1u);
    // Flag 12 reports a change on the notices page; it stays 0 when another page alone was
    // changed.
    EXPECT_EQ(m_host.changes[0].flags[12], 1);

    // With automatic receiving loaded, the size alone is a change.
    Open(7);
    // This Open loaded the switch as on, from the save above. Index 4 is the entry for 20.
    Warn()->SizeList()->setCurrentIndex(4);
    Warn()->OnSizeSelected(4);
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"iRevFileSize"), QStringLiteral("20"));
}

TEST_F(Pages, TheNoticeRadiosAreExclusive) {
    CSetting& d = Open(7);
    EXPECT_TRUE(Warn()->Radio(0)->isChecked());
    Warn()->Radio(1)->click();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Warn()->Radio(i)->isChecked(), i == 1) << i;
    // Goes away and back again, so that a radio left set by an earlier click would show up in the
    // stored keys.
    Warn()->Radio(3)->click();
    Warn()->Radio(1)->click();
    d.OnBtnapply();
    // One choice is spread over four keys, a single 1 and three 0s. IsShowAppNotifier is not part
    // of the group and keeps its own value.
    EXPECT_EQ(Stored(u"IsDefaultSetting"), QStringLiteral("0"));
    EXPECT_EQ(Stored(u"IsNotShowWarn"), QStringLiteral("1"));
    EXPECT_EQ(Stored(u"IsShowWarnAlways"), QStringLiteral("0"));
    EXPECT_EQ(Stored(u"IsShowMsgDlgDirect"), QStringLiteral("0"));
    EXPECT_EQ(Stored(u"IsShowAppNotifier"), QStringLiteral("1"));
}

TEST_F(Pages, ASaveWithoutNoticeChangesWritesNothingForThem) {
    CSetting& d = Open(2);
    Sound()->MasterSwitch()->click();
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"IsDefaultSetting"), QStringLiteral("<none>"));
    ASSERT_EQ(m_host.changes.size(), 1u);
    EXPECT_EQ(m_host.changes[0].flags[12], 0);
}

TEST_F(Pages, TheMasterSwitchDisablesTheSoundControls) {
    // Must be written before Open, which loads the page from the account file.
    Ini().SetBoolKeyValue(false, u"EnableSound", u"Setting");
    CSetting& d = Open(2);
    CPageSound* p = Sound();
    QWidget* dependents[] = {p->TypeList(), p->FileEdit(), p->PlayButton(), p->BrowseButton(), p->TypeSwitch()};
    for (QWidget* w : dependents) EXPECT_FALSE(w->isEnabled());
    // Disabling the controls while loading must not count as a change by the user.
    EXPECT_FALSE(d.IsApplyEnabled());
    p->MasterSwitch()->click();
    for (QWidget* w : dependents) EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(d.IsApplyEnabled());
}

TEST_F(Pages, ATypeChoiceShowsItsFileWithoutCountingAndBrowseChangesOnlyThatType) {
    Ini().SetBoolKeyValue(false, u"EnableSoundSystemMsg", u"Setting");
    CSetting& d = Open(2);
    CPageSound* p = Sound();
    // No file is stored yet, so the page falls back to the sound in the program folder.
    EXPECT_EQ(p->FileEdit()->text(), m_program + QStringLiteral("/sound/userlogin.wav"));
    p->TypeList()->setCurrentIndex(1);
    // The choice moves the view to type 1, whose switch was stored as off above. Looking at
    // another type is no change, so Apply stays disabled.
    p->OnTypeSelected(1);
    EXPECT_EQ(p->FileEdit()->text(), m_program + QStringLiteral("/sound/useradd.wav"));
    EXPECT_FALSE(p->TypeSwitch()->isChecked());
    EXPECT_FALSE(d.IsApplyEnabled());

    p->TypeList()->setCurrentIndex(2);
    p->OnTypeSelected(2);
    // A cancelled dialog changes nothing.
    p->SetFileChooser([](QWidget*, const QString&) { return QString(); });
    p->OnBrowse();
    EXPECT_FALSE(d.IsApplyEnabled());
    QString filter;
    p->SetFileChooser([&filter](QWidget*, const QString& f) {
        filter = f;
        return QStringLiteral("/music/ding.wav");
    });
    p->OnBrowse();
    EXPECT_EQ(p->FileEdit()->text(), QStringLiteral("/music/ding.wav"));
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"SoundMsg"), QStringLiteral("/music/ding.wav"));
    // A save also writes the types that were not touched, so the default paths of types 0 and 1
    // become stored values.
    EXPECT_EQ(Stored(u"SoundUserLogin"), m_program + QStringLiteral("/sound/userlogin.wav"));
    EXPECT_EQ(Stored(u"SoundSystemMsg"), m_program + QStringLiteral("/sound/useradd.wav"));
    EXPECT_EQ(Stored(u"EnableSoundSystemMsg"), QStringLiteral("0"));
    EXPECT_EQ(Stored(u"EnableSound"), QStringLiteral("1"));

    // Play hands the shown file to the player; a re-opening shows type 0 again.
    p->PlayButton()->click();
    EXPECT_EQ(m_player.played, std::vector<QString>{QStringLiteral("/music/ding.wav")});
    // The dialog is reused, so p still points to a living page here.
    Open(2);
    EXPECT_EQ(p->TypeList()->currentIndex(), 0);
    EXPECT_EQ(p->FileEdit()->text(), m_program + QStringLiteral("/sound/userlogin.wav"));
}

// Type 2 is the one stored under SoundMsg. Its switch goes to 0, while that of type 0 is written
// with its unchanged 1.
TEST_F(Pages, TheTypeSwitchChangesTheSelectedTypeOnly) {
    CSetting& d = Open(2);
    CPageSound* p = Sound();
    p->TypeList()->setCurrentIndex(2);
    p->OnTypeSelected(2);
    p->TypeSwitch()->click();
    EXPECT_TRUE(d.IsApplyEnabled());
    d.OnBtnapply();
    EXPECT_EQ(Stored(u"EnableSoundMsg"), QStringLiteral("0"));
    EXPECT_EQ(Stored(u"EnableSoundUserLogin"), QStringLiteral("1"));
}

// Builds a WAV file with a 44-byte header. dataSize is separate from data, so a test can announce
// more bytes than follow; the RIFF size is taken from the real bytes.
QByteArray Wave(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, const QByteArray& data,
                uint32_t dataSize) {
    // Writes the lowest n bytes of v, lowest first, as WAV requires: le(16, 4) gives 10 00 00 00
    // in hexadecimal.
    auto le = [](uint32_t v, int n) {
        QByteArray b;
        for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    // The two derived fields are bytes per second and bytes per frame. Mono, 22050 and 16 bits
    // give 22050 * 1 * 16 / 8 = 44100 and 2.
    QByteArray fmt = le(format, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits / 8, 4) +
                     le(channels * bits / 8, 2) + le(bits, 2);
    // The blank after "fmt" is part of the four-character chunk name. The 16 is the length of fmt:
    // 2 + 2 + 4 + 4 + 2 + 2.
    QByteArray body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(dataSize, 4) + data;
    return "RIFF" + le(uint32_t(body.size()), 4) + body;
}

TEST(WaveFiles, TheReaderTakesPcmAndRefusesTheRest) {
    const QByteArray four("\x01\x02\x03\x04", 4);
    // samples counts bytes, not frames. In the second case a frame has 2 channels * 2 bytes = 4
    // bytes, so 5 bytes are cut to 4; in the third, 4 bytes are present although 100 are
    // announced, and those 4 are taken.
    struct Case {
        QByteArray bytes;
        bool ok;
        int samples;
    } cases[] = {
        {Wave(1, 1, 22050, 16, four, 4), true, 4},
        {Wave(1, 2, 44100, 16, four + "\x05", 5), true, 4},  // a partial frame is cut
        {Wave(1, 1, 8000, 8, four, 100), true, 4},           // data shorter than announced
        {Wave(3, 1, 22050, 32, four, 4), false, 0},          // not PCM
        {Wave(1, 3, 22050, 16, four, 4), false, 0},
        {Wave(1, 1, 500, 16, four, 4), false, 0},
        {Wave(1, 1, 22050, 12, four, 4), false, 0},
        {Wave(1, 1, 22050, 16, QByteArray(), 0), false, 0},
        {QByteArray("RIFF\x04\x00\x00\x00WAVE", 12), false, 0},
        {QByteArray("RIFX"), false, 0},
        {QByteArray(), false, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        tagWavePcm pcm;
        EXPECT_EQ(ParseWave(cases[i].bytes, &pcm), cases[i].ok) << i;
        if (cases[i].ok) EXPECT_EQ(pcm.samples.size(), cases[i].samples) << i;
    }
}

TEST(WaveFiles, TheShippedSoundsAreShortPcmTones) {
    for (const char* name : {"userlogin.wav", "useradd.wav", "msg.wav"}) {
        // Reads the sounds from the test's binary folder, so they must have been put there before
        // this test runs.
        const QByteArray bytes = settingtest::ReadFile(QStringLiteral(QZ_TEST_BIN "/sound/") + QString::fromLatin1(name));
        tagWavePcm pcm;
        ASSERT_TRUE(ParseWave(bytes, &pcm)) << name;
        EXPECT_EQ(pcm.channels, 1);
        EXPECT_EQ(pcm.bits, 16);
        EXPECT_EQ(pcm.rate, 22050);
        EXPECT_GT(pcm.samples.size(), 2000);
        // At 22050 frames of 2 bytes, one second is 44100 bytes, so the upper bound keeps each
        // tone under a second.
        EXPECT_LT(pcm.samples.size(), 22050 * 2);
    }
}

}  // namespace
