#pragma once
// "Add measure" with a kind chosen from the ribbon's gallery: a plain new
// measure that is then turned into the chosen kind, so that the rules of the
// consistency step (units, dependent fields, what the point allows) decide
// the rest exactly as they do for a measure edited by hand.
#include <array>
#include <cstdint>

#include "editing/StructureEditing.h"

namespace tandrel {

// One item of the gallery: the measure type and range type it gives.
struct MeasureKind {
    uint8_t measureType = 0;
    uint8_t rangeType = 0;
};

inline constexpr int kMeasureGalleryItems = 9;

// The gallery's items in their order: overall level, peak-factor, excess,
// amplitude/phase, spectra, envelope spectra, third-octave spectra,
// waveform, envelope waveform.
const std::array<MeasureKind, kMeasureGalleryItems>& MeasureGallery();

// Adds a plain measure to the point (after the template, when one is given,
// as AddMeasureFromTemplate does) and gives it (and its linked twin, when
// one was made) the type and range; an amplitude/phase measure also gets 1.0
// as its first parameter. Refused as AddMeasure refuses, with nothing changed.
EditResult AddMeasureOfKind(CTandrelDoc& doc, UnitRef unit, uint16_t pointId, uint8_t measureType,
                            uint8_t rangeType, const MeasureRecord* templ = nullptr);

}  // namespace tandrel
