/*
 * Holds one factory for the whole process and makes each window's file side with it.
 */
#include "ChatmsgFileTrans.h"

#include <mutex>

#include "ChatmsgLib.h"
#include "DlgMsgFileTrans.h"

namespace {

std::mutex g_lock;
chatmsg::FileTransFactory g_factory;

}  // namespace

namespace chatmsg {

void SetFileTransFactory(FileTransFactory factory) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_factory = std::move(factory);
}

std::unique_ptr<IChatmsgFileTrans> MakeFileTrans(CDlgMsg& window) {
    // Called on a copy, outside the lock, so a factory may itself call SetFileTransFactory without
    // a deadlock.
    FileTransFactory factory;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        factory = g_factory;
    }
    std::unique_ptr<IChatmsgFileTrans> made = factory ? factory(window) : nullptr;
    return made ? std::move(made) : chatmsg::MakeDlgMsgFileTrans(window);
}

}  // namespace chatmsg
