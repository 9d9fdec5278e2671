/*
 * Stands in for the window that a file transfer helper reports to. Each recorded slot adds one
 * number to the journal, so a test can compare the order of events as a list of short strings. Two
 * helpers can be joined without a network by letting toServer or toUser hand a packet to the other
 * side. The helper gets the relay address and the folders from here, so a test has to fill these
 * in before the helper asks.
 */
#pragma once
// A file helper's window side for the tests: every slot recorded as a short journal entry,
// packets handed to the hooks the test sets, the relay and the folders the test names.
#include <QString>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ChatmsgFileTransfer.h"

namespace chattest {

class RecordingFileNotify : public ChatmsgFileTransNotify {
public:
    // Empty until a test sets it; without it the packet is journaled and goes no further.
    std::function<void(CCmdPacket&)> toServer;
    std::function<void(uint32_t, CCmdPacket&)> toUser;
    tagMcuServerAddr relay;
    QString imageDir, userDir;
    std::vector<std::string> journal;
    // Filled along with the "5" entries, one id for each and in the same order, so a test can
    // answer a particular offer.
    std::vector<uint32_t> offered;
    std::vector<tagMcuFileInfo> offers;
    std::vector<QString> received;

    void Add(const std::string& s) { journal.push_back(s); }
    // Compares whole entries, so looking for "1" does not find "10".
    bool Has(const std::string& s) const { return std::find(journal.begin(), journal.end(), s) != journal.end(); }

    void SendCmdpacket(CCmdPacket& p) override {
        // Written before the hook runs. If the hook answers at once and causes further slots to be
        // called, their entries come after this one.
        Add("0");
        if (toServer) toServer(p);
    }
    void SendUserDataPacket(uint32_t uid, CCmdPacket* p) override {
        Add("1");
        // The packet is dereferenced only when a hook is set, and must not be null then.
        if (toUser) toUser(uid, *p);
    }
    void OnUploadFileCreated(const tagSendFileInfo&) override { Add("2"); }
    void OnUploadFileStarted(uint32_t) override { Add("3"); }
    // Leaves no entry, so the numbers go from 3 to 5 and a journal can be compared without regard
    // to how often progress is reported.
    void OnFileProgress(uint32_t, uint32_t, float) override {}
    void OnDownloadFileOffered(uint32_t id) override {
        Add("5");
        offered.push_back(id);
    }
    void OnSendFileCreated(const tagSendFileInfo&) override { Add("6"); }
    void OnFileCanceled(uint32_t) override { Add("7"); }
    void OnFilePutRejected(uint32_t) override { Add("8"); }
    void OnFilePutCall(const tagMcuFileInfo& i) override {
        Add("9");
        offers.push_back(i);
    }
    void OnFilePutAccepted(const tagSendFileInfo&) override { Add("10"); }
    void OnFileSendHungUp(CCmdPacket&) override { Add("11"); }
    void OnFileRecvHungUp(uint32_t, uint16_t) override { Add("12"); }
    void OnFileTransStarted(uint32_t, int) override { Add("13"); }
    void OnRsvFileStarted(uint32_t) override { Add("14"); }
    void OnRsvFileStartFailed(const QString&, uint64_t) override { Add("15"); }
    void OnFileReceived(uint32_t, const QString& path, uint64_t) override {
        Add("16");
        received.push_back(path);
    }
    void OnOfflineFileReceived(uint32_t, const QString&, uint64_t) override { Add("17"); }
    void OnOfflineFileRefused(uint32_t, const QString&, uint64_t) override { Add("18"); }
    void OnImageUploadOver(const tagSendFileInfo&) override { Add("19"); }
    void OnImagDownloadOver(const tagFileTransItem&) override { Add("20"); }
    void OnImagDownloadFailed(const tagFileTransItem&) override { Add("21"); }
    void OnFileSent(const tagSendFileInfo&) override { Add("22"); }
    void OnFileTransFailed(const QString&, uint64_t) override { Add("23"); }
    void HangupFileSendCall(uint32_t, bool) override { Add("24"); }
    void HangupFileRingCall(uint32_t, bool) override { Add("25"); }
    // Gives an empty string as long as the test has not set imageDir.
    void GetImageDir(QString& dir) override { dir = imageDir; }
    void GetMcuServerAddr(tagMcuServerAddr& a) override { a = relay; }
    void GetUserDir(QString& dir) override { dir = userDir; }
};

}  // namespace chattest
