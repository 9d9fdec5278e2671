#include "pagesave/PageSave.h"

#include "mht/MhtWriter.h"
#include "qzbase/QZText.h"

extern "C" void GetAndSaveMHT(const char* reserved, const char* url, const char* mhtPath) {
    (void)reserved;
    if (!url || !*url || !mhtPath || !*mhtPath) return;
    try {
        qz::mht::CMhtWriter writer;
        // The outcome is visible only as the file: the export returns nothing.
        (void)writer.GetAndSaveMHT(QZ_Base::AnsiToUtf8(url), QZ_Base::AnsiToUtf8(mhtPath));
    } catch (...) {
        // Nothing may leave a C export; an exception here (out of memory) is a failed save.
    }
}
