#pragma once
// The settings dialog: the program's settings (Tandrel.cfg) or the open
// database's settings in one grid. Every change is stored at once, so the
// main window shows its effect while the dialog is open; the caller keeps a
// copy and puts it back when the dialog is not closed with "Apply".
#include <QDialog>
#include <QHash>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tandrel {
class CTandrelDoc;
}

namespace tandrel::gui {

// A setting code names the value an item edits: its kind and an index.
namespace setting {
inline constexpr uint32_t kByte = 0x1000;         // program byte at 1 + i
inline constexpr uint32_t kSize = 0x2000;         // sizes[i]
inline constexpr uint32_t kColor = 0x4000;        // colors[i]
inline constexpr uint32_t kFont = 0x8000;         // fonts[i]
inline constexpr uint32_t kDbReal = 0x100000;     // database f64 at 56 + 8k
inline constexpr uint32_t kDbByte = 0x200000;     // database byte at 1080 + k
inline constexpr uint32_t kDbInteger = 0x400000;  // database i32 at 1208 + 4k
}  // namespace setting

// The text of the "Change ID database" input as a GLID: "h", "0x", "0h" and
// "h0x" prefixes mean hexadecimal, anything else is decimal; the number wraps
// modulo 2^64. Nothing when a character is not a digit or nothing is left.
std::optional<uint64_t> ParseGlidText(const std::string& text);

class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    enum class Mode { Program, Database };
    // `refresh` shows the current settings in the main window (fonts of the
    // panes in program mode, then a repaint).
    SettingsDialog(CTandrelDoc& doc, Mode mode, std::function<void(Mode)> refresh,
                   QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    QTreeWidget& grid() { return *m_grid; }
    QTreeWidgetItem* itemFor(uint32_t code) const { return m_items.value(code); }
    QPushButton& changeIdButton() { return *m_changeId; }

    // Sets an item's value as its editor would (a list entry's text, a
    // number, a colour as "#rrggbb"); false when the item does not take it.
    bool setValueText(uint32_t code, const QString& text);
    QString valueText(uint32_t code) const;

    // "Default settings".
    void ResetToDefaults();
    // "Change ID database": asks for the new ID; true when the database now
    // carries it in memory and in its file.
    bool ChangeGlid();
    bool glidChanged() const { return m_glidChanged; }

    // Tests answer the ID input here: the text "OK" would take, or nothing for "Cancel".
    using GlidInputHook = std::function<std::optional<QString>(const QString& current)>;
    static void SetGlidInputHook(GlidInputHook hook);

  private:
    void fill();
    void fillProgram();
    void fillDatabase();
    void store(QTreeWidgetItem* item, const QString& text);
    void showDescription(QTreeWidgetItem* item);
    std::optional<QString> askGlid(const QString& current);

    CTandrelDoc& m_doc;
    Mode m_mode;
    std::function<void(Mode)> m_refresh;
    QTreeWidget* m_grid;
    QLabel* m_description;
    QPushButton* m_changeId;
    QHash<uint32_t, QTreeWidgetItem*> m_items;
    bool m_filling = false;
    bool m_glidChanged = false;
};

}  // namespace tandrel::gui
