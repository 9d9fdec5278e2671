/*
 * Turns a picture chosen by the user into the stored own-face file. The name is cut from the
 * source path, the image is scaled and written as a JPEG into the face directory, and that file is
 * then renamed after its own MD5. The caller gets the new file name without the directory, or an
 * empty string when a step fails.
 */
#include "talkhub/ImOwnFace.h"

#include <QImage>
#include <QString>

#include <filesystem>
#include <system_error>

#include "qzbase/QZPath.h"

namespace talkhub {

namespace {

// a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c) {
    // The product is taken in 64 bits so that two large ints cannot overflow before the division.
    const long long p = static_cast<long long>(a) * b;
    // Half the divisor added first does the rounding: 5 * 3 / 2 gives (15 + 1) / 2 = 8.
    return static_cast<int>((p + c / 2) / c);
}

}  // namespace

std::u16string ConvertOwnFace(const std::u16string& source, const std::u16string& faceDir) {
    const size_t cut = source.find_last_of(u"\\/");
    const std::u16string name = cut == std::u16string::npos ? source : source.substr(cut + 1);
    if (name.empty() || name == u"." || name == u"..") return {};
    // Plain joining: faceDir has to end with its separator.
    const std::u16string target = faceDir + name;
    if (source == target) return {};
    QImage image(QString::fromStdU16String(source));
    if (image.isNull() || image.width() <= 0 || image.height() <= 0) return {};
    int w = kFaceSide, h = kFaceSide;
    // The longer side becomes kFaceSide and the other follows in proportion, so 200 x 100 gives
    // half of kFaceSide as height. A very thin picture still keeps one pixel.
    if (image.width() > image.height()) h = std::max(1, MulDiv(image.height(), kFaceSide, image.width()));
    else w = std::max(1, MulDiv(image.width(), kFaceSide, image.height()));
    const QImage scaled = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::error_code ec;
    // The error code is not read here: without the directory the save below fails and ends the
    // call.
    std::filesystem::create_directories(std::filesystem::path(QString::fromStdU16String(faceDir).toStdString()), ec);
    const QString targetPath = QString::fromStdU16String(target);
    if (!scaled.save(targetPath, "JPEG")) return {};
    const std::string md5 = QZ_Base::GetFileAttributeMD5(target);
    const std::filesystem::path saved(targetPath.toStdString());
    if (md5.empty()) {
        std::filesystem::remove(saved, ec);
        return {};
    }
    const std::u16string newName = QString::fromStdString(md5 + ".jpg").toStdU16String();
    const std::filesystem::path moved(QString::fromStdU16String(faceDir + newName).toStdString());
    // Already equal when the source carried the hash name; otherwise a file of that name is
    // replaced.
    if (saved != moved) {
        std::filesystem::rename(saved, moved, ec);
        if (ec) {
            std::filesystem::remove(saved, ec);
            return {};
        }
    }
    return newName;
}

}  // namespace talkhub
