// The body of a balancing report: the job's set-up, its planes and measuring
// points, and the tables of runs, weights and coefficients. Amplitudes and
// levels are shown in the job's amplitude form; phases, angles, masses and
// speeds as stored; floats that hold no value as a dash.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "analysis/BalancingLayout.h"
#include "analysis/ValueFormat.h"
#include "reports/ReportBuilder.h"
#include "storage/Database.h"
#include "storage/FloatValue.h"
#include "storage/RecordLabels.h"
#include "storage/SchemeRecords.h"
#include "storage/StructureRecords.h"
#include "strings/StringIds.h"
#include "strings/StringTable.h"

namespace tandrel {
namespace {

// Printed in place of any float that holds no value: a dash padded to the cell width, with the tab
// that ends the cell, so the columns stay aligned.
constexpr const char* kNoValue = "  -----\t";
// Blank label column for rows that have no label of their own, two cells wide; kWideLabelArea is
// used by the tables whose row labels are padded to 18 characters.
constexpr const char* kLabelArea = "       \t       \t";
constexpr const char* kWideLabelArea = "                  \t\t";
// Cell width in characters; it matches the "%7" of the degree format so that padded texts and
// numbers line up.
constexpr int kCell = 7;

std::string Str(unsigned id) {
    return LoadString(id);
}

// printf's "% 7s" pads by bytes; the texts are UTF-8, so pad by characters to
// keep Cyrillic heads as wide as the stored code page gave them.
std::string PadLeft(const std::string& text, size_t width) {
    // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx). For example, a
    // three-letter Cyrillic head is 6 bytes but 3 characters, so at width 7 it gets 4 spaces, not
    // 1. A text already at or beyond the width is returned whole, not cut.
    size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80 ? 1 : 0;
    return chars >= width ? text : std::string(width - chars, ' ') + text;
}

// The text of a byte that selects one of a list; a byte beyond the list is
// written as an unknown value with its number, and the report goes on.
std::string Choice(uint8_t value, std::initializer_list<std::string> texts) {
    // Indexes the list by the byte. With three texts, value 2 picks the third and value 3 falls
    // through to the unknown-value text.
    if (value < texts.size()) return *(texts.begin() + value);
    return UnknownValueText(value);
}

// Any nonzero flag reads as yes.
std::string YesNo(uint8_t inUse) {
    return Str(inUse ? str::kReportYes : str::kReportNo);
}

class BalancingBody {
  public:
    // Takes references to the document, the job and the output, so all three must outlive the
    // object. The amplitude factor and the lists of used points and planes are fixed here once,
    // and every grid table below takes its column groups from these lists.
    BalancingBody(CTandrelDoc& doc, const BalanceRecord& job, ReportText& out)
        : m_doc(doc),
          m_job(job),
          m_out(out),
          m_factor(BalanceAmplitudeFactor(job.amplitudeConvention)) {
        for (int k = 0; k < kBalancePoints; ++k)
            if (job.pointInUse[k]) m_points.push_back(k);
        for (int p = 0; p < kBalancePlanes; ++p)
            if (job.planeInUse[p]) m_planes.push_back(p);
    }

    // Sections are appended to the output strictly in this order; each section closes its own
    // table and blank lines, so reordering calls reorders the report.
    void Write() {
        m_out.Append("\r\n\r\n");
        Parameters();
        Planes();
        Points();
        ZeroRun();
        TrialWeights();
        TrialRuns();
        Influence();
        PresetWeights();
        CorrectingWeights();
        ControlRuns();
    }

  private:
    void Label(const std::string& text) { m_out.Append(ReportStyle::Label, text); }
    void Value(const std::string& text) { m_out.Append(ReportStyle::Value, text); }
    void Heading(unsigned id) {
        m_out.Append(ReportStyle::Heading, Str(id));
        m_out.Append("\r\n\r\n");
    }
    void EndLine() { m_out.Append("\r\n"); }
    void BeginTable(ReportTableKind kind) { m_out.BeginTable(kind); }

    // One label and its value on a parameter line.
    void Pair(const std::string& label, const std::string& value) {
        // The run of tabs after the label moves the value into the value column of the layout
        // table.
        Label(label + ":\t\t\t");
        Value(value + "\t");
    }
    void Pair(unsigned label, const std::string& value) { Pair(Str(label), value); }

    // A stored float in its cell: the value text, or the dash when it holds none.
    void Number(float v) {
        // An unset float prints the dash instead of a formatted number.
        if (!IsSet(v)) return Value(kNoValue);
        Value(PadLeft(FormatValue(v), kCell) + "\t");
    }
    void Degrees(float v) {
        if (!IsSet(v)) return Value(kNoValue);
        // One decimal, right-aligned in the 7-character cell.
        Value(FormatText("%7.01f\t", double{v}));
    }
    // Amplitudes and levels are shown in the job's amplitude form.
    void Amplitude(float v) { Number(IsSet(v) ? v * m_factor : v); }

    void Parameters() {
        const BalanceRecord& j = m_job;
        BeginTable(ReportTableKind::Layout);
        // The byte counts are widened to unsigned to match "%u".
        Pair(str::kCorrectionPlaneCount, FormatText("%u", unsigned{j.planeCount}));
        Pair(str::kMeasuringPointCount, FormatText("%u", unsigned{j.pointCount}));
        EndLine();
        EndLine();

        // Same dash as kNoValue but without the tab, because Pair adds the tab itself.
        Pair(str::kMarkerAngle, IsSet(j.markerAngle) ? FormatText("%0.1f", double{j.markerAngle})
                                                     : std::string("  -----"));
        Pair(str::kCorrectionMethod,
             Choice(j.correctionMethod, {Str(str::kMethodInstall), Str(str::kMethodRemove)}));
        EndLine();
        EndLine();

        Pair(str::kVibrationUnitsLabel,
             Choice(j.vibrationUnits, {Str(str::kAccelerationUnits) + "\xC2\xB2",
                                       Str(str::kVelocityUnits), Str(str::kDisplacementUnits)}));
        Pair(str::kWeightUnitsLabel, Choice(j.weightUnits, {Str(str::kGram), Str(str::kKilogram)}));
        EndLine();
        EndLine();

        // The form the amplitudes and levels below are in: the one they are
        // scaled to, so a byte outside the list reads as the peaks it leaves.
        const uint8_t form = j.amplitudeConvention <= kAmplitudePeakPeak ? j.amplitudeConvention
                                                                         : uint8_t{kAmplitudePeak};
        // The text id is reached by adding the form to str::kRms, so the form texts' ids must
        // follow kRms in the order of the amplitude form constants.
        Pair(str::kReportAmplitudeForm, Str(str::kRms + form));
        EndLine();
        EndLine();

        const std::string rpm = Str(str::kRpm);
        const float speed = j.rotationSpeed, tolerance = j.speedTolerance;
        // Speed and tolerance share one layout: the label gets the rpm unit in parentheses, and
        // the value gets the dash when unset.
        for (const auto& [label, value] :
             {std::pair{str::kBalancingSpeed, speed}, std::pair{str::kTolerance, tolerance}}) {
            Label(FormatText("%s(%s):\t\t\t", Str(label).c_str(), rpm.c_str()));
            Value((IsSet(value) ? FormatValue(value) : std::string("  -----")) + "\t");
        }
        EndLine();
        EndLine();

        Pair(str::kAverages,
             Choice(j.averagingType, {Str(str::kNoAverages), Str(str::kLinearText),
                                      Str(str::kPeakHoldText), Str(str::kExponentialText)}));
        Pair(str::kAveragesCount, FormatText("%u", unsigned{j.averages}));
        EndLine();
        EndLine();

        Pair(str::kDataInput,
             Choice(j.dataInput, {Str(str::kInputMeasuredText), Str(str::kInputKeyboardText)}));
        Pair(str::kAlgorithm, Choice(j.algorithm, {Str(str::kStepByStep), Str(str::kArbitrary)}));
        EndLine();
        m_out.EndTable();
        EndLine();
        EndLine();
    }

    void Planes() {
        Heading(str::kPlaneDescriptions);
        BeginTable(ReportTableKind::Layout);
        // Every plane is listed here with its in-use flag, used or not; the later tables show only
        // used planes.
        for (int p = 0; p < kBalancePlanes; ++p) {
            Label(FormatText("%s%d:\t\t", Str(str::kPlane).c_str(), p + 1));
            Value(ReadText(m_job.planeDescription[p]) + "\t\t\t");
            Label(Str(str::kInUse) + ":\t\t");
            Value(YesNo(m_job.planeInUse[p]) + "\t");
            EndLine();
        }
        m_out.EndTable();
        EndLine();
        EndLine();
    }

    std::string AttachedPointName(int k) const {
        const uint16_t id = m_job.attachedPoint[k];
        // kNoId means no attached point and prints "No". A point that Find cannot resolve (index
        // 0) prints dashes instead.
        if (id == kNoId) return Str(str::kReportNo);
        // The point is looked up under the job's own header key and first slot, with the stored
        // point id.
        const uint32_t index = m_doc.Find(Table::Point, m_job.hdr.glid, {m_job.hdr.slot[0], id});
        if (index == 0) return "-----";
        return ReadText(m_doc.table(Table::Point).Get<PointRecord>(index)->name);
    }

    void Points() {
        Heading(str::kPointDescriptions);
        const std::string point = Str(str::kPoint);
        // Lines of their own, not a table: the three lines of a point have
        // columns of their own, and one table of them all is wider than a page.
        for (int k = 0; k < kBalancePoints; ++k) {
            Label(FormatText("%s %d:\t", point.c_str(), k + 1));
            m_out.Picture(PointPicture(kPointVibration, m_job.pointDirection[k]), 0);
            Value("\t" + ReadText(m_job.pointDescription[k]) + "\t");
            EndLine();

            Label(Str(str::kAttachedPoint) + ":\t\t\t");
            Value(AttachedPointName(k) + "\t");
            Label(Str(str::kInUse) + ":\t\t");
            Value(YesNo(m_job.pointInUse[k]));
            EndLine();

            Label(Str(str::kChannel) + ":\t\t");
            Value(Choice(m_job.pointChannel[k],
                         {Str(str::kChannelLetterA), Str(str::kChannelLetterB)}) +
                  "\t");
            Label(Str(str::kSecondChannel) + ":\t\t");
            const uint8_t second = m_job.secondChannel[k];
            // 0xFF marks no second channel; any other value is a zero-based point index, shown
            // one-based.
            Value((second == 0xFF ? std::string("-----")
                                  : FormatText("%s %d", point.c_str(), second + 1)) +
                  "\t");
            EndLine();
            EndLine();
        }
    }

    // The two head rows of a table whose column groups are the used points.
    void PointHeads(const char* labelArea, bool levels) {
        const std::string point = Str(str::kPoint);
        BeginTable(ReportTableKind::Grid);
        Label(labelArea);
        // Each used point's name sits over its column group, followed by blank cells that span the
        // rest of the group. With levels a group is four cells, matching the four cells per point
        // in RunValues; without levels it is two, as in Influence.
        for (int k : m_points)
            Label(FormatText(levels ? "%s %d\t       \t       \t       \t" : "%s %d\t       \t",
                             point.c_str(), k + 1));
        EndLine();
        Label(labelArea);
        for (size_t i = 0; i < m_points.size(); ++i) {
            Label(PadLeft(Str(str::kAmplitudeShort), kCell) + "\t" +
                  PadLeft(Str(str::kPhaseShort), kCell) + "\t");
            if (levels)
                Label(PadLeft(Str(str::kLevelShort), kCell) + "\t" +
                      PadLeft(Str(str::kRpm), kCell) + "\t");
        }
        EndLine();
    }

    void PlaneHeads(const char* labelArea) {
        const std::string plane = Str(str::kPlaneShort);
        BeginTable(ReportTableKind::Grid);
        Label(labelArea);
        // Two cells per used plane, matching Weight's mass and angle.
        for (int p : m_planes) Label(FormatText("%s%d\t       \t", plane.c_str(), p + 1));
        EndLine();
        Label(labelArea);
        for (size_t i = 0; i < m_planes.size(); ++i)
            Label(PadLeft(Str(str::kMass), kCell) + "\t" + PadLeft(Str(str::kAngle), kCell) + "\t");
        EndLine();
    }

    void RunValues(int run) {
        // Writes four cells per used point: amplitude and level scaled to the job's form, phase in
        // degrees, and speed as stored.
        for (int k : m_points) {
            Amplitude(m_job.vibration[run][k].amplitude);
            Degrees(m_job.vibration[run][k].phase);
            Amplitude(m_job.level[run][k].level);
            Number(m_job.speed[run][k]);
        }
        EndLine();
    }

    void Weight(const BalanceWeight& w) {
        // Masses are shown as stored; only amplitudes and levels are scaled.
        Number(w.mass);
        Degrees(w.angle);
    }

    // Closes the current grid and adds the blank lines that separate it from the next heading.
    void EndTable() {
        m_out.EndTable();
        EndLine();
        EndLine();
    }

    void ZeroRun() {
        Heading(str::kZeroRunData);
        PointHeads(kLabelArea, true);
        Label(kLabelArea);
        RunValues(kZeroRun);
        EndTable();
    }

    // Trial rows are numbered over the used planes, whatever the planes' numbers.
    std::string TrialLabel(size_t ordinal) const {
        return FormatText("%s %zu\t\t", Str(str::kTrialRun).c_str(), ordinal + 1);
    }

    void TrialWeights() {
        Heading(str::kTrialWeightData);
        PlaneHeads(kLabelArea);
        for (size_t i = 0; i < m_planes.size(); ++i) {
            Label(TrialLabel(i));
            // The row is the trial run of the i-th used plane, and its columns are the weights on
            // every used plane. For example, with planes 1 and 3 in use, the rows "Trial run 1"
            // and "Trial run 2" show trialWeight[0][0,2] and trialWeight[2][0,2].
            for (int p : m_planes) Weight(m_job.trialWeight[m_planes[i]][p]);
            EndLine();
        }
        EndTable();
    }

    void TrialRuns() {
        Heading(str::kTrialRunData);
        PointHeads(kLabelArea, true);
        for (size_t i = 0; i < m_planes.size(); ++i) {
            Label(TrialLabel(i));
            // The run index comes from the plane's own number, not its ordinal. With planes 1 and
            // 3 in use, the second row reads run kFirstTrialRun + 2.
            RunValues(kFirstTrialRun + m_planes[i]);
        }
        EndTable();
    }

    void Influence() {
        Heading(str::kInfluenceData);
        // Two cells per point, since no levels apply. There is one row per used plane, read from
        // influence[point][plane].
        PointHeads(kLabelArea, false);
        const std::string plane = Str(str::kPlaneShort);
        for (int p : m_planes) {
            Label(FormatText("%s%d\t       \t", plane.c_str(), p + 1));
            for (int k : m_points) {
                Amplitude(m_job.influence[k][p].amplitude);
                Degrees(m_job.influence[k][p].phase);
            }
            EndLine();
        }
        EndTable();
    }

    void PresetWeights() {
        Heading(str::kPresetWeightData);
        PlaneHeads(kLabelArea);
        Label(kLabelArea);
        for (int p : m_planes) Weight(m_job.presetWeight[p]);
        EndLine();
        EndTable();
    }

    void CorrectingWeights() {
        Heading(str::kCorrectingWeightData);
        PlaneHeads(kWideLabelArea);
        // Row 0 and the resulting-weight row get names right-aligned in 18 characters to fill the
        // wide label area. Every other row is labelled as control run number equal to its row
        // index.
        for (int row = 0; row < kCorrectingRows; ++row) {
            if (row == 0 || row == kResultingWeightRow)
                Label(PadLeft(Str(row == 0 ? str::kZeroRun : str::kResultingWeight), 18) + "\t\t");
            else
                Label(FormatText("%s %d\t\t", Str(str::kControlRun).c_str(), row));
            for (int p : m_planes) Weight(m_job.correctingWeight[row][p]);
            EndLine();
        }
        EndTable();
    }

    void ControlRuns() {
        Heading(str::kControlRunData);
        PointHeads(kWideLabelArea, true);
        // Every control run is shown, numbered from 1, whether or not it holds values; unset
        // values print as dashes.
        for (int run = kFirstControlRun; run < kBalanceRuns; ++run) {
            Label(
                FormatText("%s %d\t\t", Str(str::kControlRun).c_str(), run - kFirstControlRun + 1));
            RunValues(run);
        }
        EndTable();
    }

    CTandrelDoc& m_doc;
    const BalanceRecord& m_job;
    ReportText& m_out;
    float m_factor;
    // The indices of the points and planes that are in use, in ascending order, as filled by the
    // constructor.
    std::vector<int> m_points;  // measuring points in use
    std::vector<int> m_planes;  // correction planes in use
};

}  // namespace

void AppendBalancingBody(CTandrelDoc& doc, const ObjectKey& key, ReportText& out) {
    // The shared pointer stays alive across Write, which keeps job->record valid while the body
    // holds a reference to it.
    const std::shared_ptr<const BalancingJob> job = LoadBalancingJob(doc, key);
    // A job that cannot be loaded adds nothing to the report.
    if (!job) return;
    BalancingBody(doc, job->record, out).Write();
}

}  // namespace tandrel
