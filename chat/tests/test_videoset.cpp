/*
 * Drives the video settings dialog on a pattern camera, a pushed microphone and a recording
 * speaker, and checks what it shows and what it writes to config.ini. Tests open the dialog, feed
 * it frames or sound, press controls by command id or call its timer handler directly, then read
 * the VideoSetting keys back from disk. The engine factory and the message box handler are set
 * apart from the dialog, so they must be in place before it opens and stay until it is gone.
 * Closing completes in Drain(), after which Instance() is null. The last test reaches the dialog
 * through the chat window's tool instead.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <avengine/MediaStream.h>
#include <camgrab/VideoCapture.h>
#include <micgrab/AudioCapture.h>
#include <waveplay/AudioPlayer.h>

#include "ChatTestSupport.h"
#include "DlgMsgSupport.h"
#include "DlgVideoCallSet.h"
#include "qzbase/IniFile.h"

namespace {

using chattest::App;
using chattest::Drain;
using chattest::PumpUntil;

// The dialog's engines from now on: on this pattern camera, paced microphone and recording
// speaker; `made` counts them.
void InstallEngines(std::shared_ptr<camgrab::PatternSource> camera, std::shared_ptr<micgrab::PushSource> mic,
                    std::shared_ptr<waveplay::RecordingSink::State> sink, int* made = nullptr) {
    // The lambda captures by value, so the factory shares ownership of the three devices. `made`
    // is a bare pointer: the counter must live until the factory is replaced or cleared.
    CDlgVideoCallSet::SetEngineFactory([=] {
        qzavengine::EngineParts parts;
        parts.makeCapture = [=](IAudioCaptureCallback* cb) { return micgrab::CreateAudioCapture(cb, mic); };
        parts.makePlayer = [=] { return waveplay::CreatePlayer(std::make_unique<waveplay::RecordingSink>(sink)); };
        parts.makeVideoCapture = [=](IVideoCallback* cb) { return camgrab::CreateVideoCapture(cb, camera); };
        if (made) ++*made;
        return qzavengine::CreateEngine(parts);
    });
}

class VideoSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ASSERT_TRUE(dir.isValid());
        // Stands in for the real message box: it records the text and replies with `answer` at
        // once, so a question on closing neither blocks the test nor goes unnoticed.
        chatmsg::SetMessageBoxHandler([this](QWidget*, const QString& text, const QString&, unsigned) {
            boxes.push_back(text);
            return answer;
        });
        InstallEngines(camera, mic, sink, &engines);
    }
    // Closes a dialog the test left open while the box handler is still set, because closing with
    // unsaved changes asks. The hooks are cleared last, since they point into this fixture.
    void TearDown() override {
        if (CDlgVideoCallSet* d = CDlgVideoCallSet::Instance()) d->close();
        Drain();
        EXPECT_EQ(CDlgVideoCallSet::Instance(), nullptr);
        CDlgVideoCallSet::SetEngineFactory(nullptr);
        chatmsg::SetMessageBoxHandler(nullptr);
    }
    QString Config() const { return dir.path() + "/config.ini"; }
    // Opens the file anew on each call, so it sees what was saved to disk. The default "(none)"
    // tells a key that was never written from one written as 0.
    std::u16string Key(const char16_t* key) const {
        CIniFile ini(Config().toStdU16String());
        return ini.GetStringKeyValue(key, u"VideoSetting", u"(none)");
    }

    QTemporaryDir dir;
    std::shared_ptr<camgrab::PatternSource> camera = std::make_shared<camgrab::PatternSource>(2);
    std::shared_ptr<micgrab::PushSource> mic = std::make_shared<micgrab::PushSource>();
    std::shared_ptr<waveplay::RecordingSink::State> sink = std::make_shared<waveplay::RecordingSink::State>();
    std::vector<QString> boxes;
    int answer = chatmsg::IDYES;
    int engines = 0;
};

// A second ShowDialog() returns the open dialog and makes no second engine, so the count stays 1.
// Closing without a change must not even create config.ini.
TEST_F(VideoSetTest, ClosingUnchangedAsksAndWritesNothingAndTheDialogIsOne) {
    CDlgVideoCallSet* d = CDlgVideoCallSet::ShowDialog(dir.path());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(CDlgVideoCallSet::ShowDialog(dir.path()), d);
    EXPECT_EQ(engines, 1);
    EXPECT_EQ(d->windowTitle(), chatmsg::LangText("QZVideoSet.set"));
    EXPECT_EQ(d->ItemText(CDlgVideoCallSet::IDC_RING_LABEL), chatmsg::LangText("QZVideoSet.Ring"));
    EXPECT_TRUE(d->CheckTimer().isActive());
    EXPECT_EQ(d->CheckTimer().interval(), 10000);
    d->close();
    Drain();
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(QFile::exists(Config()));
    EXPECT_EQ(CDlgVideoCallSet::Instance(), nullptr);
}

TEST_F(VideoSetTest, RingToggledTwiceThenSaveWritesAllFiveKeys) {
    // The only key present before the dialog opens, so the other four found after saving must have
    // been written by the dialog.
    CIniFile(Config().toStdU16String()).SetIntKey(1, u"IsVideoBackRing", u"VideoSetting");
    CDlgVideoCallSet* d = CDlgVideoCallSet::ShowDialog(dir.path());
    EXPECT_TRUE(d->IsItemChecked(CDlgVideoCallSet::IDC_BACKRING));
    EXPECT_FALSE(d->IsItemChecked(CDlgVideoCallSet::IDC_RING));
    d->Command(CDlgVideoCallSet::IDC_RING);
    EXPECT_TRUE(d->IsItemChecked(CDlgVideoCallSet::IDC_RING));
    // The second press brings the box back to its loaded state. Save must still write IsVideoRing,
    // as 0, together with the size and camera nobody touched.
    d->Command(CDlgVideoCallSet::IDC_RING);
    d->Command(CDlgVideoCallSet::IDC_SAVE);
    EXPECT_EQ(Key(u"width"), u"320");
    EXPECT_EQ(Key(u"height"), u"240");
    EXPECT_EQ(Key(u"cameranum"), u"0");
    EXPECT_EQ(Key(u"IsVideoRing"), u"0");
    EXPECT_EQ(Key(u"IsVideoBackRing"), u"1");
    // Saved: closing asks nothing.
    d->close();
    Drain();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(VideoSetTest, ClosingChangedAsksAndSavesOnYesOnly) {
    // No comes first because both rounds use the same file: it must leave the key absent, so the
    // second round starts from the same state and its toggle goes from off to on. After a Yes the
    // key would already be 1.
    for (int reply : {chatmsg::IDNO, chatmsg::IDYES}) {
        answer = reply;
        boxes.clear();
        CDlgVideoCallSet* d = CDlgVideoCallSet::ShowDialog(dir.path());
        d->Command(CDlgVideoCallSet::IDC_BACKRING);
        d->close();
        Drain();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0], chatmsg::LangText("QZVideoSet.SetChange"));
        EXPECT_EQ(Key(u"IsVideoBackRing"), reply == chatmsg::IDYES ? u"1" : u"(none)");
    }
}

// The devices count as working once something arrives from them: before the first frame the camera
// state reads disabled, though no error text is shown yet.
TEST_F(VideoSetTest, FirstFrameAndBufferCheckTheDevicesAndChoosingACameraKeepsIt) {
    CDlgVideoCallSet* d = CDlgVideoCallSet::ShowDialog(dir.path());
    EXPECT_EQ(d->ItemText(CDlgVideoCallSet::IDC_CAMERA_STATE), chatmsg::LangText("QZVideoSet.CameraDisable"));
    EXPECT_TRUE(d->ItemText(CDlgVideoCallSet::IDC_CAMERA_MSG).isEmpty());
    ASSERT_TRUE(camera->Emit(1));
    mic->Push(std::vector<int16_t>(240, 1000));
    ASSERT_TRUE(PumpUntil([&] {
        return d->IsItemChecked(CDlgVideoCallSet::IDC_CAMERA_OK) && d->IsItemChecked(CDlgVideoCallSet::IDC_MIC_OK);
    }));
    EXPECT_EQ(d->ItemText(CDlgVideoCallSet::IDC_CAMERA_STATE), chatmsg::LangText("QZVideoSet.CameraEnable"));
    EXPECT_EQ(d->ItemText(CDlgVideoCallSet::IDC_MIC_STATE), chatmsg::LangText("QZVideoSet.MicEnable"));
    // Devices that answered: the check at timer 2012 finds nothing wrong.
    d->OnTimer(CDlgVideoCallSet::kCheckTimer);
    EXPECT_TRUE(d->ItemText(CDlgVideoCallSet::IDC_CAMERA_MSG).isEmpty());
    EXPECT_TRUE(d->ItemText(CDlgVideoCallSet::IDC_MIC_MSG).isEmpty());

    // The second camera: the preview restarts on it and the choice is saved.
    int starts = camera->StartCount();
    d->ChooseCamera(1);
    EXPECT_EQ(camera->StartCount(), starts + 1);
    d->Command(CDlgVideoCallSet::IDC_SAVE_CLOSE);
    Drain();
    EXPECT_EQ(Key(u"cameranum"), u"1");
    EXPECT_EQ(CDlgVideoCallSet::Instance(), nullptr);
    EXPECT_FALSE(camera->Running());
}

TEST_F(VideoSetTest, NoCameraAndSilentDevicesShowTheirTexts) {
    // Has to come before ShowDialog(), which tries to start the camera. The microphone is there
    // but nothing is pushed into it, so it stays silent.
    camera->SetCameras(0);
    CDlgVideoCallSet* d = CDlgVideoCallSet::ShowDialog(dir.path());
    EXPECT_EQ(d->ItemText(CDlgVideoCallSet::IDC_CAMERA_MSG), chatmsg::LangText("QZVideoSet.NoCamera"));
    // Calling the handler stands for the ten seconds passing. It stops its own timer, so the check
    // runs once, and the camera's text changes from "no camera" to the error text.
    d->OnTimer(CDlgVideoCallSet::kCheckTimer);
    EXPECT_FALSE(d->CheckTimer().isActive());
    EXPECT_EQ(d->ItemText(CDlgVideoCallSet::IDC_CAMERA_MSG), chatmsg::LangText("QZVideoSet.CameraErrorinfo"));
    EXPECT_EQ(d->ItemText(CDlgVideoCallSet::IDC_MIC_MSG), chatmsg::LangText("QZVideoSet.MicErrorinfo"));
    EXPECT_FALSE(d->IsItemChecked(CDlgVideoCallSet::IDC_CAMERA_OK));
    // The camera that could not start was told once.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], chatmsg::LangText("QZVideoSet.CameraRefused", QStringLiteral("无法连接摄像机")));
}

// Tool 29009 of the one-to-one window opens the dialog on the folder the IM core reads its
// call settings from.
class VideoSetFromWindow : public chattest::DlgMsgFixture {};

TEST_F(VideoSetFromWindow, ToolOpensTheDialogOnTheUsersFolder) {
    // Replaces the engine factory before the tool is used, as the dialog needs an engine when it
    // opens. No counter is passed here.
    InstallEngines(std::make_shared<camgrab::PatternSource>(1), std::make_shared<micgrab::PushSource>(),
                   std::make_shared<waveplay::RecordingSink::State>());
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    dlg->OnToolCommand(CDlgMsg::ID_VIDEOSET);
    CDlgVideoCallSet* set = CDlgVideoCallSet::Instance();
    ASSERT_NE(set, nullptr);
    EXPECT_TRUE(set->isVisible());
    set->Command(CDlgVideoCallSet::IDC_RING);
    set->Command(CDlgVideoCallSet::IDC_SAVE_CLOSE);
    Drain();
    EXPECT_EQ(CDlgVideoCallSet::Instance(), nullptr);
    // The folder is asked of the core rather than taken from the dialog, which proves that both
    // use the same config.ini.
    std::u16string dir;
    core->GetUserDir(dir);
    CIniFile ini(QZ_Base::ResolvePath(dir, u"config.ini"));
    EXPECT_TRUE(ini.GetBoolKeyValue(u"IsVideoRing", u"VideoSetting", false));
    // This fixture does not share the tear-down of VideoSetTest, so the factory is cleared here,
    // after the dialog is gone.
    CDlgVideoCallSet::SetEngineFactory(nullptr);
}

}  // namespace
