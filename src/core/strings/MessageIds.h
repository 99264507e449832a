#pragma once
// Ids of the string table's messages that the core reports.
namespace tandrel::msg {

inline constexpr unsigned kNewDataBase = 495;      // "New data base"
inline constexpr unsigned kCaption = 576;          // message box caption
inline constexpr unsigned kMustSaveNewDb = 372;    // adding to a database never saved

// Messages of our own about opening and saving databases.
inline constexpr unsigned kCannotOpenDb = 2001;    // %s path, %s reason
inline constexpr unsigned kNotADatabase = 2002;    // %s path
inline constexpr unsigned kDbInUse = 2003;         // %s path
inline constexpr unsigned kLocalRefused = 2004;    // %s path
inline constexpr unsigned kCopyFailed = 2005;      // %s new path, %s reason, %s old path
inline constexpr unsigned kNotTdf = 2006;          // %s path
inline constexpr unsigned kCannotWriteDb = 2007;   // %s path, %s reason
inline constexpr unsigned kNeverSaved = 2008;

}  // namespace tandrel::msg
