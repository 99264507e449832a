/*
 * Implements the measured round over a database. LoadEveryRoute makes an empty card and loads all
 * routes onto it. MeasureAndUpload records on the card, reads it into a CLoadToDatabase, merges it
 * and saves. MeasureRound runs the two in that order and stops between them if loading failed.
 */
#include "support/measured_round.h"

#include <gtest/gtest.h>

#include "instrument/CardFiles.h"
#include "instrument/LoadRoutes.h"
#include "instrument/Upload.h"
#include "storage/Database.h"

namespace tandrel::testing {

void LoadEveryRoute(CTandrelDoc& doc, const std::string& card) {
    ASSERT_TRUE(MakeEmptyCard(card).ok) << card;
    const LoadRoutesResult loaded =
        LoadRoutesToInstrument(doc, CardRoot(card), AllRoutesOf(FillRouteList(doc)));
    ASSERT_TRUE(loaded.ok) << loaded.error;
}

void MeasureAndUpload(CTandrelDoc& doc, const std::string& card, const MeasureOptions& options,
                      const std::string& scratch) {
    const SimOutcome measured = MeasureCard(card, options);
    ASSERT_TRUE(measured.ok) << measured.message;
    UploadOptions uploadOptions;
    uploadOptions.temporaryParent = scratch;
    // Answering true to every metering mismatch lets the upload go on without a user.
    uploadOptions.onMeteringMismatch = [](const MeteringMismatch&) { return true; };
    CLoadToDatabase upload(doc, uploadOptions);
    // The read must report more than zero; zero fails with the loader's error.
    ASSERT_GT(upload.ReadInstrument(CardRoot(card)), 0u) << upload.error();
    const UploadResult merged = upload.MergeIntoDatabase();
    ASSERT_TRUE(merged.ok) << merged.error;
    ASSERT_TRUE(doc.Save()) << doc.LastError();
}

void MeasureRound(CTandrelDoc& doc, const std::string& card, const MeasureOptions& options,
                  const std::string& scratch) {
    // A failed ASSERT inside a void helper only returns from that helper, so
    // ASSERT_NO_FATAL_FAILURE is what keeps MeasureRound from measuring a card whose routes did
    // not load.
    ASSERT_NO_FATAL_FAILURE(LoadEveryRoute(doc, card));
    MeasureAndUpload(doc, card, options, scratch);
}

}  // namespace tandrel::testing
