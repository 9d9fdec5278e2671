#pragma once
// Draws every picture of the default skins: flat shapes only (no text), so the output is the
// same on every machine.
#include <QImage>
#include <QString>

#include <vector>

namespace skingen {

struct Picture {
    QString path;  // relative to the resources folder, '/' separated
    QImage image;
};

// An animated picture: its frames, shown in a loop.
struct Animation {
    QString path;
    std::vector<QImage> frames;
    int delay = 0;  // between frames, hundredths of a second
};

std::vector<Picture> DrawAll();
// The icons of the trees of people, part of DrawAll.
std::vector<Picture> DrawTreeIcons();
// The error picture and the link cursor of the message editor, part of DrawAll.
std::vector<Picture> DrawEditorPictures();
// The document shelf's icons, part of DrawAll.
std::vector<Picture> DrawShelfIcons();
// The thirteen pictures of the tab sheet, part of DrawAll.
std::vector<Picture> DrawTabSheetPictures();
// The main window's tray icons, default faces and buttons, part of DrawAll.
std::vector<Picture> DrawMainWindowPictures();
// The chat windows' pictures, part of DrawAll, and their loading animation.
std::vector<Picture> DrawChatPictures();
std::vector<Animation> DrawChatAnimations();
// The organisation windows' paging buttons, part of DrawAll, and their loading bar.
std::vector<Picture> DrawOrgPictures();
std::vector<Animation> DrawOrgAnimations();
// The user picker's search-button pictures, part of DrawAll.
std::vector<Picture> DrawSearchButtons();
// The notes' list bitmaps, band and add button, part of DrawAll.
std::vector<Picture> DrawNotePictures();
// The web panel's navigation buttons and the about box's picture, part of DrawAll.
std::vector<Picture> DrawBrowsePictures();
// The browser panel's marker, tag-row picture and group icons, part of DrawAll.
std::vector<Picture> DrawPanelPictures();
// The knowledge page's tab pictures, part of DrawAll.
std::vector<Picture> DrawKnowledgeTabPictures();
// The network-disk windows' pictures and icons, part of DrawAll.
std::vector<Picture> DrawDiskPictures();
// The message editor's 82 animated faces.
std::vector<Animation> DrawFaces();
// A looping GIF of the frames, byte for byte the same for the same frames; pixels with alpha
// below 128 are transparent, colours are rounded to a 6 x 6 x 6 cube.
QByteArray EncodeGif(const Animation& animation);
// A 32-bit icon file of one picture, byte for byte the same for the same picture.
QByteArray EncodeIcon(const QImage& image);

}  // namespace skingen
