#pragma once
// An input pane's window outside a real window (the rendering program and the tests): every
// request does nothing, every question answers no.
#include "DlgChatmsgEdit.h"

class SampleEditOwner : public CChatmsgEditNotify {
public:
    void OnInputState(int, int) override {}
    QZ_Base::CImageList* GetFaceImageList() override { return nullptr; }
    void GetShieldState(bool& s) override { s = false; }
    void GetUserConfigDir(QString& f) override { f = QString(); }
    void OnFontChanged(int) override {}
    void OnSendMsg(CMsgRichEdit*) override {}
    void OnScreenCapture() override {}
    void OnClearMsgView() override {}
    void OnShowHistory() override {}
    void OnEditQuickReply() override {}
    void SetShield(int) override {}
    void SetSnapHide(bool) override {}
    void GetSnapHide(bool& h) override { h = false; }
    void SetCtrlEnterSend(bool) override {}
    void GetCtrlEnterSend(bool& c) override { c = false; }
    void CloseWnd() override {}
    void SendFiles(const std::list<QString>&) override {}
};
