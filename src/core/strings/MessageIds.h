#pragma once
// Ids of the string table's messages that the core reports.
namespace tandrel::msg {

inline constexpr unsigned kNewDataBase = 495;    // "New data base"
inline constexpr unsigned kCaption = 576;        // message box caption
inline constexpr unsigned kMustSaveNewDb = 372;  // adding to a database never saved

// Messages of our own about opening and saving databases.
inline constexpr unsigned kCannotOpenDb = 2001;   // %s path, %s reason
inline constexpr unsigned kNotADatabase = 2002;   // %s path
inline constexpr unsigned kDbInUse = 2003;        // %s path
inline constexpr unsigned kLocalRefused = 2004;   // %s path
inline constexpr unsigned kCopyFailed = 2005;     // %s new path, %s reason, %s old path
inline constexpr unsigned kNotTdf = 2006;         // %s path
inline constexpr unsigned kCannotWriteDb = 2007;  // %s path, %s reason
inline constexpr unsigned kNeverSaved = 2008;

// Messages of our own about adding objects to the structure.
inline constexpr unsigned kIdentifierTooLong = 2020;   // %s identifier, %d characters allowed
inline constexpr unsigned kTextNotStorable = 2021;     // %s text
inline constexpr unsigned kIdentifierUsed = 2022;      // %s identifier
inline constexpr unsigned kDescriptionTooLong = 2023;  // %s description, %d characters allowed
inline constexpr unsigned kNoSuchUnit = 2024;          // %u unit ID
inline constexpr unsigned kNoSuchPoint = 2025;         // %s unit name, %u point ID
inline constexpr unsigned kNoSuchMeasure = 2026;       // %s unit, %s point, %u measure ID
inline constexpr unsigned kNoSuchRoute = 2027;         // %s unit name, %u route ID
inline constexpr unsigned kNoSuchTypical = 2028;       // %u typical measure ID
inline constexpr unsigned kAlreadyAssigned = 2029;     // %s unit, %s point, %s measure, %s route
inline constexpr unsigned kNoMeasuresOnPoint = 2030;   // %s unit, %s point
inline constexpr unsigned kUploadedUnitRoute = 2031;   // %s unit name
inline constexpr unsigned kCreateFailed = 2032;        // %s reason
inline constexpr unsigned kBadPointKind = 2033;        // %u kind
inline constexpr unsigned kBadChannel = 2034;          // %u channel
inline constexpr unsigned kNoFreeId = 2035;            // reason for kCreateFailed
inline constexpr unsigned kFileExists = 2036;          // %s path
inline constexpr unsigned kBadDirection = 2037;        // %u direction

}  // namespace tandrel::msg
