#pragma once
// The own face picture as it is kept in the user's face folder: scaled so that its longer
// side is 129 pixels, saved as JPEG and named by the MD5 of the saved file.
#include <string>

namespace talkhub {

constexpr int kFaceSide = 129;

// Converts the picture at source into faceDir (ending in '/'). Answers the new file name
// ("<md5>.jpg"), or "" when the source already lies there as the target, cannot be read
// as a picture or the result cannot be saved; then nothing is left behind.
std::u16string ConvertOwnFace(const std::u16string& source, const std::u16string& faceDir);

}  // namespace talkhub
