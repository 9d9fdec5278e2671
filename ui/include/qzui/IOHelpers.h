#pragma once
// Static folder and file helpers. Paths use '/' as separator; a folder argument of a
// listing already ends with '/', and the listing pattern "*.*" is appended to it directly.
#include <QString>
#include <QStringList>

#include <vector>

namespace qz::IO {

class Directory {
public:
    Directory() = default;
    virtual ~Directory() = default;

    // True when path names an existing folder that the process can reach.
    static bool Exists(const QString& path);
    // The current folder with one '/' appended.
    static QString GetCurrentDirectoryW();
    // The folder of the process's executable, without a trailing '/'; empty when unknown.
    static QString GetAppPath();
    // Bare names of the sub-folders matched by folder + "*.*", without "." and "..".
    static QStringList GetDirectorys(const QString& folder);
    // Full paths of the entries of folder + "*.*" that are not folders.
    static QStringList GetFiles(const QString& folder);
    // Appends the full paths of every entry of folder + "*.*", sub-folders included.
    static void GetFiles(const QString& folder, std::vector<QString>& out);
    // Appends every file below folder, depth first: deepest sub-folders before their parents.
    static void GetAllFiles(const QString& folder, std::vector<QString>& out);
};

class File {
public:
    File() = default;
    File(const File&) = default;
    File& operator=(const File&) = default;
    virtual ~File() = default;

    // Pure text operations on a path; the file system is not consulted.
    static QString GetTitle(const QString& path);  // between the last '/' and the last '.'
    static QString GetName(const QString& path);   // after the last '/'
    static QString GetExt(const QString& path);    // after the last '.', or the whole path
    static QString GetPath(const QString& path);   // up to and including the last '/'

    // The whole file as text: UTF-8 (a leading byte-order mark dropped), or, when the bytes
    // are not UTF-8, each byte as the character of the same value. Line ends read as '\n'.
    // Empty, with *ok false, when the file cannot be read.
    static QString ReadAllText(const QString& path, bool* ok = nullptr);
    // Creates or truncates the file and writes the text as UTF-8 without a byte-order mark.
    static bool WriteAllText(const QString& path, const QString& text);
};

}  // namespace qz::IO
