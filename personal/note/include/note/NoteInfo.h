#pragma once
// One note of the signed-in user, as stored in noteinfo.db and carried in "XNS_NOTE" packets.
#include <cstdint>
#include <string>

struct stNoteInfo {
    int isremind = 0;   // 0 none, 1 desk reminder, 2 message reminder (3: fired today, in memory)
    int state = 0;      // store: 0 pending, 1 confirmed, 2 deleted here; wire: 1 live, 0 deleted
    int important = 1;
    int urgency = 1;
    int icircle = 3;    // 0 once, 1 daily, 2 weekly; 3 never
    std::u16string circle;  // seven "0"/"1", index 0 Sunday
    uint32_t ulremindtime = 0;  // epoch seconds of the chosen local moment
    std::u16string theme;
    std::u16string content;
    std::u16string remindobjectid;  // "id,id,"
    std::u16string strGUID;         // empty: no note
};
