#pragma once
// Helpers shared by the chat windows: size texts, language texts, received-file names, free
// disk space and id lists. None keeps state.
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <list>
#include <string>

// "%0.2fKB" or, from 1024 KB up, "%0.2fMB"; a count of 0 shows as 1.00KB.
QString GetFileSizeText(float bytes);

// The text of a narrow key from the program's string table, cut at a character boundary
// (at most 1033 bytes of UTF-8); empty for an unknown key.
QString GetLangString(const char* key);

class CHATMSGManagerNotify;

// A folder the IM core answers through one of its folder operations, ending with '/' (empty
// when it answers none).
QString ManagerFolder(CHATMSGManagerNotify& notify, int (CHATMSGManagerNotify::*ask)(std::u16string&));

// A text the IM core answers through one of its text operations (the server pages' base).
QString ManagerText(CHATMSGManagerNotify& notify, int (CHATMSGManagerNotify::*ask)(std::u16string&));
// The single-sign-on form of a web address.
QString ManagerSsoUrl(CHATMSGManagerNotify& notify, const QString& url);

// Seconds since 1970 as the local "%Y-%m-%d %H:%M:%S".
QString LocalTimeText(uint32_t seconds);

class CCmdPacket;
// What the windows log of a packet: its kind and sizes, never its texts or names.
std::string PacketLogSummary(const CCmdPacket& packet);

// The acknowledgement of a received line that a window stores ("SEND_OK" with its msgid, in
// "XNS_TEMP_GROUP" with its group, else "XNS_IM"), handed to `send` on the main thread once
// the store has the line's row on disk, while `alive` lasts. Nothing for a line without a
// msgid, nor for one that came from the waiting lines (acknowledged when it was kept there).
void AcknowledgeWhenStored(const CCmdPacket& line, std::weak_ptr<int> alive,
                           std::function<void(const CCmdPacket& ack)> send);

// True when something exists at the path.
bool PathExists(const QString& path);

// The one rule for the name of a received file: the last element of the offered name after
// '/' or '\', without control characters, path separators or "..", at most 255 bytes of
// UTF-8 keeping the extension, never empty.
QString MakeSafeFileName(const QString& offered);

// The name under which a received file is saved in the folder: the safe form of the offered
// name, or "name(n).ext" with the first free counter. An existing file keeps its name when
// its resume record (the same path followed by ".tmp", 272 bytes) names this path and holds
// the two check values: the transfer resumes into it.
void MakeReceiveFileName(const QString& folder, uint32_t check1, uint32_t check2, QString& name);

// The safe name with "(n)" before its extension ("a(1).txt", "README(1)"), within the byte
// limit of a name.
QString NumberedFileName(const QString& safe, int n);

// Writes a resume record as the transfers keep it: bytes so far, the two check values and
// the save path (UTF-8, at most 259 bytes); false when it cannot be written.
bool WriteResumeRecord(const QString& recordPath, uint32_t received, uint32_t check1, uint32_t check2,
                       const QString& savePath);

// Free bytes available to the user on the path's file system; -1 when it cannot be asked.
int64_t GetFreeDiskSpace(const QString& path);

// "3,10,7"; "" for an empty list.
std::string JoinIDList(const std::list<uint32_t>& ids);
void AppendIDList(const std::list<uint32_t>& source, std::list<uint32_t>& target);
