#pragma once
// Each test page library notes its own path in the file that SETTING_TEST_MARKER names
// when it is loaded, so a test sees which libraries were opened.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

static void NoteLoaded() {
    const char* marker = std::getenv("SETTING_TEST_MARKER");
    Dl_info info{};
    if (!marker || !dladdr(reinterpret_cast<void*>(&NoteLoaded), &info) || !info.dli_fname) return;
    if (FILE* f = std::fopen(marker, "a")) {
        std::fprintf(f, "%s\n", info.dli_fname);
        std::fclose(f);
    }
}

__attribute__((constructor)) static void OnLoad() { NoteLoaded(); }
