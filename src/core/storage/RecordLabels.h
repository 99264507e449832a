#pragma once
// How records are shown wherever they appear (tree, panes, route lists,
// reports): which picture a point, measure or data set gets, how a stored
// status is drawn, and how stored texts and stamps read.
#include <cstdint>
#include <string>
#include <string_view>

#include "storage/RecordHeader.h"
#include "storage/RecordText.h"
#include "storage/StructureRecords.h"

namespace tandrel {

// Pictures of the node image list.
enum TreePicture : int {
    kPictureFreeData = 0,  // the free data root and a hidden-data node under it
    kPictureUnit = 1,
    kPictureSchemeGroup = 2,
    kPictureScheme = 3,
    kPictureRouteGroup = 4,
    kPictureRoute = 5,
    kPicturePointGroup = 6,
    kPicturePointFirst = 7,           // 7..14, PointPicture
    kPictureMeasureFirst = 15,        // 15..30, single measurements
    kPictureMeasureSeriesFirst = 31,  // 31..46, characteristics and start-ups
    kPictureBalanceJob = 49,
    kPictureBalanceGroup = 50,
    kPictureAnalysis = 51,
    kPictureComparison = 52,
};

// Status pictures are frames 0..15 of the status strip; this value draws none.
inline constexpr uint8_t kNoStatusPicture = 255;

// The frame that shows a stored status: 255 (not defined, from older data)
// as 1, the known codes as themselves, anything else as frame 15.
uint8_t StatusPicture(uint8_t stored);

// Picture of a point from its kind and direction.
int PointPicture(uint8_t pointKind, uint8_t direction);

// Picture of a measure or a data set from its acquisition: measure type,
// range type and measurement mode. Series (characteristics, start-ups) use
// the second set of pictures.
int MeasurePicture(uint8_t measureType, uint8_t rangeType, uint8_t mode);
inline int MeasurePicture(const AcquisitionDescriptor& d) {
    return MeasurePicture(d.measureType, d.rangeType, d.mode);
}

// A stored 8-bit name or text field as shown in the tree (UTF-8, "^" as "²").
std::string ShownText(const char* field, size_t width);
template <size_t N>
std::string ShownText(const char (&field)[N]) {
    return ShownText(field, N);
}

// "dd.mm.yyyy hh:mm:ss" of a recording stamp.
std::string StampLabel(const RecordStamp& stamp);

}  // namespace tandrel
