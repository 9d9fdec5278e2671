/*
 * Stands in for a file manager without moving any bytes: the calls it records are appended to
 * `calls` as one line of text each, in the order they come. The two recorded create calls draw
 * channel ids from one shared counter, and a recorded start also keeps its item for later checks.
 * The refuse flags are set beforehand to make a step fail.
 */
#pragma once
// A file manager that records what it is asked and hands out channel ids from 100.
#include <string>
#include <vector>

#include "qzbase/QZText.h"
#include "xferlib/FileManager.h"

namespace cloudtest {

struct RecordingManager : IFileManager {
    std::vector<std::string> calls;
    uint32_t nextChannel = 100;
    bool refuseChannel = false, refuseStart = false;
    std::u16string lastSavePath;
    tagFileTransItem lastItem;
    int Init(const std::u16string& a, const std::u16string& b, const tagHostParamInfo*, uint32_t user) override {
        calls.push_back("init " + QZ_Base::UnicodeToUtf8(a) + " " + QZ_Base::UnicodeToUtf8(b) + " " + std::to_string(user));
        return 1;
    }
    // `record` is untyped: here it must point to a std::u16string, while the CreateRsvFile below
    // reads a tagFileTransItem.
    int CreateSendFile(uint32_t type, const void* record, tagCreateFileResult* r) override {
        calls.push_back("send " + std::to_string(type) + " " +
                        QZ_Base::UnicodeToUtf8(*static_cast<const std::u16string*>(record)));
        // A refusal is logged first, leaves `r` untouched and uses up no id.
        if (refuseChannel) return 0;
        r->fileChannelId = nextChannel++;
        return 1;
    }
    int StartSendFile(uint32_t channel, const tagFileTransItem* item) override {
        calls.push_back("startsend " + std::to_string(channel) + " " + item->fileName);
        lastItem = *item;
        return 1;
    }
    uint32_t CreateRsvFile(const std::u16string&, uint32_t, uint32_t) override { return 0; }
    int CreateRsvFile(uint32_t type, const void* record, tagCreateFileResult* r) override {
        calls.push_back("rsv " + std::to_string(type) + " " + static_cast<const tagFileTransItem*>(record)->fileName);
        if (refuseChannel) return 0;
        // Same counter as for sending: a send created first gets 100, a receive after it 101.
        r->fileChannelId = nextChannel++;
        return 1;
    }
    int StartRsvFile(uint32_t, const tagMcuServerAddr*, uint32_t, const std::u16string&) override { return 0; }
    int StartRsvFile(uint32_t channel, const std::u16string& save, const tagFileTransItem* item) override {
        calls.push_back("startrsv " + std::to_string(channel) + " " + item->fileName);
        lastSavePath = save;
        lastItem = *item;
        // refuseStart acts here and not on StartSendFile; path and item are already kept, so a
        // refused start can be inspected too.
        return refuseStart ? 0 : 1;
    }
    int GetFileProcess(uint32_t, uint32_t&, float&) override { return 0; }
    int StopFileTransfer(uint32_t channel) override {
        calls.push_back("stop " + std::to_string(channel));
        return 1;
    }
    uint32_t SendFile(const std::u16string&, uint32_t&, const tagMcuServerAddr*) override { return 0; }
    int GetSendFileProcess(uint32_t, uint32_t&, float&) override { return 0; }
    int StopSendFile(uint32_t) override { return 0; }
    int GetRsvFileProcess(uint32_t, uint32_t&, float&) override { return 0; }
    int StopRsvFile(uint32_t) override { return 0; }
};

}  // namespace cloudtest
