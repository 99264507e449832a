#pragma once
// The pictures of database objects: the node pictures of the tree and the
// status discs of results, as the tree shows them and as reports embed them.
// The drawings are built into the library (resources/icons/pictures.qrc).
#include <QColor>
#include <QIcon>
#include <QImage>
#include <string>

namespace tandrel::render {

// Makes the built-in pictures reachable; cheap to call again.
void InitPictureResources();

// Status picture 0..15 (a coloured disc); a null icon for any other value.
QIcon StatusIcon(int status);

// A node picture of the tree (the picture numbers of the database tree).
QIcon TreePictureIcon(int picture);

// The side of a report's inline picture, in pixels at 96 dpi.
inline constexpr int kReportPictureSide = 25;

// A report's inline picture: a square of kReportPictureSide pixels (times
// `ratio` for sharper output) filled with `background`, the status disc of
// `status` (none when it is outside 0..15) and the node picture over it.
QImage ReportPictureImage(int picture, int status, qreal ratio = 1.0,
                          const QColor& background = Qt::white);

// The same picture as PNG file bytes (white background), for writers that
// embed pictures in files; empty if it cannot be encoded.
std::string ReportPicturePng(int picture, int status);

}  // namespace tandrel::render
