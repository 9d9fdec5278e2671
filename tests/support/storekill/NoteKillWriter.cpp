// The writer child of the notes' kill test:
//     qz_notekillwriter <folder> <first>
// opens <folder>/noteinfo.db and writes from number <first> on a note "note-<n>" ("C n note")
// and for every fourth number also the time stamp n ("C n stamp"), reporting as KillChild.h
// says.
#include <cstdio>
#include <string>

#include "KillChild.h"
#include "note/NoteDB.h"
#include "qzbase/QZText.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qz_notekillwriter <folder> <first>\n");
        return 2;
    }
    CNoteDBManager store;  // without the module: opened here
    if (!store.InitNoteDB(std::string(argv[1]) + "/noteinfo.db")) return 3;
    return killharness::WriteUntilKilled(uint32_t(std::stoul(argv[2])), [&](uint32_t n) -> std::string {
        const std::u16string number = QZ_Base::Utf8ToUnicode(std::to_string(n));
        stNoteInfo note;
        note.strGUID = u"note-" + number;
        note.theme = u"theme " + number;
        note.content = u"content " + number;
        note.circle = u"0000000";
        if (!store.SaveNoteInfo(&note)) return {};
        if (n % 4 != 3) return "note";
        return store.UpdateTimeStamp(n, n) ? "stamp" : "";
    });
}
