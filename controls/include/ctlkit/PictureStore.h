#pragma once
// The store of user pictures in the folder "pics" under the program folder, each entry with a
// white 32 x 32 thumbnail of its centre 4:3 part.
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "ctlkit/PictureEx.h"

class QPainter;

class CPictureData {
public:
    explicit CPictureData(const QString& name) : m_name(name) {}
    CPictureData(const CPictureData&) = delete;
    CPictureData& operator=(const CPictureData&) = delete;
    ~CPictureData() { Free(); }

    // A white surface of cx x cy; false for an empty size.
    bool Init(QWidget* window, int cx, int cy);
    // Copies the surface from (0, 0) to the rectangle's top-left corner, at the rectangle's size.
    void Draw(QPainter& dc, const QRect& rect) const;
    void Free();

    QString m_name;
    QRect m_rect;
    int m_index = -1;
    QImage m_surface;
    CPictureEx m_picture;
};

class CPictureDataList {
public:
    static constexpr int kThumb = 32;
    // Asked for a file to import: the parent and the filter, an empty path for cancel.
    using FileChooser = std::function<QString(QWidget* parent, const QString& filter)>;
    // Told of a failure the user must see.
    using Notifier = std::function<void(QWidget* parent, const QString& text)>;

    explicit CPictureDataList(QWidget* window);
    virtual ~CPictureDataList();

    // The folder of the store: "pics/" under the program folder.
    static QString Folder();
    // The filter of the import dialog (a language text, the built-in one as fall-back).
    static QString ImportFilter();

    // Every picture file of the folder in name order. A file that cannot be loaded is logged
    // and skipped; the result is then false, as when the folder cannot be listed.
    bool LoadAll();
    // Adds the folder's file `name` as the next entry.
    bool Add(const QString& name);
    // Copies a chosen file into the folder (never over an existing one) and adds it.
    bool Import();
    // Removes the entry and its file; a file that cannot be deleted is reported to the user.
    bool Delete(int index);
    CPictureData* Find(int index) const;
    void Renumber();
    int Count() const { return int(m_list.size()); }
    void Clear();

    void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }
    void SetNotifier(Notifier notifier) { m_notify = std::move(notifier); }

private:
    std::vector<std::unique_ptr<CPictureData>> m_list;
    QWidget* m_window;
    FileChooser m_chooser;
    Notifier m_notify;
};
